// What every format does around the engine, written once: the parameter
// values as the engine has them (a value that is not finite is ignored, one
// out of range is clamped, only a changed value reaches the engine, where it
// glides), the sample rates the engine accepts, starting settled, and one or
// two channels. A plain record that allocates nothing; the format owns it and
// says which thread calls what.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/value_handover.h"
#include "data/parameters.h"
#include "engine/engine.h"

#define CORE_MAX_CHANNELS 2

struct PluginCore {
    Engine engines[CORE_MAX_CHANNELS];
    float values[parameterCount]; // by parameterInData position, as the engines have them
    float sampleRate;
    uint8_t channels;
    uint8_t settle; // the next core_settle sets the rate and resets
};

// True for a host rate the engine runs at: finite, above 0 (also as the
// float the engine takes) and at most ENGINE_MAX_SAMPLE_RATE. Inline, so that
// a format can check a rate before it has a core record.
inline bool core_rate_accepted(double rate)
{
    return rate > 0.0 && rate <= ENGINE_MAX_SAMPLE_RATE && static_cast<float>(rate) > 0.0f;
}

// Configured, every value at its default, no rate yet (44100 Hz until one is
// given). channels is 1 or 2; anything else gives false and changes nothing.
bool core_init(PluginCore* c, uint32_t channels);
// Stores the rate for the next core_settle; false, and nothing changed, for a
// rate core_rate_accepted refuses.
bool core_set_sample_rate(PluginCore* c, double rate);
// Switch-on: the next core_settle puts the engines at the rate, their smoothed
// values on the current values and their memory at silence.
void core_start(PluginCore* c);
// If a start is pending: rate and reset now. Formats call it after the
// values of a block's start are in, so the engine starts where they are.
void core_settle(PluginCore* c);

// Parameter at parameterInData position k as a plain value. Ignored when not
// finite or k is out of the table; clamped to the range. True if the value
// changed (the engines glide to it).
bool core_set_value(PluginCore* c, size_t k, double plain);
// An adjusted value (finite and in range, as parameterAdjust gives it) that
// the caller has already found to be a change: every engine is given it,
// with no second look. The audio thread's path for a parameter change; k
// must be below parameterCount.
inline void core_put_value(PluginCore* c, size_t k, float v)
{
    static_assert(CORE_MAX_CHANNELS == 2, "one engine call per channel below");
    c->values[k] = v;
    const uint64_t index = parameterInData[k].index;
    engine_set_parameter(&c->engines[0], index, v);
    if (c->channels > 1)
        engine_set_parameter(&c->engines[1], index, v);
}

// A whole set of values as they stand, already in range (a loaded state, a
// hand-over): every engine is given every value, changed or not.
void core_load_values(PluginCore* c, const float values[parameterCount]);
// The value the engines were last given for position k (the default for a
// position out of the table is not defined: k must be below parameterCount).
inline float core_value(const PluginCore* c, size_t k) { return c->values[k]; }

// Audio thread: a set the main thread sent since the last take goes to the
// engines, and the values are published back at once; true if one came.
bool core_take(PluginCore* c, ValueHandOver* h);
// Audio thread: the current values for the main thread to read.
inline void core_publish(const PluginCore* c, ValueHandOver* h) { handover_publish(h, c->values); }

// n frames of c->channels channels: in[ch] -> out[ch], in place allowed, and
// any channel's output may be another's input or two inputs one buffer: each
// channel gives what its input held before the call. A null output is
// skipped; a null input (or a null array) gives silence on its output. Call
// core_settle first.
void core_process_channels(PluginCore* c, const float* const* in, float* const* out, uint32_t n);
// The same; one channel with both buffers goes straight to its engine, as
// the formats call it for every block.
inline void core_process(PluginCore* c, const float* const* in, float* const* out, uint32_t n)
{
    if (c->channels == 1 && in && out && in[0] && out[0]) {
        engine_process(&c->engines[0], in, out, n);
        return;
    }
    core_process_channels(c, in, out, n);
}
