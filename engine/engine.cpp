// engine_process runs the chain fused (engine/engine_fused.h, compiled once
// for the target's baseline and on x86-64 once more for AVX-512): per pair of
// host samples, in vector registers, with the same operations in the same
// order per sample as the dsp/ modules, so its output has their bits. What
// carries out what:
//
//   fused helper                      dsp/ module it carries out
//   chain_up                          sv_src_int_process, ratio 2
//   chain_down, chain_down_pair       sv_src_int_process, ratio -2, from phase 0
//   down2, down2_pair                 the same, for two channels in two lanes
//   chain_tick (one lane),            sv_hardclip_tick
//   chain_up_clip (four lanes),
//   pair2_up_clip (two channels' four)
//   clip_antiderivative               sv_hardclip_antiderivative
//   clip_output                       sv_hardclip_tick from x and A(x) on
//   chain_update, chain_smooth        sv_hardclip_update: sv_smoother_process_abs
//                                     (bias), sv_smoother_process_rel (gain)
//   smooth_lanes, chain_glide_lanes   the same, four steps ahead, one per lane
//   t_reciprocal, t_clip, t_abs,      sv_fastmath_reciprocal, _clip, _abs,
//   t_max, t_min                      _max, _min
//   F, V (their operators)            sv_f32x4 (dsp/sv_f32x4.h: SSE2 or NEON)
//
// engine_process_chunked is the chain as the modules define it, and the
// fallback for what the fused path does not take.
#include "engine/engine.h"

#include <string.h>

#include "dsp/sv_f32x4.h"

void engine_init(Engine* e) {
    // Start from a fully defined record: the owner's memory may hold anything.
    memset(e, 0, sizeof *e);
    sv_hardclip_init(&e->clipCoeffs);
    sv_hardclip_set_gain_compensation(&e->clipCoeffs, true);
    sv_src_int_init(&e->srcUp.coeffs, ENGINE_OVERSAMPLING);
    sv_src_int_init(&e->srcDown.coeffs, -ENGINE_OVERSAMPLING);
    e->isa = engine_isa_available();
}

void engine_set_sample_rate(Engine* e, float rate) {
    sv_hardclip_set_sample_rate(&e->clipCoeffs, rate + rate);
}

void engine_reset(Engine* e) {
    sv_hardclip_reset_coeffs(&e->clipCoeffs);
    sv_hardclip_reset_state(&e->clipCoeffs, &e->clipState, 0.0f);
    sv_src_int_reset_state(&e->srcUp.coeffs, &e->srcUp.state, 0.0f);
    sv_src_int_reset_state(&e->srcDown.coeffs, &e->srcDown.state, 0.0f);
}

void engine_set_parameter(Engine* e, uint64_t index, float value) {
    if (index == ENGINE_PARAM_GAIN)
        sv_hardclip_set_gain(&e->clipCoeffs, value);
    else if (index == ENGINE_PARAM_BIAS)
        sv_hardclip_set_bias(&e->clipCoeffs, value);
}

// Used by engine_process on targets without vector registers, and for states
// the fused path does not take (the downsampler off phase 0, which
// engine_reset and whole chunks never leave; a glide before the first
// engine_reset).
void engine_process_chunked(Engine* e, const float* in, float* out, uint64_t n) {
    for (uint64_t done = 0; done < n;) {
        const uint64_t rest = n - done;
        const uint64_t m = rest < ENGINE_CHUNK ? rest : ENGINE_CHUNK;
        sv_src_int_process(&e->srcUp.coeffs, &e->srcUp.state, in + done, e->buf, m);
        sv_hardclip_process(&e->clipCoeffs, &e->clipState, e->buf, e->buf, ENGINE_OVERSAMPLING * m);
        sv_src_int_process(&e->srcDown.coeffs, &e->srcDown.state, e->buf, out + done,
                           ENGINE_OVERSAMPLING * m);
        done += m;
    }
}

// What the chain takes as it is: every sample of magnitude below
// ENGINE_INPUT_LIMIT. Below it everything the chain keeps or passes on stays
// finite: the upsampler's words and outputs within 1.8 times the input, the
// clipper's difference within 2 * 10 * that, where its reciprocal still works
// (up to 1.6e38), and the clipper's output at most 20 whatever comes in, so
// the downsampler's words stay small. (Squares of such differences, and the
// antiderivative's unselected half, may overflow; a comparison or a select
// drops them.) NaN, the infinities and anything larger would turn the
// resamplers' recursions non-finite for good; they count as silence instead.
// The test is on the bits of |x|, which order like the values (NaN above
// infinity).
static const uint32_t engine_input_limit_bits = 0x71800000u; // ENGINE_INPUT_LIMIT's bits
static_assert(ENGINE_INPUT_LIMIT == 0x1p100f, "engine_input_limit_bits is 2^100");
// One pass over the block with no early exit: an OR of "too large" over
// every sample, which the compiler vectorises. Eight accumulators, two
// vectors of four, so that the ORs do not wait on each other.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
static inline uint32_t engine_sample_over(const float* p) {
    int32_t b;
    memcpy(&b, p, sizeof b);
    // all ones for a sample too large: the compare's own mask
    return 0u - static_cast<uint32_t>((b & 0x7FFFFFFF) >= static_cast<int32_t>(engine_input_limit_bits));
}
static inline bool engine_sample_usable(float x) { return engine_sample_over(&x) == 0; }
static bool engine_input_usable(const float* in, uint64_t n) {
    uint32_t over[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) over[k] |= engine_sample_over(in + i + k);
    for (; i < n; ++i) over[0] |= engine_sample_over(in + i);
    return (over[0] | over[1] | over[2] | over[3] | over[4] | over[5] | over[6] | over[7]) == 0;
}

