// The LV2 plug-in: one descriptor whose instances drive the engine the way
// the VST 3 component does. Control values reach the engine once per run call,
// as the component's parameter points at offset 0 do, so the same values at
// the same block starts give the same output bits in either format.
#include <lv2.h>
#include <stdlib.h>

#include "data/lv2_data.h"
#include "data/parameters.h"
#include "engine/denormal_guard.h"
#include "lv2/plugin.h"

// A host may hand over any float: the core ignores one that is not finite,
// clamps one out of range and passes on only a change.
static void readControls(Lv2Plugin* p)
{
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        if (const float* port = p->controls[c])
            core_set_value(&p->core, parameterInfoToDataIndex[dataLV2Controls[c].parameter], *port);
}

// Needs no feature of the host: instantiate works with none. A rate the
// engine does not run at gets no instance.
static LV2_Handle pluginInstantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
    if (!core_rate_accepted(rate))
        return nullptr;
    Lv2Plugin* p = static_cast<Lv2Plugin*>(calloc(1, sizeof(Lv2Plugin)));
    if (!p)
        return nullptr;
    core_init(&p->core, 1);
    core_set_sample_rate(&p->core, rate);
    return p;
}

// Ports may be connected at any time, also between runs; an unknown index
// changes nothing.
static void pluginConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
    Lv2Plugin* p = static_cast<Lv2Plugin*>(instance);
    if (port == dataLV2PortIn) {
        p->in = static_cast<const float*>(data);
        return;
    }
    if (port == dataLV2PortOut) {
        p->out = static_cast<float*>(data);
        return;
    }
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        if (dataLV2Controls[c].port == port)
            p->controls[c] = static_cast<const float*>(data);
}

// The first run after it starts settled at that run's control values.
static void pluginActivate(LV2_Handle instance) { core_start(&static_cast<Lv2Plugin*>(instance)->core); }

// On the audio thread: no allocation, no lock, no system call. Without an
// input the output is silence; without an output there is nothing to do.
static void pluginRun(LV2_Handle instance, uint32_t n)
{
    Lv2Plugin* p = static_cast<Lv2Plugin*>(instance);
    DenormalGuard denormals;
    readControls(p);
    core_settle(&p->core);
    const float* ins[1] = {p->in};
    float* outs[1] = {p->out};
    core_process(&p->core, ins, outs, n);
}

static void pluginDeactivate(LV2_Handle) {}

static void pluginCleanup(LV2_Handle instance) { free(instance); }

// No extension: the two control ports are the whole state.
static const void* pluginExtensionData(const char*) { return nullptr; }

static const LV2_Descriptor pluginDescriptor = {
    dataLV2URI,
    pluginInstantiate,
    pluginConnectPort,
    pluginActivate,
    pluginRun,
    pluginDeactivate,
    pluginCleanup,
    pluginExtensionData,
};

// LV2_SYMBOL_EXPORT gives it C linkage and default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &pluginDescriptor : nullptr;
}
