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

// r0 = float bits(0x7EF0E840 - bits(x)); twice: r = (r + r) - (x * r) * r
static inline float sv_fastmath_reciprocal(float x) {
    float r = sv_fastmath_from_bits(0x7EF0E840u - sv_fastmath_bits(x));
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

// |x| by clearing the sign bit (-0 -> +0, NaN stays NaN)
static inline float sv_fastmath_abs(float x) {
    return sv_fastmath_from_bits(sv_fastmath_bits(x) & 0x7FFFFFFFu);
}

// a > b ? a : b; ties and NaNs give b
static inline float sv_fastmath_max(float a, float b) {
    return a > b ? a : b;
}

// a < b ? a : b; ties and NaNs give b
static inline float sv_fastmath_min(float a, float b) {
    return a < b ? a : b;
}

// min(max(x, lo), hi): a NaN x yields lo
static inline float sv_fastmath_clip(float x, float lo, float hi) {
    return sv_fastmath_min(sv_fastmath_max(x, lo), hi);
}