#if defined(SV_F32X4)
#define ENGINE_FUSED 1

// Each host sample is one chain_up (two outputs) and one chain_down (two
// inputs), and chain_up_clip's four lanes are two host samples: all of it is
// written for two oversampled samples per host sample.
static_assert(ENGINE_OVERSAMPLING == 2, "the fused path is written for oversampling by 2");

// The loops stay in registers only when every helper is expanded into them:
// a call would spill the chain's state (the vector registers are
// caller-saved) and put memory round trips into its recursions.
#if defined(__GNUC__)
#define ENGINE_INLINE inline __attribute__((always_inline))
#define ENGINE_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define ENGINE_INLINE __forceinline
#define ENGINE_NOINLINE __declspec(noinline)
#else
#define ENGINE_INLINE inline
#define ENGINE_NOINLINE
#endif

namespace {
namespace fused_base {
#include "engine/engine_fused.h"
} // namespace fused_base
} // namespace

// The same code once more for x86-64 processors with AVX-512 (F and VL): its
// 32 vector registers hold the whole loop, where SSE2's 16 spill the chain
// to the stack on every pair. The instructions stay 128 bits wide and are
// the same IEEE operations (no fused multiply-add), so the bits are the same.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(ENGINE_NO_AVX512)
#define ENGINE_FUSED_AVX512 1
#include <cpuid.h>
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
#endif
// Where a lane move takes two SSE2 instructions and valignd does it in one
// (the upsampler's shift, the clipper's previous lanes), this copy uses
// valignd.
#define ENGINE_FUSED_EVEX 1
namespace {
namespace fused_avx512 {
#include "engine/engine_fused.h"
} // namespace fused_avx512
} // namespace
#undef ENGINE_FUSED_EVEX
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#endif

uint8_t engine_isa_available(void) {
#if defined(ENGINE_FUSED_AVX512)
    // The processor has AVX-512 F and VL, and the system saves their
    // registers across thread switches (XCR0: SSE, AVX, opmask and both
    // halves of the upper ZMM state).
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) // OSXSAVE
        return ENGINE_ISA_BASE;
    unsigned xcr0, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0 & 0xE6u) != 0xE6u)
        return ENGINE_ISA_BASE;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return ENGINE_ISA_BASE;
    if ((b & (1u << 16)) && (b & (1u << 31)))
        return ENGINE_ISA_AVX512;
#endif
    return ENGINE_ISA_BASE;
}

uint8_t engine_set_isa(Engine* e, uint8_t isa) {
    e->isa = isa == ENGINE_ISA_AVX512 && engine_isa_available() == ENGINE_ISA_AVX512
                 ? ENGINE_ISA_AVX512
                 : ENGINE_ISA_BASE;
    return e->isa;
}

// The states the fused path is written for (see engine_process_chunked).
static bool engine_fused_takes(const Engine* e) {
    return e->srcDown.state.phase == 0 && e->srcUp.coeffs.ratio == ENGINE_OVERSAMPLING &&
           e->srcDown.coeffs.ratio == -ENGINE_OVERSAMPLING;
}

// Bit-identical to engine_process_chunked: the stages are fused per host
// sample, which only changes the order of independent operations. Input and
// output may be the same buffer: each sample is read before it is written.
static void engine_run(Engine* e, const float* in, float* out, uint64_t n) {
    if (!engine_fused_takes(e)) {
        engine_process_chunked(e, in, out, n);
        return;
    }
#if defined(ENGINE_FUSED_AVX512)
    if (e->isa == ENGINE_ISA_AVX512) {
        fused_avx512::process(e, in, out, n);
        return;
    }
#endif
#if defined(ENGINE_FUSED)
    fused_base::process(e, in, out, n);
#else
    engine_process_chunked(e, in, out, n);
#endif
}

// A block with a sample that the chain cannot take (see engine_input_usable)
// runs piece by piece from a copy in which each such sample is 0. Splitting
// a block does not change the output, so every sample comes out as it would
// with a 0 in place of each bad one.
static const uint64_t engine_mend_piece = 16 * ENGINE_CHUNK; // 1 KiB of stack a channel
static void engine_mend(const float* in, float* clean, uint64_t m) {
    for (uint64_t k = 0; k < m; ++k)
        clean[k] = engine_sample_usable(in[k]) ? in[k] : 0.0f;
}

