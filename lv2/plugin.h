// The LV2 plug-in instance: the engine, the ports the host connected and the
// control values the engine was last given. One heap record per instance.
#pragma once

#include <stdint.h>

#include "data/lv2_data.h"
#include "engine/engine.h"

struct Lv2Plugin {
    Engine engine;
    float sampleRate;
    const float* in;
    float* out;
    const float* controls[dataLV2ControlCount]; // by position in dataLV2Controls
    float values[dataLV2ControlCount];          // what the engine has, by the same position
    uint8_t settle; // the next run starts from the control values without a glide
};
