// The LV2 plug-ins, mono and stereo: one descriptor each, whose instances
// drive the engine through the core the way the VST 3 component does. Control
// values reach the engine once per run call, as the component's parameter
// points at offset 0 do, so the same values at the same block starts give the
// same output bits in either format; the stereo plug-in's channels each give
// the mono plug-in's bits for that channel.
#include <lv2.h>
#include <stdlib.h>

#include "core/plugin_core.h"
#include "data/lv2_data.h"
#include "data/parameters.h"
#include "engine/denormal_guard.h"
#include "lv2/plugin.h"

namespace {

// A host may hand over any float: the core ignores a value that is not
// finite (it would poison the smoothers for good) and clamps one out of
// range, as the component treats a parameter point. Only a changed value
// reaches the engines; they glide there.
void readControls(Lv2Plugin* p)
{
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        if (const float* port = p->controls[c])
            core_set_value(&p->core, parameterInfoToDataIndex[dataLV2Controls[c].parameter], *port);
}

} // namespace

// Needs no feature of the host: instantiate works with none. A rate the
// engine does not run at gets no instance. After activate (or from the first run on),
// the first run's control values are where the engines start, settled.
static LV2_Handle pluginInstantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                                    const LV2_Feature* const*)
{
    if (!core_rate_accepted(rate))
        return nullptr;
    const LV2PluginData* data = nullptr;
    for (size_t i = 0; i < dataLV2PluginCount; ++i)
        if (descriptor && descriptor->URI == dataLV2Plugins[i].uri) // the host hands back our own table
            data = &dataLV2Plugins[i];
    Lv2Plugin* p = static_cast<Lv2Plugin*>(calloc(1, sizeof(Lv2Plugin)));
    if (!p)
        return nullptr;
    if (!data || !core_init(&p->core, data->channels) || !core_set_sample_rate(&p->core, rate)) {
        free(p);
        return nullptr;
    }
    p->data = data;
    return p;
}

// Ports may be connected at any time, also between runs; an unknown index
// changes nothing.
static void pluginConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
    Lv2Plugin* p = static_cast<Lv2Plugin*>(instance);
    const LV2PluginData& d = *p->data;
    for (uint32_t ch = 0; ch < d.channels; ++ch) {
        if (port == lv2InputPort(d, ch))
            p->in[ch] = static_cast<const float*>(data);
        if (port == lv2OutputPort(d, ch))
            p->out[ch] = static_cast<float*>(data);
    }
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        if (port == lv2ControlPort(d, c))
            p->controls[c] = static_cast<const float*>(data);
}

static void pluginActivate(LV2_Handle instance) { core_start(&static_cast<Lv2Plugin*>(instance)->core); }

// On the audio thread: no allocation, no lock, no system call. A channel
// without an input gives silence; one without an output is skipped.
static void pluginRun(LV2_Handle instance, uint32_t n)
{
    Lv2Plugin* p = static_cast<Lv2Plugin*>(instance);
    DenormalGuard denormals;
    readControls(p);
    core_settle(&p->core);
    core_process(&p->core, p->in, p->out, n);
}

static void pluginDeactivate(LV2_Handle) {}

static void pluginCleanup(LV2_Handle instance) { free(instance); }

// No extension: the two control ports are the whole state.
static const void* pluginExtensionData(const char*) { return nullptr; }

// One descriptor per plug-in of dataLV2Plugins, in its order.
#define OSTRILO_LV2_DESCRIPTOR(uri)                                                                                \
    {                                                                                                              \
        uri, pluginInstantiate, pluginConnectPort, pluginActivate, pluginRun, pluginDeactivate, pluginCleanup,     \
            pluginExtensionData                                                                                    \
    }
static const LV2_Descriptor descriptors[dataLV2PluginCount] = {
    OSTRILO_LV2_DESCRIPTOR(dataLV2URI),
    OSTRILO_LV2_DESCRIPTOR(dataLV2StereoURI),
};
static_assert(dataLV2PluginCount == 2 && dataLV2Plugins[0].uri == dataLV2URI && dataLV2Plugins[1].uri == dataLV2StereoURI,
              "a descriptor for each plug-in, in the table's order");

// LV2_SYMBOL_EXPORT gives it C linkage and default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < dataLV2PluginCount ? &descriptors[index] : nullptr;
}
