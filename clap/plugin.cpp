// The plug-in record's life: creation with the defaults, activation at the
// host's rate, reset, and the extensions it offers.
#include <stdlib.h>
#include <string.h>

#include "clap/plugin.h"
#include "data/plugin_clap.h"
#include "data/plugin_data.h"

static bool pluginInit(const clap::plugin*) { return true; }

static void pluginDestroy(const clap::plugin* plugin) { free(clapRecord(plugin)); }

static bool pluginActivate(const clap::plugin* plugin, double rate, uint32_t, uint32_t)
{
    ClapPlugin* p = clapRecord(plugin);
    // A rate the engine does not run at would make every output sample
    // infinite or NaN. The block sizes need nothing: the engine works in
    // place, in chunks of its own.
    if (p->active || !core_set_sample_rate(&p->core, rate))
        return false;
    core_take(&p->core, &p->values);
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
    core_take(&p->core, &p->values);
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
    .desc = &clapDescriptor,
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

const clap::plugin* clapPluginCreate(const clap::host* host)
{
    ClapPlugin* p = static_cast<ClapPlugin*>(calloc(1, sizeof(ClapPlugin)));
    if (!p)
        return nullptr;
    p->plugin = pluginTable;
    p->plugin.plugin_data = p;
    p->host = host;
    core_init(&p->core, 1);
    // Settled at the core's first rate until an activation gives one.
    core_settle(&p->core);
    handover_init(&p->values, p->core.values);
    return &p->plugin;
}
