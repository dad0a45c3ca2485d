// Scalar single-precision helpers for per-sample code: a division-free
// reciprocal, absolute value, minimum, maximum and clip. Pure functions, no
// tables, meant to be expanded inline. Every operation is one rounded float
// operation in the order written; the build forbids contraction into FMA.
#pragma once

#include <stdint.h>
#include <string.h>

static inline uint32_t sv_fastmath_bits(float x) {
    uint32_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

static inline float sv_fastmath_from_bits(uint32_t u) {
    float x;
    memcpy(&x, &u, sizeof x);
    return x;
}

// 1/x without a division. A float's bits are about 2^23 (log2 x + 127), so
// subtracting them from 0x7F000000 negates the exponent: a seed within +12.5%
// of 1/x. The offset down to 0x7EF0E840 moves the seed's error r0 x - 1 to
// between -5.9% and +3.8%. Each Newton step r (2 - x r) turns an error e into
// -e^2, so two leave -e^4: for every positive normal x below 2^125 (beyond it
// the seed is no longer a normal float) r x - 1 lies between -1.22e-5 and
// +8.1e-8 (float rounding), the same in every octave. Odd in x; 1/+0 = +inf.
// The four-lane form (engine/engine_fused.h) seeds from the same word.
#define SV_FASTMATH_RECIPROCAL_SEED 0x7EF0E840u
static inline float sv_fastmath_reciprocal(float x) {
    float r = sv_fastmath_from_bits(SV_FASTMATH_RECIPROCAL_SEED - sv_fastmath_bits(x));
    float s = r + r;
    float t = x * r;
    t = t * r;
    r = s - t;
    s = r + r;
    t = x * r;
    t = t * r;
    r = s - t;
    return r;
}

// -0 -> +0, a NaN stays a NaN
static inline float sv_fastmath_abs(float x) {
    return sv_fastmath_from_bits(sv_fastmath_bits(x) & 0x7FFFFFFFu);
}

// ties and NaNs give b
static inline float sv_fastmath_max(float a, float b) {
    return a > b ? a : b;
}

// ties and NaNs give b
static inline float sv_fastmath_min(float a, float b) {
    return a < b ? a : b;
}

// maximum first, so a NaN x yields lo
static inline float sv_fastmath_clip(float x, float lo, float hi) {
    return sv_fastmath_min(sv_fastmath_max(x, lo), hi);
}
