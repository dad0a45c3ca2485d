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
// so the flushed arithmetic gives the same bits. (The products below that
// need no watch keep every value a multiple of 2^-124 at worst, which is
// as good: the bound that matters is 2^-126.) A product that underflowed
// to zero is the signed zero the flush would give. Where the watch has seen
// something, the caller runs the piece again with the exact layer.
//
// A watch is a running unsigned minimum of a key of each value watched. Each
// is a chain of one operation per value watched, beside the arithmetic's
// own; three of them (four-lane products, lane-0 products, values entering)
// keep each chain shorter than the recursions they watch. A recursion's
// words may be watched instead of their products by constant factors
// (sv_f32x4_watch_word), against a threshold of their own.
#pragma once

#if defined(SV_F32X4_WASM)

struct sv_f32x4_watches {
    v128_t lanes, lo, entering, words;
    v128_t words_least; // the watch key of the words' threshold
};
static sv_f32x4_watches sv_f32x4_watch = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {0, 0, 0, 0}};

// The watch key: bits(v) << 1, less 2 (the sign shifted out, a zero wrapped
// round to the largest value).
static inline v128_t sv_f32x4_watch_key(sv_f32x4 v) { return wasm_i32x4_sub(wasm_i32x4_shl(v, 1), wasm_i32x4_splat(2)); }

// Before a piece. `least` is the smallest magnitude (not zero) of the
// factors the watched words are multiplied by (sv_f32x4_watch_word): a
// word is watched against 2^-100 / least, rounded up to a power of two, so
// that each of its products is at least 2^-100 unless the watch sees it.
static inline void sv_f32x4_watch_reset(float least) {
    sv_f32x4_watch.lanes = sv_f32x4_watch.lo = sv_f32x4_watch.entering = sv_f32x4_watch.words = wasm_i32x4_splat(-1);
    const double m = least < 0 ? -(double)least : (double)least;
    float t = 0x1p-100f;
    while (m > 0 && (double)t * m < 0x1p-100 && t < 0x1p100f) t *= 2.0f;
    sv_f32x4_watch.words_least = sv_f32x4_watch_key(wasm_f32x4_splat(t));
}
// true where a value below 2^-100 in magnitude (and not zero), or a word
// below its threshold, went by since the reset
static inline bool sv_f32x4_watch_saw_small(void) {
    const v128_t least = wasm_u32x4_min(wasm_u32x4_min(sv_f32x4_watch.lanes, sv_f32x4_watch.lo), sv_f32x4_watch.entering);
    return wasm_v128_any_true(wasm_v128_or(wasm_u32x4_lt(least, sv_f32x4_watch_key(wasm_f32x4_splat(0x1p-100f))),
                                           wasm_u32x4_lt(sv_f32x4_watch.words, sv_f32x4_watch.words_least)));
}
static inline sv_f32x4 sv_f32x4_watched(v128_t* watch, sv_f32x4 v) {
    *watch = wasm_u32x4_min(*watch, sv_f32x4_watch_key(v));
    return v;
}
// A word of a recursion whose products by its factors are formed with
// sv_f32x4_mul_unwatched: zero or at least its threshold (a float of that
// size is a multiple of 2^-123 as well), each product then is at least
// 2^-100 (the exact product is, and rounding keeps it there).
static inline sv_f32x4 sv_f32x4_watch_word(sv_f32x4 v) { return sv_f32x4_watched(&sv_f32x4_watch.words, v); }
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
// Products that need no watch of their own: the reciprocal's Newton-Raphson products (r <- 2r - (x r) r from the
// watched seed r0 = bits(k - bits(x))), unwatched: over every significand
// x r stays within [0.94, 1.04] and each r and (x r) r at least 0.94 r0, so
// with r0 at least 2^-100 every value there is at least 2^-101, a multiple
// of 2^-124, and its sums no smaller; no product is tiny. Where r0 is below,
// the seed's watch has seen it. An x of zero or at least 2^-124 (all this
// code makes) keeps 2 r below the overflow.
//
// And two that the engine marks where it uses them: an exact halving of a
// multiple of 2^-123 is a multiple of 2^-124 and no smaller, which sums,
// clips and selects keep until a watched product (or the output) takes it;
// a product only compared with a constant of at least 2^-100 gives the same
// comparison whether a tiny result is flushed or not.
static inline sv_f32x4 sv_f32x4_mul_unwatched(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_mul(a, b); }
static inline sv_f32x4 sv_f32x4_add_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_add(a, b); }
static inline sv_f32x4 sv_f32x4_sub_lo(sv_f32x4 a, sv_f32x4 b) { return wasm_f32x4_sub(a, b); }
static inline sv_f32x4 sv_f32x4_mul_lo(sv_f32x4 a, sv_f32x4 b) { return sv_f32x4_product(&sv_f32x4_watch.lo, a, b); }

#endif
