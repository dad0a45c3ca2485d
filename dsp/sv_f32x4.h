// Four single-precision lanes in one register, SSE2 on x86, NEON on aarch64
// and SIMD128 on WebAssembly, for code that runs the scalar DSP modules'
// arithmetic several samples (or several stages) at a time. Every arithmetic
// function is one IEEE operation per lane, rounded on its own exactly as the
// scalar float code rounds it, so a lane gives the scalar code's bits;
// nothing here is approximate and the build forbids contraction into fused
// multiply-add. (WebAssembly adds the flush-to-zero the others get from the
// processor; see its section.)
//
// Functions ending in _lo work on lane 0 only: their other lanes are
// unspecified (SSE keeps the first operand's, NEON and WebAssembly compute
// them all), so a caller reads lane 0 alone out of them. Masks are all-ones
// or all-zero per lane; a comparison involving a NaN is false.
//
// SV_F32X4 is defined where one of the implementations exists, and
// SV_F32X4_EXT_SINGLE where sv_f32x4_ext1 and sv_f32x4_ext3 are one
// instruction each (NEON's ext, a WebAssembly shuffle; SSE2 needs two).
#pragma once

#include <stdint.h>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define SV_F32X4 1
#define SV_F32X4_SSE2 1
#include <emmintrin.h>
typedef __m128 sv_f32x4;
typedef __m128 sv_f32x4_mask;
#elif defined(__aarch64__) || defined(_M_ARM64)
#define SV_F32X4 1
#define SV_F32X4_NEON 1
#define SV_F32X4_EXT_SINGLE 1
#include <arm_neon.h>
typedef float32x4_t sv_f32x4;
typedef uint32x4_t sv_f32x4_mask;
#elif defined(__wasm_simd128__)
#define SV_F32X4 1
#define SV_F32X4_WASM 1
#define SV_F32X4_EXT_SINGLE 1
#include <wasm_simd128.h>
typedef v128_t sv_f32x4;
typedef v128_t sv_f32x4_mask;
#endif

#if defined(SV_F32X4_SSE2)

// ---- construction, lanes in and out
static inline sv_f32x4 sv_f32x4_set1(float x) { return _mm_set1_ps(x); }
static inline sv_f32x4 sv_f32x4_setr(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
static inline sv_f32x4 sv_f32x4_set_lo(float x) { return _mm_set_ss(x); }
static inline float sv_f32x4_get_lo(sv_f32x4 a) { return _mm_cvtss_f32(a); }
static inline sv_f32x4 sv_f32x4_load_lo(const float* p) { return _mm_load_ss(p); }
static inline void sv_f32x4_store_lo(float* p, sv_f32x4 a) { _mm_store_ss(p, a); }
static inline void sv_f32x4_storeu(float* p, sv_f32x4 a) { _mm_storeu_ps(p, a); }

// ---- arithmetic
static inline sv_f32x4 sv_f32x4_add(sv_f32x4 a, sv_f32x4 b) { return _mm_add_ps(a, b); }
static inline sv_f32x4 sv_f32x4_sub(sv_f32x4 a, sv_f32x4 b) { return _mm_sub_ps(a, b); }
static inline sv_f32x4 sv_f32x4_mul(sv_f32x4 a, sv_f32x4 b) { return _mm_mul_ps(a, b); }
static inline sv_f32x4 sv_f32x4_add_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_add_ss(a, b); }
static inline sv_f32x4 sv_f32x4_sub_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_sub_ss(a, b); }
static inline sv_f32x4 sv_f32x4_mul_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_mul_ss(a, b); }
// a > b ? a : b and a < b ? a : b: ties and NaNs give b, as sv_fastmath_max
// and sv_fastmath_min do (maxps/minps are defined exactly so)
static inline sv_f32x4 sv_f32x4_max(sv_f32x4 a, sv_f32x4 b) { return _mm_max_ps(a, b); }
static inline sv_f32x4 sv_f32x4_min(sv_f32x4 a, sv_f32x4 b) { return _mm_min_ps(a, b); }
static inline sv_f32x4 sv_f32x4_max_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_max_ss(a, b); }
static inline sv_f32x4 sv_f32x4_min_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_min_ss(a, b); }
// the sign bits cleared (-0 -> +0, NaN stays NaN), as sv_fastmath_abs
static inline sv_f32x4 sv_f32x4_abs(sv_f32x4 a) {
    return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}
