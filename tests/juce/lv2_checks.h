// The LV2 part of the JUCE host test (lv2.cpp): JUCE's LV2 hosting finds the
// bundle, instantiates it and processes with automation, compared with the
// project's engine. Each check is reported through `check`.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

using CheckFn = std::function<void(bool ok, const std::string& what)>;

void lv2Checks(const juce::String& bundle, const CheckFn& check);
