// The parameter values between a format's main thread and its audio thread,
// both ways, with no lock: neither thread ever waits for the other.
//
//   main -> audio  handover_send: a whole set of values (a loaded state, an
//                  edit while the audio thread is idle) for the audio
//                  thread's next handover_take.
//   audio -> main  handover_publish: the values as the audio thread last
//                  applied them; handover_current on the main thread reads
//                  the newest of what it sent and what was published.
//
// Each direction is a triple buffer of whole records, so a reader never sees
// one value of a set without the others. Every send carries a serial and every
// publication the serial of the last set taken: a set the audio thread has
// not taken yet is newer than anything it published, and handover_current
// answers with it. Each side's functions run on one thread at a time (the
// main thread may act for the audio thread while that one is stopped).
#pragma once

#include <stdint.h>

#include "core/triple_buffer.h"
#include "data/parameters.h"

struct HandOverRecord {
    uint64_t serial; // of the last main-thread set these values contain
    float values[parameterCount];
};

struct ValueHandOver {
    TripleBuffer<HandOverRecord> toAudio;
    TripleBuffer<HandOverRecord> toMain;
    HandOverRecord sent; // main thread: the last set it sent
    uint64_t taken;      // audio thread: the serial of the last set it took
};

// Before either thread uses it: both sides hold `values`, nothing pending.
void handover_init(ValueHandOver* h, const float values[parameterCount]);

// Main thread.
void handover_send(ValueHandOver* h, const float values[parameterCount]);
void handover_current(ValueHandOver* h, float values[parameterCount]);

// Audio thread. handover_take copies a set sent since the last take into
// `values` and returns true; false leaves `values` alone.
bool handover_take(ValueHandOver* h, float values[parameterCount]);
void handover_publish(ValueHandOver* h, const float values[parameterCount]);