// float bits(k - bits(x)) per lane, the integer subtraction wrapping: the
// seed of sv_fastmath_reciprocal's iteration
static inline sv_f32x4 sv_f32x4_sub_bits_from(uint32_t k, sv_f32x4 x) {
    return _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32((int32_t)k), _mm_castps_si128(x)));
}

// ---- comparisons and masks
static inline sv_f32x4_mask sv_f32x4_lt(sv_f32x4 a, sv_f32x4 b) { return _mm_cmplt_ps(a, b); }
static inline sv_f32x4_mask sv_f32x4_le(sv_f32x4 a, sv_f32x4 b) { return _mm_cmple_ps(a, b); }
static inline sv_f32x4_mask sv_f32x4_lt_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_cmplt_ss(a, b); }
// m ? t : f per lane
static inline sv_f32x4 sv_f32x4_select(sv_f32x4_mask m, sv_f32x4 t, sv_f32x4 f) {
    return _mm_or_ps(_mm_and_ps(m, t), _mm_andnot_ps(m, f));
}
static inline sv_f32x4_mask sv_f32x4_mask_or(sv_f32x4_mask a, sv_f32x4_mask b) { return _mm_or_ps(a, b); }
// (0, m0, m1, m2) and (0, 0, m0, m1): each lane sees the lanes below it
static inline sv_f32x4_mask sv_f32x4_mask_up1(sv_f32x4_mask m) {
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(m), 4));
}
static inline sv_f32x4_mask sv_f32x4_mask_up2(sv_f32x4_mask m) {
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(m), 8));
}
static inline bool sv_f32x4_mask_any(sv_f32x4_mask m) { return _mm_movemask_ps(m) != 0; }

// ---- lane moves
// (a0, a0, a0, a0)
static inline sv_f32x4 sv_f32x4_splat_lo(sv_f32x4 a) { return _mm_shuffle_ps(a, a, 0); }
// lane k of a in lane 0
static inline sv_f32x4 sv_f32x4_lane1_lo(sv_f32x4 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1)); }
static inline sv_f32x4 sv_f32x4_lane2_lo(sv_f32x4 a) { return _mm_movehl_ps(a, a); }
static inline sv_f32x4 sv_f32x4_lane3_lo(sv_f32x4 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)); }
// (a0, b0, c0, d0)
static inline sv_f32x4 sv_f32x4_pack_lo(sv_f32x4 a, sv_f32x4 b, sv_f32x4 c, sv_f32x4 d) {
    return _mm_movelh_ps(_mm_unpacklo_ps(a, b), _mm_unpacklo_ps(c, d));
}
// (b0, a1, a2, a3)
static inline sv_f32x4 sv_f32x4_move_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_move_ss(a, b); }
// (a3, a0, a1, a2) and (a1, a2, a3, a0)
static inline sv_f32x4 sv_f32x4_rotate_up(sv_f32x4 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 1, 0, 3)); }
static inline sv_f32x4 sv_f32x4_rotate_down(sv_f32x4 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 3, 2, 1)); }
// (a1, a2, a3, b0) and (a3, b0, b1, b2): two instructions here
static inline sv_f32x4 sv_f32x4_ext1(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_rotate_down(_mm_move_ss(a, b)); }
static inline sv_f32x4 sv_f32x4_ext3(sv_f32x4 a, sv_f32x4 b) {
    const sv_f32x4 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)); // a3, a3, b0, b0
    return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
}
// (a0, b0, a1, b1) and (a2, b2, a3, b3): two vectors' lanes interleaved
static inline sv_f32x4 sv_f32x4_zip_lo(sv_f32x4 a, sv_f32x4 b) { return _mm_unpacklo_ps(a, b); }
static inline sv_f32x4 sv_f32x4_zip_hi(sv_f32x4 a, sv_f32x4 b) { return _mm_unpackhi_ps(a, b); }
// (a2, a3, a0, a1)
static inline sv_f32x4 sv_f32x4_swap_halves(sv_f32x4 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)); }
// lanes 0 and 1, or lanes 2 and 3, to p[0] and p[1]
static inline void sv_f32x4_store_lo2(float* p, sv_f32x4 a) { _mm_storel_pi((__m64*)p, a); }
static inline void sv_f32x4_store_hi2(float* p, sv_f32x4 a) { _mm_storeh_pi((__m64*)p, a); }

