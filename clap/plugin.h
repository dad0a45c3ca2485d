// The CLAP plug-in: one heap record per instance, the core beneath it and the
// hand-over of values between the host's main thread and its audio thread.
//
// The audio thread owns the core while the plug-in is active. The main thread
// never waits for it and never touches the core then: a loaded state goes
// into the hand-over, which the audio thread takes at its next block, and
// what the main thread shows comes from the hand-over too (the set it sent
// until the audio thread has it, else what the audio thread last published).
// While the plug-in is inactive no audio thread runs, and the main thread
// acts for it.
#pragma once

#include <stdint.h>

#include "clap/clap_abi.h"
#include "core/plugin_core.h"

struct ClapPlugin {
    clap::plugin plugin; // what the host holds; plugin_data points to the record
    const clap::host* host;
    PluginCore core;
    ValueHandOver values;
    uint8_t active;
};

inline ClapPlugin* clapRecord(const clap::plugin* p) { return static_cast<ClapPlugin*>(p->plugin_data); }

// Creates an instance for the host, with the parameters at their defaults.
const clap::plugin* clapPluginCreate(const clap::host* host);

// A parameter value event of the core namespace for a known ID: its
// parameterInData position and the value as the event carries it. False for
// any other event.
bool eventTarget(const clap::event_header* h, size_t* k, double* value);
// Audio thread (or the main thread while inactive): applies one event to the
// core; true if a value changed.
bool applyEvent(ClapPlugin* p, const clap::event_header* h);

// The process call (process.cpp) and the factory's one description (entry.cpp).
clap::process_status clapProcess(const clap::plugin* plugin, const clap::process* data);
extern const clap::plugin_descriptor clapDescriptor;

extern const clap::plugin_params clapParams;
extern const clap::plugin_state clapState;
extern const clap::plugin_audio_ports clapAudioPorts;
extern const clap::plugin_latency clapLatency;
