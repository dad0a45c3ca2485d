// The process call: flush-to-zero for the call, the block split at every
// parameter event so that each takes effect at its own sample, the engine on
// the one mono channel, silence on anything else the host passes.
#include <string.h>

#include "clap/plugin.h"
#include "engine/denormal_guard.h"

namespace {

// Channel 0 of the first port, if the host gave one.
float* firstChannel(const clap::audio_buffer* ports, uint32_t count)
{
    if (!ports || count == 0 || ports[0].channel_count == 0 || !ports[0].data32)
        return nullptr;
    return ports[0].data32[0];
}

// Every output channel but `keep` (the engine's, if it ran) gets silence.
void silenceOutputs(const clap::process* data, const float* keep)
{
    if (!data->audio_outputs || data->frames_count == 0)
        return;
    for (uint32_t b = 0; b < data->audio_outputs_count; ++b) {
        const clap::audio_buffer& port = data->audio_outputs[b];
        if (!port.data32)
            continue;
        for (uint32_t c = 0; c < port.channel_count; ++c)
            if (port.data32[c] && port.data32[c] != keep)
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

    const uint32_t n = data->frames_count;
    float* in = firstChannel(data->audio_inputs, data->audio_inputs_count);
    float* out = firstChannel(data->audio_outputs, data->audio_outputs_count);
    const bool run = p->active && in && out;
    const float* x[1] = {in};
    float* y[1] = {out};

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
            x[0] = in + done;
            y[0] = out + done;
            core_process(&p->core, x, y, at - done);
            done = at;
        }
        changed |= applyEvent(p, h);
    }
    if (run && done < n) {
        x[0] = in + done;
        y[0] = out + done;
        core_process(&p->core, x, y, n - done);
    }
    silenceOutputs(data, run ? out : nullptr);
    if (changed)
        core_publish(&p->core, &p->values);
    return clap::kProcessContinue;
}
