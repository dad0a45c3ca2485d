#include "core/plugin_core.h"

#include <math.h>
#include <string.h>

// The table and the engine number the parameters alike.
static_assert(dataGainEngineIndex == ENGINE_PARAM_GAIN && dataBiasEngineIndex == ENGINE_PARAM_BIAS,
              "the parameter table's engine numbers differ from the engine's");

bool core_init(PluginCore* c, uint32_t channels)
{
    if (channels < 1 || channels > CORE_MAX_CHANNELS)
        return false;
    memset(c, 0, sizeof *c);
    c->channels = static_cast<uint8_t>(channels);
    c->sampleRate = 44100.0f;
    for (size_t k = 0; k < parameterCount; ++k)
        c->values[k] = static_cast<float>(parameterInData[k].defaultValue);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        engine_init(&c->engines[ch]);
        for (size_t k = 0; k < parameterCount; ++k)
            engine_set_parameter(&c->engines[ch], parameterInData[k].index, c->values[k]);
    }
    c->settle = 1;
    return true;
}

bool core_set_sample_rate(PluginCore* c, double rate)
{
    if (!core_rate_accepted(rate))
        return false;
    c->sampleRate = static_cast<float>(rate);
    return true;
}

void core_start(PluginCore* c) { c->settle = 1; }

void core_settle(PluginCore* c)
{
    if (!c->settle)
        return;
    c->settle = 0;
    for (uint32_t ch = 0; ch < c->channels; ++ch) {
        engine_set_sample_rate(&c->engines[ch], c->sampleRate);
        engine_reset(&c->engines[ch]);
    }
}

bool core_set_value(PluginCore* c, size_t k, double plain)
{
    if (k >= parameterCount || !__builtin_isfinite(plain))
        return false;
    const float v = static_cast<float>(parameterAdjust(parameterInData[k], plain));
    if (v == c->values[k])
        return false;
    core_put_value(c, k, v);
    return true;
}

void core_load_values(PluginCore* c, const float values[parameterCount])
{
    for (size_t k = 0; k < parameterCount; ++k) {
        c->values[k] = values[k];
        for (uint32_t ch = 0; ch < c->channels; ++ch)
            engine_set_parameter(&c->engines[ch], parameterInData[k].index, values[k]);
    }
}

bool core_take(PluginCore* c, ValueHandOver* h)
{
    float values[parameterCount];
    if (!handover_take(h, values))
        return false;
    core_load_values(c, values);
    core_publish(c, h);
    return true;
}

// Each channel from its own input to its own output, the inputs left as
// they are until their channel runs.
static void core_process_apart(PluginCore* c, const float* const* in, float* const* out, uint32_t n)
{
    if (c->channels == 2 && in && in[0] && in[1] && out[0] && out[1]) {
        engine_process2(&c->engines[0], &c->engines[1], in, out, n); // both at once, the same bits
        return;
    }
    for (uint32_t ch = 0; ch < c->channels; ++ch) {
        float* y = out[ch];
        if (!y)
            continue;
        const float* x = in ? in[ch] : nullptr;
        if (!x) {
            memset(y, 0, static_cast<size_t>(n) * sizeof(float));
            continue;
        }
        const float* xs[1] = {x};
        float* ys[1] = {y};
        engine_process(&c->engines[ch], xs, ys, n);
    }
}

// True if a channel's output is the other channel's input: writing the one
// would change what the other still has to read (LV2 hosts may connect any
// output to any input's buffer).
static bool core_output_feeds_other(const PluginCore* c, const float* const* in, float* const* out)
{
    static_assert(CORE_MAX_CHANNELS == 2, "one pair of channels to look at below");
    return c->channels == 2 && ((out[0] && out[0] == in[1]) || (out[1] && out[1] == in[0]));
}

// Piece by piece from a copy of the inputs; splitting a block does not
// change the output.
static const uint32_t core_copy_piece = 256; // 1 KiB of stack a channel
static void core_process_copied(PluginCore* c, const float* const* in, float* const* out, uint32_t n)
{
    float copy[CORE_MAX_CHANNELS][core_copy_piece];
    for (uint32_t done = 0; done < n;) {
        const uint32_t m = n - done < core_copy_piece ? n - done : core_copy_piece;
        const float* x[CORE_MAX_CHANNELS] = {};
        float* y[CORE_MAX_CHANNELS] = {};
        for (uint32_t ch = 0; ch < c->channels; ++ch) {
            if (in[ch]) {
                memcpy(copy[ch], in[ch] + done, static_cast<size_t>(m) * sizeof(float));
                x[ch] = copy[ch];
            }
            y[ch] = out[ch] ? out[ch] + done : nullptr;
        }
        core_process_apart(c, x, y, m);
        done += m;
    }
}

void core_process_channels(PluginCore* c, const float* const* in, float* const* out, uint32_t n)
{
    if (!out || n == 0)
        return;
    if (in && core_output_feeds_other(c, in, out))
        core_process_copied(c, in, out, n);
    else
        core_process_apart(c, in, out, n);
}
