// The LV2 plug-in instance, mono or stereo: the core (engines and the control
// values they were last given), what the plug-in is, and the ports the host
// connected. One heap record per instance.
#pragma once

#include <stdint.h>

#include "core/plugin_core.h"
#include "data/lv2_data.h"

struct Lv2Plugin {
    PluginCore core;
    const LV2PluginData* data; // one of dataLV2Plugins
    const float* in[CORE_MAX_CHANNELS];
    float* out[CORE_MAX_CHANNELS];
    const float* controls[dataLV2ControlCount]; // by position in dataLV2Controls
};
