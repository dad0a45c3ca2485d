// The process call: flush-to-zero for the call, the block split at every
// parameter event so that each takes effect at its own sample, the core on
// the first port's channels (one for the mono plug-in, two for the stereo
// one), silence on anything else the host passes.
#include <string.h>

#include "clap/plugin.h"
#include "engine/denormal_guard.h"

namespace {

// Channel ch of the first port, if the host gave one.
float* channelOf(const clap::audio_buffer* ports, uint32_t count, uint32_t ch)
{
    if (!ports || count == 0 || ports[0].channel_count <= ch || !ports[0].data32)
        return nullptr;
    return ports[0].data32[ch];
}

bool isOneOf(const float* c, float* const* list, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (c == list[i])
            return true;
    return false;
}

// Every output channel but those in keep (the core's, if it ran) gets silence.
void silenceOutputs(const clap::process* data, float* const* keep, uint32_t kept)
{
    if (!data->audio_outputs || data->frames_count == 0)
        return;
    for (uint32_t b = 0; b < data->audio_outputs_count; ++b) {
        const clap::audio_buffer& port = data->audio_outputs[b];
        if (!port.data32)
            continue;
        for (uint32_t c = 0; c < port.channel_count; ++c)
            if (port.data32[c] && !isOneOf(port.data32[c], keep, kept))
                memset(port.data32[c], 0, size_t(data->frames_count) * sizeof(float));
    }
}

} // namespace

clap::process_status clapProcess(const clap::plugin* plugin, const clap::process* data)
{
    ClapPlugin* p = clapRecord(plugin);
    if (!data)
        return clap::kProcessError;
    DenormalGuard denormals;
    core_take(&p->core, &p->values);

    const uint32_t n = data->frames_count, channels = p->core.channels;
    float* in[CORE_MAX_CHANNELS] = {};
    float* out[CORE_MAX_CHANNELS] = {};
    bool run = p->active;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        in[ch] = channelOf(data->audio_inputs, data->audio_inputs_count, ch);
        out[ch] = channelOf(data->audio_outputs, data->audio_outputs_count, ch);
        run = run && in[ch] && out[ch];
    }
    const float* x[CORE_MAX_CHANNELS];
    float* y[CORE_MAX_CHANNELS];
    auto upTo = [&](uint32_t from, uint32_t to) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            x[ch] = in[ch] + from;
            y[ch] = out[ch] + from;
        }
        core_process(&p->core, x, y, to - from);
    };

    // Up to each event's sample, then the event; events come in time order,
    // and one that lies before the last (or beyond the block) takes effect
    // where the block has got to (or at its end).
    uint32_t done = 0;
    bool changed = false;
    const clap::input_events* events = data->in_events;
    const uint32_t count = events && events->size && events->get ? events->size(events) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap::event_header* h = events->get(events, i);
        if (!h)
            continue;
        const uint32_t at = h->time < n ? h->time : n;
        if (run && at > done) {
            upTo(done, at);
            done = at;
        }
        changed |= applyEvent(p, h);
    }
    if (run && done < n)
        upTo(done, n);
    silenceOutputs(data, out, run ? channels : 0);
    if (changed)
        core_publish(&p->core, &p->values);
    return clap::kProcessContinue;
}
