// The plug-in record's life: creation with the defaults, activation at the
// host's rate, reset, the extensions it offers, and the lock-free hand-over
// of values between the main thread and the audio thread.
#include <stdlib.h>
#include <string.h>

#include "clap/plugin.h"
#include "data/plugin_clap.h"
#include "data/plugin_data.h"

static_assert(dataGainEngineIndex == ENGINE_PARAM_GAIN && dataBiasEngineIndex == ENGINE_PARAM_BIAS,
              "the parameter table's engine numbers differ from the engine's");

uint64_t valuesPack(const float values[parameterCount])
{
    uint32_t lo, hi;
    memcpy(&lo, &values[0], 4);
    memcpy(&hi, &values[1], 4);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

void valuesUnpack(uint64_t word, float values[parameterCount])
{
    uint32_t lo = static_cast<uint32_t>(word), hi = static_cast<uint32_t>(word >> 32);
    memcpy(&values[0], &lo, 4);
    memcpy(&values[1], &hi, 4);
}

void mainValues(const ClapPlugin* p, float values[parameterCount])
{
    uint64_t word = __atomic_load_n(&p->pending, __ATOMIC_ACQUIRE);
    if (word == noValues)
        word = __atomic_load_n(&p->shown, __ATOMIC_ACQUIRE);
    valuesUnpack(word, values);
}

void mainSetValues(ClapPlugin* p, const float values[parameterCount])
{
    __atomic_store_n(&p->pending, valuesPack(values), __ATOMIC_RELEASE);
}

static void setParams(ClapPlugin* p, const float values[parameterCount])
{
    for (size_t k = 0; k < parameterCount; ++k)
        core_set_value(&p->core, k, values[k]);
}

void takePending(ClapPlugin* p)
{
    uint64_t word = __atomic_load_n(&p->pending, __ATOMIC_ACQUIRE);
    if (word == noValues)
        return;
    float values[parameterCount];
    valuesUnpack(word, values);
    setParams(p, values);
    // Shown first, then the mailbox emptied: a main-thread reader in between
    // finds the same values in either. If the main thread has put newer
    // values in meanwhile, the exchange fails and the next block takes them.
    __atomic_store_n(&p->shown, word, __ATOMIC_RELEASE);
    __atomic_compare_exchange_n(&p->pending, &word, noValues, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void publishValues(ClapPlugin* p) { __atomic_store_n(&p->shown, valuesPack(p->core.values), __ATOMIC_RELEASE); }

static bool pluginInit(const clap::plugin*) { return true; }

static void pluginDestroy(const clap::plugin* plugin) { free(clapRecord(plugin)); }

static bool pluginActivate(const clap::plugin* plugin, double rate, uint32_t, uint32_t)
{
    ClapPlugin* p = clapRecord(plugin);
    // The VST 3 component's limits: a rate beyond them would make every
    // output sample infinite or NaN. The block sizes need nothing: the
    // engine works in place, in chunks of its own.
    if (p->active || !(rate > 0.0 && rate <= dataMaxSampleRate) || !core_set_sample_rate(&p->core, rate))
        return false;
    takePending(p);
    core_start(&p->core);
    core_settle(&p->core);
    p->active = 1;
    return true;
}

static void pluginDeactivate(const clap::plugin* plugin) { clapRecord(plugin)->active = 0; }

static bool pluginStartProcessing(const clap::plugin*) { return true; }

static void pluginStopProcessing(const clap::plugin*) {}

// Settles at the current values, as activation does.
static void pluginReset(const clap::plugin* plugin)
{
    ClapPlugin* p = clapRecord(plugin);
    takePending(p);
    core_start(&p->core);
    core_settle(&p->core);
}

static const void* pluginGetExtension(const clap::plugin*, const char* id)
{
    if (!id)
        return nullptr;
    if (!strcmp(id, clap::kExtAudioPorts))
        return &clapAudioPorts;
    if (!strcmp(id, clap::kExtParams))
        return &clapParams;
    if (!strcmp(id, clap::kExtState))
        return &clapState;
    if (!strcmp(id, clap::kExtLatency))
        return &clapLatency;
    return nullptr;
}

static void pluginOnMainThread(const clap::plugin*) {}

static const clap::plugin pluginTable = {
    .desc = nullptr,
    .plugin_data = nullptr,
    .init = pluginInit,
    .destroy = pluginDestroy,
    .activate = pluginActivate,
    .deactivate = pluginDeactivate,
    .start_processing = pluginStartProcessing,
    .stop_processing = pluginStopProcessing,
    .reset = pluginReset,
    .process = clapProcess,
    .get_extension = pluginGetExtension,
    .on_main_thread = pluginOnMainThread,
};

const clap::plugin* clapPluginCreate(const clap::host* host, const clap::plugin_descriptor* desc, uint32_t channels)
{
    ClapPlugin* p = static_cast<ClapPlugin*>(calloc(1, sizeof(ClapPlugin)));
    if (!p)
        return nullptr;
    if (!core_init(&p->core, channels)) {
        free(p);
        return nullptr;
    }
    p->plugin = pluginTable;
    p->plugin.desc = desc;
    p->plugin.plugin_data = p;
    p->host = host;
    p->pending = noValues;
    p->shown = valuesPack(p->core.values);
    // A rate until the first activation, so that a host that processes
    // without one still gets finite numbers.
    core_set_sample_rate(&p->core, 48000.0);
    core_settle(&p->core);
    return &p->plugin;
}
