// The LV2 plug-in: one descriptor whose instances drive the engine the way
// the VST 3 component does. Control values reach the engine once per run call,
// as the component's parameter points at offset 0 do, so the same values at
// the same block starts give the same output bits in either format.
#include <lv2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/plugin_core.h"
#include "data/lv2_data.h"
#include "data/parameters.h"
#include "engine/denormal_guard.h"
#include "lv2/plugin.h"

namespace {

const ParameterData& controlEntry(size_t c) { return parameterInData[dataLV2Controls[c].dataIndex]; }

// The defaults into the engine, which then starts at the rate, settled.
void setDefaults(Lv2Plugin* p)
{
    engine_init(&p->engine);
    for (size_t c = 0; c < dataLV2ControlCount; ++c) {
        p->values[c] = static_cast<float>(controlEntry(c).defaultValue);
        engine_set_parameter(&p->engine, controlEntry(c).index, p->values[c]);
    }
    engine_set_sample_rate(&p->engine, p->sampleRate);
    engine_reset(&p->engine);
}

// A host may hand over any float: a value that is not finite is ignored (it
// would poison the smoothers for good), one out of range is clamped, as the
// component treats a parameter point. Only a changed value reaches the
// engine; it glides there.
void readControls(Lv2Plugin* p)
{
    for (size_t c = 0; c < dataLV2ControlCount; ++c) {
        const float* port = p->controls[c];
        if (!port)
            continue;
        const float v = *port;
        if (!isfinite(v))
            continue;
        const float adjusted = static_cast<float>(parameterAdjust(controlEntry(c), v));
        if (adjusted == p->values[c])
            continue;
        p->values[c] = adjusted;
        engine_set_parameter(&p->engine, controlEntry(c).index, adjusted);
    }
}

// After activate, the first run's values are where the engine starts: given,
// then the rate again and a reset, so the smoothed values sit at them.
void settleIfStarting(Lv2Plugin* p)
{
    if (!p->settle)
        return;
    p->settle = 0;
    engine_set_sample_rate(&p->engine, p->sampleRate);
    engine_reset(&p->engine);
}

} // namespace

// Needs no feature of the host: instantiate works with none. A rate the
// engine does not run at (its smoothers would stall or diverge), or one that
// is 0 as a float, gets no instance.
static LV2_Handle pluginInstantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
    const float r = static_cast<float>(rate);
    if (!core_rate_accepted(rate) || !(r > 0.0f))
        return nullptr;
    Lv2Plugin* p = static_cast<Lv2Plugin*>(calloc(1, sizeof(Lv2Plugin)));
    if (!p)
        return nullptr;
    p->sampleRate = r;
    setDefaults(p);
    p->settle = 1;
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

static void pluginActivate(LV2_Handle instance) { static_cast<Lv2Plugin*>(instance)->settle = 1; }

// On the audio thread: no allocation, no lock, no system call. Without an
// input the output is silence; without an output there is nothing to do.
static void pluginRun(LV2_Handle instance, uint32_t n)
{
    Lv2Plugin* p = static_cast<Lv2Plugin*>(instance);
    DenormalGuard denormals;
    readControls(p);
    settleIfStarting(p);
    if (!p->out || n == 0)
        return;
    if (!p->in) {
        memset(p->out, 0, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    const float* ins[1] = {p->in};
    float* outs[1] = {p->out};
    engine_process(&p->engine, ins, outs, n);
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
