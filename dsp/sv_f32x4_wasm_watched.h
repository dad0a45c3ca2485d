// WebAssembly only: the vector layer's arithmetic without the software
// flush-to-zero, plus a watch that proves afterwards that the flush would
// have changed nothing. Included inside a namespace of its own, after
// dsp/sv_f32x4.h; its functions hide the exact ones of the same name there,
// so code compiled in that namespace runs plain SIMD128 arithmetic.
//
// Why the proof holds: the watch records every product and every value
// entering the vectors (set, setr, load, the reciprocal's seed) that is not
// zero and below 2^-100 in magnitude. If it records none, every value the
// code makes is either zero or a multiple of 2^-123 (a float of magnitude
// at least 2^-100 is one, sums and differences of such multiples stay
// multiples, max, min, selects and lane moves only move them), hence zero
// or at least 2^-123: no operand is ever subnormal and no result is tiny,
// so the flushed arithmetic gives the same bits. A product that underflowed
// to zero is the signed zero the flush would give. Where the watch has seen
// something, the caller runs the piece again with the exact layer.
//
// A watch is a running unsigned minimum of bits(v) << 1, less 2 (the sign
// shifted out, a zero wrapped round to the largest value). Each is a chain
// of one operation per value watched, beside the arithmetic's own; three of
// them (four-lane products, lane-0 products, values entering) keep each
// chain shorter than the recursions they watch.
#pragma once

#if defined(SV_F32X4_WASM)

struct sv_f32x4_watches {
    v128_t lanes, lo, entering;
};
static sv_f32x4_watches sv_f32x4_watch = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};

static inline void sv_f32x4_watch_reset(void) {
    sv_f32x4_watch.lanes = sv_f32x4_watch.lo = sv_f32x4_watch.entering = wasm_i32x4_splat(-1);
}
// true where a value below 2^-100 in magnitude (and not zero) went by since
// the reset: (2^-100's bits) << 1, less 2
static inline bool sv_f32x4_watch_saw_small(void) {
    const v128_t least = wasm_u32x4_min(wasm_u32x4_min(sv_f32x4_watch.lanes, sv_f32x4_watch.lo), sv_f32x4_watch.entering);
    return wasm_v128_any_true(wasm_u32x4_lt(least, wasm_i32x4_splat(2 * 0x0D800000 - 2)));
}
static inline sv_f32x4 sv_f32x4_watched(v128_t* watch, sv_f32x4 v) {
    *watch = wasm_u32x4_min(*watch, wasm_i32x4_sub(wasm_i32x4_shl(v, 1), wasm_i32x4_splat(2)));
    return v;
}
static inline sv_f32x4 sv_f32x4_entering(sv_f32x4 v) { return sv_f32x4_watched(&sv_f32x4_watch.entering, v); }

// ---- construction: what enters is watched, except constants that are zero
// or at least 2^-100 in magnitude (decided at compile time)
static inline bool sv_f32x4_watch_needless(float x) {
    return __builtin_constant_p(x) && (x == 0.0f || x >= 0x1p-100f || x <= -0x1p-100f);
}
static inline sv_f32x4 sv_f32x4_set1(float x) {
    const sv_f32x4 v = wasm_f32x4_splat(x);
    return sv_f32x4_watch_needless(x) ? v : sv_f32x4_entering(v);
}
static inline sv_f32x4 sv_f32x4_setr(float a, float b, float c, float d) {
    const sv_f32x4 v = wasm_f32x4_make(a, b, c, d);
    const bool needless = sv_f32x4_watch_needless(a) && sv_f32x4_watch_needless(b) &&
                          sv_f32x4_watch_needless(c) && sv_f32x4_watch_needless(d);
    return needless ? v : sv_f32x4_entering(v);
}
static inline sv_f32x4 sv_f32x4_set_lo(float x) { return sv_f32x4_set1(x); }
// Not watched one by one: the caller passes each sample through
// sv_f32x4_watch_samples first (in one vector pass over a block).
static inline sv_f32x4 sv_f32x4_load_lo(const float* p) { return wasm_v128_load32_splat(p); }
static inline sv_f32x4 sv_f32x4_sub_bits_from(uint32_t k, sv_f32x4 x) {
    return sv_f32x4_entering(wasm_i32x4_sub(wasm_i32x4_splat((int32_t)k), x));
}
// Copies n samples from `from` to `to`, watching each.
static inline void sv_f32x4_watch_samples(float* to, const float* from, uint64_t n) {
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const sv_f32x4 v = wasm_v128_load(from + i);
        wasm_v128_store(to + i, sv_f32x4_entering(v));
    }
    for (; i < n; ++i) {
        const sv_f32x4 v = wasm_v128_load32_splat(from + i);
        wasm_v128_store32_lane(to + i, sv_f32x4_entering(v), 0);
    }
}

// ---- arithmetic: sums plain, products watched
// A factor known at compile time to be an integer of magnitude 1 to 2^24 in
// every lane keeps a multiple of 2^-123 a multiple of it, no smaller (below
// 2^-99 the product is exact), so such a product needs no watch.
static inline bool sv_f32x4_watch_integer(float c) {
    return __builtin_constant_p(c) && (c >= 1.0f || c <= -1.0f) && c <= 0x1p24f && c >= -0x1p24f &&
           c == (float)(int32_t)c;
}
static inline bool sv_f32x4_watch_integer_lanes(sv_f32x4 v) {
    return sv_f32x4_watch_integer(wasm_f32x4_extract_lane(v, 0)) && sv_f32x4_watch_integer(wasm_f32x4_extract_lane(v, 1)) &&
           sv_f32x4_watch_integer(wasm_f32x4_extract_lane(v, 2)) && sv_f32x4_watch_integer(wasm_f32x4_extract_lane(v, 3));
}
static inline sv_f32x4 sv_f32x4_product(v128_t* watch, sv_f32x4 a, sv_f32x4 b) {
    const sv_f32x4 r = wasm_f32x4_mul(a, b);
    return sv_f32x4_watch_integer_lanes(a) || sv_f32x4_watch_integer_lanes(b) ? r : sv_f32x4_watched(watch, r);
}
static inline sv_f32x4 sv_f32x4_add(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_add(a, b); }
static inline sv_f32x4 sv_f32x4_sub(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_sub(a, b); }
static inline sv_f32x4 sv_f32x4_mul(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_product(&sv_f32x4_watch.lanes, a, b); }
static inline sv_f32x4 sv_f32x4_add_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_add(a, b); }
static inline sv_f32x4 sv_f32x4_sub_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_sub(a, b); }
static inline sv_f32x4 sv_f32x4_mul_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_product(&sv_f32x4_watch.lo, a, b); }

#endif
