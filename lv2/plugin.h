// The LV2 plug-in instance: the core (engine and values), and the ports the
// host connected. One heap record per instance.
#pragma once

#include "core/plugin_core.h"
#include "data/lv2_data.h"

struct Lv2Plugin {
    PluginCore core;
    const float* in;
    float* out;
    const float* controls[dataLV2ControlCount]; // by position in dataLV2Controls
};
