// The module's one export, clap_entry, and the factory with its two
// plug-ins, mono and stereo, described from the shared constant data.
#include <string.h>

#include "clap/plugin.h"
#include "data/plugin_clap.h"
#include "data/plugin_data.h"

// What the two plug-ins share: vendor, addresses, version.
static constexpr clap::plugin_descriptor describe(const char* id, const char* name, const char* description,
                                                  const char* const* features)
{
    return {
        .clap_version = clap::kVersion,
        .id = id,
        .name = name,
        .vendor = dataVendor,
        .url = dataVendorURL,
        .manual_url = dataVendorURL,
        .support_url = dataVendorURL,
        .version_text = dataProductVersion,
        .description = description,
        .features = features,
    };
}

const clap::plugin_descriptor clapDescriptors[clapPluginCount] = {
    describe(dataClapID, dataProductName, dataDescription, dataClapFeatures),
    describe(dataClapStereoID, dataProductNameStereo, dataStereoDescription, dataClapStereoFeatures),
};
// The channels of each descriptor's plug-in, in the same order.
static const uint32_t descriptorChannels[clapPluginCount] = {1, 2};

static uint32_t factoryGetPluginCount(const clap::plugin_factory*) { return clapPluginCount; }

static const clap::plugin_descriptor* factoryGetPluginDescriptor(const clap::plugin_factory*, uint32_t index)
{
    return index < clapPluginCount ? &clapDescriptors[index] : nullptr;
}

static const clap::plugin* factoryCreatePlugin(const clap::plugin_factory*, const clap::host* host, const char* id)
{
    // Only an exact ID; a host of another major version speaks another ABI.
    if (!host || !id || host->clap_version.major < 1)
        return nullptr;
    for (uint32_t i = 0; i < clapPluginCount; ++i)
        if (strcmp(id, clapDescriptors[i].id) == 0)
            return clapPluginCreate(host, &clapDescriptors[i], descriptorChannels[i]);
    return nullptr;
}

static const clap::plugin_factory factory = {
    .get_plugin_count = factoryGetPluginCount,
    .get_plugin_descriptor = factoryGetPluginDescriptor,
    .create_plugin = factoryCreatePlugin,
};

// The module keeps nothing between init and deinit: every instance is a
// record of its own.
static bool entryInit(const char*) { return true; }

static void entryDeinit(void) {}

static const void* entryGetFactory(const char* id)
{
    return id && !strcmp(id, clap::kPluginFactoryId) ? &factory : nullptr;
}

CLAP_ENTRY_EXPORT const clap::plugin_entry clap_entry = {
    .clap_version = clap::kVersion,
    .init = entryInit,
    .deinit = entryDeinit,
    .get_factory = entryGetFactory,
};