static void engine_run_mended(Engine* e, const float* in, float* out, uint64_t n) {
    float clean[engine_mend_piece];
    for (uint64_t done = 0; done < n;) {
        const uint64_t rest = n - done;
        const uint64_t m = rest < engine_mend_piece ? rest : engine_mend_piece;
        engine_mend(in + done, clean, m);
        engine_run(e, clean, out + done, m);
        done += m;
    }
}

void engine_process(Engine* e, const float* const* x, float* const* y, uint64_t n) {
    const float* in = x[0];
    float* out = y[0];
    if (n == 0) return;
    // The scan stays in the baseline's 128-bit registers with either code:
    // the AVX-512 copy's would be 512 bits wide, which some processors pay
    // for with a lower clock for the whole thread.
    if (engine_input_usable(in, n))
        engine_run(e, in, out, n);
    else
        engine_run_mended(e, in, out, n);
}

#if defined(ENGINE_FUSED)
// Two channels run together where both take the fused path with the same
// code, filter words and clipper settings (as two engines set up and given
// values alike always do); otherwise one after the other, which gives the
// same bits.
static bool engine_same_filter(const sv_src_int_coeffs& a, const sv_src_int_coeffs& b) {
    return a.ratio == b.ratio && sv_fastmath_bits(a.b0) == sv_fastmath_bits(b.b0) &&
           sv_fastmath_bits(a.ma1) == sv_fastmath_bits(b.ma1) && sv_fastmath_bits(a.ma2) == sv_fastmath_bits(b.ma2) &&
           sv_fastmath_bits(a.ma3) == sv_fastmath_bits(b.ma3) && sv_fastmath_bits(a.ma4) == sv_fastmath_bits(b.ma4);
}
// What the fused clipper reads: values, targets, smoothing and compensation.
static bool engine_same_clipper(const sv_hardclip_coeffs& a, const sv_hardclip_coeffs& b) {
    const float fa[] = {a.smooth.feedback, a.smooth.thresh_sq, a.bias_smoother.value, a.gain_smoother.value,
                        a.bias_dc, a.gain_inv, a.bias, a.gain};
    const float fb[] = {b.smooth.feedback, b.smooth.thresh_sq, b.bias_smoother.value, b.gain_smoother.value,
                        b.bias_dc, b.gain_inv, b.bias, b.gain};
    bool same = a.gain_compensation == b.gain_compensation;
    for (unsigned k = 0; k < sizeof fa / sizeof fa[0]; ++k)
        same = same && sv_fastmath_bits(fa[k]) == sv_fastmath_bits(fb[k]);
    return same;
}
static bool engine_pairable(const Engine* a, const Engine* b) {
    return engine_fused_takes(a) && engine_fused_takes(b) && a->isa == b->isa &&
           engine_same_clipper(a->clipCoeffs, b->clipCoeffs) &&
           engine_same_filter(a->srcUp.coeffs, b->srcUp.coeffs) &&
           engine_same_filter(a->srcDown.coeffs, b->srcDown.coeffs);
}
#endif

static void engine_run2(Engine* a, Engine* b, const float* in_a, const float* in_b, float* out_a,
                        float* out_b, uint64_t n) {
#if defined(ENGINE_FUSED)
    if (engine_pairable(a, b)) {
#if defined(ENGINE_FUSED_AVX512)
        if (a->isa == ENGINE_ISA_AVX512) {
            fused_avx512::process2(a, b, in_a, in_b, out_a, out_b, n);
            return;
        }
#endif
        fused_base::process2(a, b, in_a, in_b, out_a, out_b, n);
        return;
    }
#endif
    engine_run(a, in_a, out_a, n);
    engine_run(b, in_b, out_b, n);
}

// As engine_run_mended, piece by piece, each channel from a mended copy only
// if it has a bad sample: a channel without one runs from its own input.
static void engine_run2_mended(Engine* a, Engine* b, const float* in_a, const float* in_b,
                               float* out_a, float* out_b, uint64_t n, bool usable_a, bool usable_b) {
    float clean_a[engine_mend_piece], clean_b[engine_mend_piece];
    for (uint64_t done = 0; done < n;) {
        const uint64_t rest = n - done;
        const uint64_t m = rest < engine_mend_piece ? rest : engine_mend_piece;
        const float* xa = in_a + done;
        const float* xb = in_b + done;
        if (!usable_a) engine_mend(xa, clean_a, m), xa = clean_a;
        if (!usable_b) engine_mend(xb, clean_b, m), xb = clean_b;
        engine_run2(a, b, xa, xb, out_a + done, out_b + done, m);
        done += m;
    }
}

void engine_process2(Engine* a, Engine* b, const float* const* x, float* const* y, uint64_t n) {
    if (n == 0) return;
    if (a == b) {
        // one record for both: the channels one after the other
        engine_process(a, x, y, n);
        engine_process(a, x + 1, y + 1, n);
        return;
    }
    const bool usable_a = engine_input_usable(x[0], n), usable_b = engine_input_usable(x[1], n);
    if (usable_a && usable_b)
        engine_run2(a, b, x[0], x[1], y[0], y[1], n);
    else
        engine_run2_mended(a, b, x[0], x[1], y[0], y[1], n, usable_a, usable_b);
}
