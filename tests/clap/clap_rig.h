// What the CLAP checks share: the module as a host loads it, the plug-ins it
// must describe (each check runs on every one of them), an instance driven
// through the official CLAP headers, events, state streams, signals, and the
// engine driven as the plug-in must drive it, as the reference for its bits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "distrho/src/clap/entry.h"
#include "distrho/src/clap/ext/audio-ports.h"
#include "distrho/src/clap/ext/latency.h"
#include "distrho/src/clap/ext/params.h"
#include "distrho/src/clap/ext/state.h"
#include "distrho/src/clap/plugin-factory.h"
#include "distrho/src/clap/plugin-features.h"
#include "host/library.h"

namespace claprig {

// ------------------------------------------------------------ what is expected
inline constexpr clap_id gainId = 0x686AF6FF;
inline constexpr clap_id biasId = 0x03B15D59;
struct ParamExpect {
    clap_id id;
    const char* name;
    double min, max, def;
};
inline constexpr ParamExpect paramExpect[] = {
    {gainId, "Gain", 0.1, 10.0, 1.0},
    {biasId, "Bias", -2.5, 2.5, 0.0},
};
inline const ParamExpect& paramOf(clap_id id) { return paramExpect[id == gainId ? 0 : 1]; }

// One plug-in of the factory as a host must find it.
struct PluginKind {
    const char* label; // the checks' names end in it
    const char* id;
    const char* name;
    uint32_t channels; // of the one input and the one output
    const char* portType;
    const char* channelFeature;
};
// The mono plug-in, then the stereo one (clap_rig.cpp: the headers' port
// types have internal linkage, so the table is defined once, there).
inline constexpr size_t kindCount = 2;
extern const PluginKind kinds[kindCount];

// A failing check names its plug-in by the id.
inline void PrintTo(const PluginKind& k, std::ostream* os) { *os << k.id; }

// Each check that takes a PluginKind runs once per plug-in.
class EachPlugin : public ::testing::TestWithParam<PluginKind> {
protected:
    const PluginKind& kind() const { return GetParam(); }
};
std::string kindName(const ::testing::TestParamInfo<PluginKind>& info);
#define CLAP_EACH_PLUGIN(suite)                                                                               \
    INSTANTIATE_TEST_SUITE_P(Plugins, suite, ::testing::ValuesIn(claprig::kinds), claprig::kindName)

// ------------------------------------------------------------ the module
// Opened through the host layer's loader, as every format's test host is.
struct Module {
    vhost::Library library;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;

    bool load(const char* path);
};
// The module every check uses, loaded once by main.
Module& module();

extern const clap_host_t hostRecord;

// ------------------------------------------------------------ signals
// Audio as the plug-in sees it: one vector per channel.
using Audio = std::vector<std::vector<float>>;

struct Random {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
};

std::vector<float> randomAudio(size_t n, uint64_t seed, float amplitude = 4.0f);
// The signal on every channel of a plug-in: the first carries x, a second
// x backwards, so that a channel computed from the other's input shows.
Audio spread(const std::vector<float>& x, uint32_t channels);
// x on every channel alike.
Audio copies(const std::vector<float>& x, uint32_t channels);

// Equal bits, channel by channel; the first difference otherwise.
::testing::AssertionResult sameBits(const Audio& a, const Audio& b);
// Every sample finite and none subnormal.
::testing::AssertionResult clean(const Audio& y);

// ------------------------------------------------------------ events
struct Events {
    std::vector<clap_event_param_value_t> list;
    clap_input_events_t in{this, size, get};

    Events() = default;
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    static uint32_t size(const clap_input_events_t* l);
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i);
    Events& add(uint32_t time, clap_id id, double value, uint16_t space = CLAP_CORE_EVENT_SPACE_ID,
                uint16_t type = CLAP_EVENT_PARAM_VALUE, uint32_t size = sizeof(clap_event_param_value_t));
};

extern const clap_output_events_t noOutput;

// ------------------------------------------------------------ one plug-in instance
struct Instance {
    const PluginKind& kind;
    const clap_plugin_t* p = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    bool active = false;

    explicit Instance(const PluginKind& k);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    explicit operator bool() const { return p && params && state && ports && latency; }

    bool activate(double rate, uint32_t maxFrames = 4096);
    void deactivate();
    double value(clap_id id);
    void flush(Events& e);
    // One block of n frames on these channel buffers, one port each way.
    clap_process_status process(std::vector<float*> in, std::vector<float*> out, uint32_t n, Events* e = nullptr);
    // One block of n frames from frame `at` of each channel; out may be in
    // (in place).
    clap_process_status block(const Audio& in, Audio& out, size_t at, uint32_t n, Events* e = nullptr);
    // The whole signal in blocks of the given sizes (cycled), out of place.
    Audio run(const Audio& x, const std::vector<uint32_t>& sizes);
};

// A state stream over a byte vector, delivering at most `step` bytes a call.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t step = SIZE_MAX;
    int calls = 0;
    clap_istream_t in{this, read};
    clap_ostream_t out{this, write};
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size);
    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size);
};

std::vector<uint8_t> saved(Instance& in, size_t step = SIZE_MAX);
// A 16-byte state: tag, version, then the two floats, little-endian.
std::vector<uint8_t> stateBytes(const char tag[4], uint32_t version, float gain, float bias);
inline constexpr char stateTag[4] = {'O', 'S', 'T', 'R'};

// ------------------------------------------------------------ the reference
// A parameter value given before the sample `at`.
struct Change {
    size_t at;
    clap_id id;
    double value;
};

// The engine driven as the plug-in must drive it, each channel alone: values
// settled at the start, then each change at its own sample (clamped to the
// range here; non-finite values and unknown ids ignored).
Audio reference(const Audio& x, double rate, float gain, float bias, const std::vector<Change>& changes);

// The same changes through the plug-in, in blocks of the given sizes, each
// change as an event at its offset in the block that holds it.
Audio throughPlugin(Instance& in, const Audio& x, const std::vector<Change>& changes,
                    const std::vector<uint32_t>& sizes, bool inPlace = false);

// Gain and Bias given while inactive, then activation: settled there.
void settle(Instance& in, float gain, float bias);

std::vector<Change> randomChanges(Random& r, size_t n, size_t count, bool wild);

} // namespace claprig