#elif defined(SV_F32X4_NEON)

// NEON has no lane-0-only arithmetic; the _lo forms run on all four lanes,
// which costs the same. Its fmax/fmin propagate NaNs and order -0 below +0,
// so max and min are a comparison and a select instead.

// ---- construction, lanes in and out
static inline sv_f32x4 sv_f32x4_set1(float x) { return vdupq_n_f32(x); }
static inline sv_f32x4 sv_f32x4_setr(float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    return vld1q_f32(v);
}
static inline sv_f32x4 sv_f32x4_set_lo(float x) { return vdupq_n_f32(x); }
static inline float sv_f32x4_get_lo(sv_f32x4 a) { return vgetq_lane_f32(a, 0); }
static inline sv_f32x4 sv_f32x4_load_lo(const float* p) { return vld1q_dup_f32(p); }
static inline void sv_f32x4_store_lo(float* p, sv_f32x4 a) { vst1q_lane_f32(p, a, 0); }
static inline void sv_f32x4_storeu(float* p, sv_f32x4 a) { vst1q_f32(p, a); }

// ---- arithmetic
static inline sv_f32x4 sv_f32x4_add(sv_f32x4 a, sv_f32x4 b) { return vaddq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_sub(sv_f32x4 a, sv_f32x4 b) { return vsubq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_mul(sv_f32x4 a, sv_f32x4 b) { return vmulq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_add_lo(sv_f32x4 a, sv_f32x4 b) { return vaddq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_sub_lo(sv_f32x4 a, sv_f32x4 b) { return vsubq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_mul_lo(sv_f32x4 a, sv_f32x4 b) { return vmulq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_max(sv_f32x4 a, sv_f32x4 b) { return vbslq_f32(vcgtq_f32(a, b), a, b); }
static inline sv_f32x4 sv_f32x4_min(sv_f32x4 a, sv_f32x4 b) { return vbslq_f32(vcltq_f32(a, b), a, b); }
static inline sv_f32x4 sv_f32x4_max_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_max(a, b); }
static inline sv_f32x4 sv_f32x4_min_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_min(a, b); }
// a bitwise and, like the scalar code: no floating-point instruction that a
// flush-to-zero mode could touch
static inline sv_f32x4 sv_f32x4_abs(sv_f32x4 a) {
    return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(a), vdupq_n_u32(0x7FFFFFFFu)));
}
static inline sv_f32x4 sv_f32x4_sub_bits_from(uint32_t k, sv_f32x4 x) {
    return vreinterpretq_f32_u32(vsubq_u32(vdupq_n_u32(k), vreinterpretq_u32_f32(x)));
}

// ---- comparisons and masks
static inline sv_f32x4_mask sv_f32x4_lt(sv_f32x4 a, sv_f32x4 b) { return vcltq_f32(a, b); }
static inline sv_f32x4_mask sv_f32x4_le(sv_f32x4 a, sv_f32x4 b) { return vcleq_f32(a, b); }
static inline sv_f32x4_mask sv_f32x4_lt_lo(sv_f32x4 a, sv_f32x4 b) { return vcltq_f32(a, b); }
static inline sv_f32x4 sv_f32x4_select(sv_f32x4_mask m, sv_f32x4 t, sv_f32x4 f) { return vbslq_f32(m, t, f); }
static inline sv_f32x4_mask sv_f32x4_mask_or(sv_f32x4_mask a, sv_f32x4_mask b) { return vorrq_u32(a, b); }
static inline sv_f32x4_mask sv_f32x4_mask_up1(sv_f32x4_mask m) { return vextq_u32(vdupq_n_u32(0), m, 3); }
static inline sv_f32x4_mask sv_f32x4_mask_up2(sv_f32x4_mask m) { return vextq_u32(vdupq_n_u32(0), m, 2); }
static inline bool sv_f32x4_mask_any(sv_f32x4_mask m) { return vmaxvq_u32(m) != 0; }

// ---- lane moves
static inline sv_f32x4 sv_f32x4_splat_lo(sv_f32x4 a) { return vdupq_laneq_f32(a, 0); }
static inline sv_f32x4 sv_f32x4_lane1_lo(sv_f32x4 a) { return vdupq_laneq_f32(a, 1); }
static inline sv_f32x4 sv_f32x4_lane2_lo(sv_f32x4 a) { return vdupq_laneq_f32(a, 2); }
static inline sv_f32x4 sv_f32x4_lane3_lo(sv_f32x4 a) { return vdupq_laneq_f32(a, 3); }
static inline sv_f32x4 sv_f32x4_pack_lo(sv_f32x4 a, sv_f32x4 b, sv_f32x4 c, sv_f32x4 d) {
    const float32x4_t ab = vzip1q_f32(a, b), cd = vzip1q_f32(c, d); // (a0, b0, ..), (c0, d0, ..)
    return vreinterpretq_f32_f64(vzip1q_f64(vreinterpretq_f64_f32(ab), vreinterpretq_f64_f32(cd)));
}
static inline sv_f32x4 sv_f32x4_move_lo(sv_f32x4 a, sv_f32x4 b) { return vcopyq_laneq_f32(a, 0, b, 0); }
static inline sv_f32x4 sv_f32x4_rotate_up(sv_f32x4 a) { return vextq_f32(a, a, 3); }
static inline sv_f32x4 sv_f32x4_rotate_down(sv_f32x4 a) { return vextq_f32(a, a, 1); }
// (a1, a2, a3, b0) and (a3, b0, b1, b2): one instruction each here
static inline sv_f32x4 sv_f32x4_ext1(sv_f32x4 a, sv_f32x4 b) { return vextq_f32(a, b, 1); }
static inline sv_f32x4 sv_f32x4_ext3(sv_f32x4 a, sv_f32x4 b) { return vextq_f32(a, b, 3); }
static inline sv_f32x4 sv_f32x4_zip_lo(sv_f32x4 a, sv_f32x4 b) { return vzip1q_f32(a, b); }
static inline sv_f32x4 sv_f32x4_zip_hi(sv_f32x4 a, sv_f32x4 b) { return vzip2q_f32(a, b); }
static inline sv_f32x4 sv_f32x4_swap_halves(sv_f32x4 a) { return vextq_f32(a, a, 2); }
static inline void sv_f32x4_store_lo2(float* p, sv_f32x4 a) { vst1_f32(p, vget_low_f32(a)); }
static inline void sv_f32x4_store_hi2(float* p, sv_f32x4 a) { vst1_f32(p, vget_high_f32(a)); }

#elif defined(SV_F32X4_WASM)

// WebAssembly's f32x4 keeps subnormals, where the plug-in runs its engine
// with flush-to-zero and denormals-are-zero as on x86: a subnormal operand
// reads as a zero of its sign, and a result that is tiny after rounding (to
// 24 bits with an unbounded exponent) becomes a zero of its sign. Both are
// done here in software, with the bits the hardware gives:
//  - every value enters the vectors flushed (set, setr, load, the
//    reciprocal's integer seed) and every sum, difference and product is
//    flushed as it is made, so no operation ever sees a subnormal operand;
//    what only moves bits (lanes, selects, abs) keeps values flushed, and
//    max, min and the comparisons need nothing more;
//  - a sum or difference of such values is a multiple of 2^-149, so when it
//    rounds to below 2^-126 it is tiny either way, and else it is not;
//  - a product may round up to 2^-126 from below, where x86 still calls it
//    tiny, so it is judged on (a 2^24) b: the same product 2^24 times larger,
//    rounded to 24 bits in the normal range, tiny exactly when below 2^-102
//    (where a 2^24 overflows, b is flushed and the product far from tiny).
// The three arithmetic steps and the flush of values entering are functions
// of their own: expanded at every use they made the engine's module twice the
// size (121 KB against 60 KB) for about twice the speed. max and min are wasm's pseudo-maximum and
// -minimum with the operands swapped, which gives b for ties and NaNs as
// maxps and minps do. The _lo forms run on all four lanes, as on NEON.

// r with its lanes below 2^-126 in magnitude made zeros of their sign
static inline sv_f32x4 sv_f32x4_wasm_flush(sv_f32x4 r) {
    const v128_t tiny = wasm_f32x4_lt(wasm_f32x4_abs(r), wasm_f32x4_splat(0x1p-126f));
    return wasm_v128_andnot(r, wasm_u32x4_shr(tiny, 1));
}
__attribute__((noinline)) static sv_f32x4 sv_f32x4_wasm_add(sv_f32x4 a, sv_f32x4 b) {
    return sv_f32x4_wasm_flush(wasm_f32x4_add(a, b));
}
__attribute__((noinline)) static sv_f32x4 sv_f32x4_wasm_sub(sv_f32x4 a, sv_f32x4 b) {
    return sv_f32x4_wasm_flush(wasm_f32x4_sub(a, b));
}
__attribute__((noinline)) static sv_f32x4 sv_f32x4_wasm_mul(sv_f32x4 a, sv_f32x4 b) {
    const sv_f32x4 r = wasm_f32x4_mul(a, b);
    const sv_f32x4 r24 = wasm_f32x4_mul(wasm_f32x4_mul(a, wasm_f32x4_splat(0x1p24f)), b);
    const v128_t tiny = wasm_f32x4_lt(wasm_f32x4_abs(r24), wasm_f32x4_splat(0x1p-102f));
    return wasm_v128_andnot(r, wasm_u32x4_shr(tiny, 1));
}

// A value entering from memory or a scalar, flushed: out of line as well
// (the engine's loads and stores of its state are many), except for the
// constants, whose flush folds away.
__attribute__((noinline)) static sv_f32x4 sv_f32x4_wasm_enter(sv_f32x4 v) { return sv_f32x4_wasm_flush(v); }

// ---- construction, lanes in and out
static inline sv_f32x4 sv_f32x4_set1(float x) {
    const sv_f32x4 v = wasm_f32x4_splat(x);
    return __builtin_constant_p(x) ? sv_f32x4_wasm_flush(v) : sv_f32x4_wasm_enter(v);
}
static inline sv_f32x4 sv_f32x4_setr(float a, float b, float c, float d) {
    const sv_f32x4 v = wasm_f32x4_make(a, b, c, d);
    const bool constant = __builtin_constant_p(a) && __builtin_constant_p(b) && __builtin_constant_p(c) &&
                          __builtin_constant_p(d);
    return constant ? sv_f32x4_wasm_flush(v) : sv_f32x4_wasm_enter(v);
}
static inline sv_f32x4 sv_f32x4_set_lo(float x) { return sv_f32x4_set1(x); }
static inline float sv_f32x4_get_lo(sv_f32x4 a) { return wasm_f32x4_extract_lane(a, 0); }
static inline sv_f32x4 sv_f32x4_load_lo(const float* p) { return sv_f32x4_wasm_enter(wasm_v128_load32_splat(p)); }
static inline void sv_f32x4_store_lo(float* p, sv_f32x4 a) { wasm_v128_store32_lane(p, a, 0); }
static inline void sv_f32x4_storeu(float* p, sv_f32x4 a) { wasm_v128_store(p, a); }

// ---- arithmetic
static inline sv_f32x4 sv_f32x4_add(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_wasm_add(a, b); }
static inline sv_f32x4 sv_f32x4_sub(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_wasm_sub(a, b); }
static inline sv_f32x4 sv_f32x4_mul(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_wasm_mul(a, b); }
static inline sv_f32x4 sv_f32x4_add_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_add(a, b); }
static inline sv_f32x4 sv_f32x4_sub_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_sub(a, b); }
static inline sv_f32x4 sv_f32x4_mul_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_mul(a, b); }
static inline sv_f32x4 sv_f32x4_max(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_pmax(b, a); }
static inline sv_f32x4 sv_f32x4_min(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_pmin(b, a); }
static inline sv_f32x4 sv_f32x4_max_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_max(a, b); }
static inline sv_f32x4 sv_f32x4_min_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_min(a, b); }
// wasm's abs clears the sign bit and nothing else, like a bitwise and
static inline sv_f32x4 sv_f32x4_abs(sv_f32x4 a) { return wasm_f32x4_abs(a); }
// the seed is only ever an operand, so it is flushed here as the hardware
// would read it
static inline sv_f32x4 sv_f32x4_sub_bits_from(uint32_t k, sv_f32x4 x) {
    return sv_f32x4_wasm_flush(wasm_i32x4_sub(wasm_i32x4_splat((int32_t)k), x));
}

