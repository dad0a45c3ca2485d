// The engine for the browser page: a WebAssembly module without imports that
// keeps one core per channel and one sample buffer per channel, processed in
// place. The page drives each core as the plug-ins do: set up with the
// defaults, rate set and reset at switch-on, parameter values given as plain
// values (adjusted to their ranges) before a block.
#include "core/plugin_core.h"
#include "data/parameters.h"

#define WEB_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))

namespace {

constexpr int kChannels = 2;
constexpr int kBlock = 8192; // frames per ostrilo_process call at most

PluginCore cores[kChannels];
float buffers[kChannels][kBlock];
// Set by ostrilo_start: from then on the engine takes its vector path, whose
// arithmetic carries the flush-to-zero (dsp/sv_f32x4.h); the scalar chain it
// falls back to before any reset has none, so it never runs here.
bool started[kChannels];

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

// A value the plug-in's processing would read as a zero (flush-to-zero and
// denormals-are-zero) is handed over as that zero.
float flushed(float v) {
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    if ((u & 0x7FFFFFFFu) < 0x00800000u) u &= 0x80000000u;
    memcpy(&v, &u, sizeof v);
    return v;
}

} // namespace

WEB_EXPORT(ostrilo_channels) int ostrilo_channels() { return kChannels; }
WEB_EXPORT(ostrilo_block) int ostrilo_block() { return kBlock; }

// Where channel ch's samples go in and come out; 0 for no such channel.
WEB_EXPORT(ostrilo_buffer) float* ostrilo_buffer(int ch) { return validChannel(ch) ? buffers[ch] : nullptr; }

// As the component's initialize: configured, every parameter at its default.
WEB_EXPORT(ostrilo_init) void ostrilo_init(int ch) {
    if (!validChannel(ch)) return;
    started[ch] = false;
    core_init(&cores[ch], 1);
}

// As switching on: the rate given, then the engine reset (smoothed values
// jump to their targets, the filters' memory to silence).
WEB_EXPORT(ostrilo_start) void ostrilo_start(int ch, float rate) {
    if (!validChannel(ch)) return;
    if (!cores[ch].channels) core_init(&cores[ch], 1); // a start without ostrilo_init
    if (!core_set_sample_rate(&cores[ch], rate)) return;
    core_start(&cores[ch]);
    core_settle(&cores[ch]);
    started[ch] = true;
}

// Parameter at position `param` of the table, as a plain value: clamped to its
// range as the component adjusts a host's value (an infinity too), then handed
// to the engine, which glides to it. A value that is not a number is ignored.
WEB_EXPORT(ostrilo_set_parameter) void ostrilo_set_parameter(int ch, int param, double plain) {
    if (!validChannel(ch) || param < 0 || param >= static_cast<int>(parameterCount) || plain != plain) return;
    const ParameterData& p = parameterEntry(param);
    core_set_value(&cores[ch], parameterInfoToDataIndex[param], flushed(static_cast<float>(parameterAdjust(p, plain))));
}

// n frames of channel ch's buffer, in place; silence from an engine not
// started.
WEB_EXPORT(ostrilo_process) void ostrilo_process(int ch, int n) {
    if (!validChannel(ch) || n <= 0 || n > kBlock) return;
    if (!started[ch]) {
        memset(buffers[ch], 0, sizeof(float) * static_cast<size_t>(n));
        return;
    }
    const float* in[1] = {buffers[ch]};
    float* out[1] = {buffers[ch]};
    core_process(&cores[ch], in, out, static_cast<uint32_t>(n));
}

// The parameter table, for the page's controls.
WEB_EXPORT(ostrilo_param_count) int ostrilo_param_count() { return static_cast<int>(parameterCount); }
// The title as a zero-terminated ASCII string.
WEB_EXPORT(ostrilo_param_name) const char* ostrilo_param_name(int param) {
    return param >= 0 && param < static_cast<int>(parameterCount) ? parameterDescriptions[param].name : nullptr;
}
WEB_EXPORT(ostrilo_param_min) double ostrilo_param_min(int param) {
    return param >= 0 && param < static_cast<int>(parameterCount) ? parameterEntry(param).min : 0.0;
}
WEB_EXPORT(ostrilo_param_max) double ostrilo_param_max(int param) {
    return param >= 0 && param < static_cast<int>(parameterCount) ? parameterEntry(param).max : 0.0;
}
WEB_EXPORT(ostrilo_param_default) double ostrilo_param_default(int param) {
    return param >= 0 && param < static_cast<int>(parameterCount) ? parameterEntry(param).defaultValue : 0.0;
}
