// The CLAP plug-ins, mono and stereo: one heap record per instance, its
// parameter values and the hand-over between the host's main thread and its
// audio thread. The two differ only in their channels (the core's) and their
// descriptor; parameters, state and events are the same.
//
// The audio thread owns the core (its values and engines) while the plug-in
// is active.
// The main thread never waits for it and never touches either: what it sets
// (a loaded state, a flush while inactive) goes into the `pending` mailbox,
// which the audio thread takes at its next block; what it reads comes from
// `pending` if set, else from `shown`, which the audio thread updates after
// every change. Both are single 64-bit words holding the two floats, read and
// written atomically, so neither thread can see one value without the other.
#pragma once

#include <stdint.h>

#include "clap/clap_abi.h"
#include "data/parameters.h"
#include "core/plugin_core.h"

struct ClapPlugin {
    clap::plugin plugin; // what the host holds; plugin_data points to the record
    const clap::host* host;
    PluginCore core;              // the engines and their values, by parameterInData position
    uint64_t pending;             // values set on the main thread, or noValues
    uint64_t shown;               // the values as the audio thread last applied them
    uint8_t active;
};

// Two floats in one word: position 0 in the low half, 1 in the high half.
// All ones is a NaN pair, which no stored value ever is: "nothing pending".
inline constexpr uint64_t noValues = ~uint64_t(0);
uint64_t valuesPack(const float values[parameterCount]);
void valuesUnpack(uint64_t word, float values[parameterCount]);

inline ClapPlugin* clapRecord(const clap::plugin* p) { return static_cast<ClapPlugin*>(p->plugin_data); }

// Creates an instance of the plug-in with this descriptor (one of
// clapDescriptors, channels as its ports have them) for the host, with the
// parameters at their defaults.
const clap::plugin* clapPluginCreate(const clap::host* host, const clap::plugin_descriptor* desc, uint32_t channels);

// Main thread: the values as the host should see them now, and new values
// for the audio thread's next block.
void mainValues(const ClapPlugin* p, float values[parameterCount]);
void mainSetValues(ClapPlugin* p, const float values[parameterCount]);

// Audio thread (or the main thread while inactive): takes what the main
// thread left in the mailbox into params and the engine.
void takePending(ClapPlugin* p);
// After changes of the audio thread's own: shows them to the main thread.
void publishValues(ClapPlugin* p);

// A parameter event as a new value: false for anything that is not a
// parameter value event of the core namespace for a known ID with a finite
// value. k is the parameterInData position, *value the clamped plain value.
bool eventValue(const clap::event_header* h, size_t* k, float* value);
// Applies one event to the core; true if a value changed.
bool applyEvent(ClapPlugin* p, const clap::event_header* h);

// The process call (process.cpp) and the factory's descriptions (entry.cpp):
// the mono plug-in first, then the stereo one.
clap::process_status clapProcess(const clap::plugin* plugin, const clap::process* data);
inline constexpr uint32_t clapPluginCount = 2;
extern const clap::plugin_descriptor clapDescriptors[clapPluginCount];

extern const clap::plugin_params clapParams;
extern const clap::plugin_state clapState;
extern const clap::plugin_audio_ports clapAudioPorts;
extern const clap::plugin_latency clapLatency;
