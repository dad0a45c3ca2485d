// The plug-in's signal path: one mono channel upsampled by two, clipped by the
// antialiased hard clipper at the doubled rate and downsampled again, in
// chunks of at most 16 host samples. Plain record, allocates nothing.
#pragma once

#include <stdint.h>

#include "dsp/sv_hardclip.h"
#include "dsp/sv_src_int.h"

struct EngineSrc {
    sv_src_int_coeffs coeffs;
    sv_src_int_state state;
};

// Host samples per chunk and the oversampling factor.
#define ENGINE_CHUNK 16
#define ENGINE_OVERSAMPLING 2

struct Engine {
    sv_hardclip_coeffs clipCoeffs;
    sv_hardclip_state clipState;
    EngineSrc srcUp;   // ratio 2
    EngineSrc srcDown; // ratio -2
    float buf[ENGINE_CHUNK * ENGINE_OVERSAMPLING]; // one chunk at the doubled rate
    uint8_t isa; // the vector code engine_process runs (ENGINE_ISA_*)
};

// The vector code of engine_process: the baseline of the target (SSE2 on
// x86-64, NEON on aarch64) or, on x86-64 processors and systems that have it,
// AVX-512. The output has the same bits with either.
enum : uint8_t {
    ENGINE_ISA_BASE = 0,
    ENGINE_ISA_AVX512 = 1,
};
// The widest this processor and its system support; engine_init picks it.
uint8_t engine_isa_available(void);
// For tests and benchmarks: run `isa` from now on if it is available here,
// else the baseline. Returns the one now in use.
uint8_t engine_set_isa(Engine* e, uint8_t isa);

// Constant configuration: clipper defaults with gain compensation on, both
// resamplers' filters.
void engine_init(Engine* e);
// The highest host rate in Hz the engine runs at, for every format: from 1 Hz
// to this bound each float rate gives the smoothers a feedback in [0, 1);
// far beyond, it rounds to 1 or above and the output stalls or diverges.
#define ENGINE_MAX_SAMPLE_RATE 1.0e8
// Host rate in Hz; the clipper's smoothers run at twice that.
void engine_set_sample_rate(Engine* e, float rate);
// Smoother coefficients for the current rate, smoothed values jump to their
// targets, all signal memory back to the steady state for silence.
void engine_reset(Engine* e);
// The engine's parameter numbers. The plug-in's parameter table (data/) gives
// the same numbers as dataGainEngineIndex and dataBiasEngineIndex; the
// component, which sees both, checks at compile time that they agree.
enum : uint64_t {
    ENGINE_PARAM_GAIN = 0, // linear factor
    ENGINE_PARAM_BIAS = 1,
};

// ENGINE_PARAM_GAIN or ENGINE_PARAM_BIAS; other indices are ignored. Stored
// only: the clipper glides to the new target while processing.
void engine_set_parameter(Engine* e, uint64_t index, float value);
// Input samples of magnitude below this (2^100, about 1.27e30) go through
// the chain as they are. NaN, the infinities and larger samples count as
// silence (0): the output stays finite and the memory holds only finite
// values whatever comes in.
#define ENGINE_INPUT_LIMIT 0x1p100f
// n samples of channel 0: x[0] -> y[0]; x[0] and y[0] may be the same buffer.
void engine_process(Engine* e, const float* const* x, float* const* y, uint64_t n);
// n frames of two channels, each through its own engine: x[0] -> y[0] with
// a, x[1] -> y[1] with b. Each channel's output and its engine afterwards are
// bit for bit what engine_process gives on that channel alone (bad samples
// included, which count as silence in their own channel only); the two run
// interleaved, so that each one's recursions fill the other's waits. y[k] may
// be x[k], and x[0] may be x[1]; otherwise the buffers must not overlap.
void engine_process2(Engine* a, Engine* b, const float* const* x, float* const* y, uint64_t n);
// The chain as its modules define it, one chunk of at most ENGINE_CHUNK host
// samples at a time: the upsampler into buf, the clipper in place, the
// downsampler out. engine_process gives exactly these bits however it orders
// the work (for input below ENGINE_INPUT_LIMIT); the tests and the benchmark
// compare against this one copy. in and out may be the same buffer.
void engine_process_chunked(Engine* e, const float* in, float* out, uint64_t n);
