// The audio ports, one mono input and one mono output that may share a
// buffer, and the latency, none.
#include <string.h>

#include "clap/plugin.h"
#include "data/plugin_data.h"

// Both ports carry id 0, each in its own direction; each names the other as
// its in-place partner.
static uint32_t portsCount(const clap::plugin*, bool) { return 1; }

static bool portsGet(const clap::plugin*, uint32_t index, bool isInput, clap::audio_port_info* info)
{
    if (index != 0 || !info)
        return false;
    memset(info, 0, sizeof(*info));
    info->port_id = 0;
    strncpy(info->name, isInput ? dataInputBusName : dataOutputBusName, sizeof(info->name) - 1);
    info->flags = clap::kAudioPortIsMain;
    info->channel_count = 1;
    info->port_type = clap::kPortMono;
    info->in_place_pair = 0;
    return true;
}

const clap::plugin_audio_ports clapAudioPorts = {
    .count = portsCount,
    .get = portsGet,
};

static uint32_t latencyGet(const clap::plugin*) { return 0; }

const clap::plugin_latency clapLatency = {
    .get = latencyGet,
};