// ---- comparisons and masks
static inline sv_f32x4_mask sv_f32x4_lt(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_lt(a, b); }
static inline sv_f32x4_mask sv_f32x4_le(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_le(a, b); }
static inline sv_f32x4_mask sv_f32x4_lt_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_lt(a, b); }
static inline sv_f32x4 sv_f32x4_select(sv_f32x4_mask m, sv_f32x4 t, sv_f32x4 f) { return wasm_v128_bitselect(t, f, m); }
static inline sv_f32x4_mask sv_f32x4_mask_or(sv_f32x4_mask a, sv_f32x4_mask b) { return wasm_v128_or(a, b); }
static inline sv_f32x4_mask sv_f32x4_mask_up1(sv_f32x4_mask m) {
    return wasm_i32x4_shuffle(wasm_i32x4_splat(0), m, 0, 4, 5, 6);
}
static inline sv_f32x4_mask sv_f32x4_mask_up2(sv_f32x4_mask m) {
    return wasm_i32x4_shuffle(wasm_i32x4_splat(0), m, 0, 1, 4, 5);
}
static inline bool sv_f32x4_mask_any(sv_f32x4_mask m) { return wasm_v128_any_true(m); }

// ---- lane moves
static inline sv_f32x4 sv_f32x4_splat_lo(sv_f32x4 a) { return wasm_f32x4_splat(wasm_f32x4_extract_lane(a, 0)); }
static inline sv_f32x4 sv_f32x4_lane1_lo(sv_f32x4 a) { return wasm_f32x4_splat(wasm_f32x4_extract_lane(a, 1)); }
static inline sv_f32x4 sv_f32x4_lane2_lo(sv_f32x4 a) { return wasm_f32x4_splat(wasm_f32x4_extract_lane(a, 2)); }
static inline sv_f32x4 sv_f32x4_lane3_lo(sv_f32x4 a) { return wasm_f32x4_splat(wasm_f32x4_extract_lane(a, 3)); }
static inline sv_f32x4 sv_f32x4_pack_lo(sv_f32x4 a, sv_f32x4 b, sv_f32x4 c, sv_f32x4 d) {
    return wasm_i32x4_shuffle(wasm_i32x4_shuffle(a, b, 0, 4, 0, 4), wasm_i32x4_shuffle(c, d, 0, 4, 0, 4), 0, 1, 4, 5);
}
static inline sv_f32x4 sv_f32x4_move_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_i32x4_shuffle(a, b, 4, 1, 2, 3); }
static inline sv_f32x4 sv_f32x4_rotate_up(sv_f32x4 a) { return wasm_i32x4_shuffle(a, a, 3, 0, 1, 2); }
static inline sv_f32x4 sv_f32x4_rotate_down(sv_f32x4 a) { return wasm_i32x4_shuffle(a, a, 1, 2, 3, 0); }
static inline sv_f32x4 sv_f32x4_ext1(sv_f32x4 a, sv_f32x4 b) { return wasm_i32x4_shuffle(a, b, 1, 2, 3, 4); }
static inline sv_f32x4 sv_f32x4_ext3(sv_f32x4 a, sv_f32x4 b) { return wasm_i32x4_shuffle(a, b, 3, 4, 5, 6); }
static inline sv_f32x4 sv_f32x4_zip_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
static inline sv_f32x4 sv_f32x4_zip_hi(sv_f32x4 a, sv_f32x4 b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
static inline sv_f32x4 sv_f32x4_swap_halves(sv_f32x4 a) { return wasm_i32x4_shuffle(a, a, 2, 3, 0, 1); }
static inline void sv_f32x4_store_lo2(float* p, sv_f32x4 a) { wasm_v128_store64_lane(p, a, 0); }
static inline void sv_f32x4_store_hi2(float* p, sv_f32x4 a) { wasm_v128_store64_lane(p, a, 1); }

#endif
