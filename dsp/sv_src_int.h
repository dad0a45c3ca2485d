// Integer-ratio resampler: upsampling by ratio > 0 or downsampling by -ratio,
// both through the same fourth-order low-pass b0 (1 + z^-1)^4 / (1 - ma1 z^-1
// - ma2 z^-2 - ma3 z^-3 - ma4 z^-4). Works on sample counts only.
#pragma once

#include <math.h>
#include <stdint.h>

#include "dsp/sv_fastmath.h"

// The numerator's taps, (1 + z^-1)^4 = 1 + 4 z^-1 + 6 z^-2 + 4 z^-3 + z^-4,
// shared with the four-lane form in engine/engine_fused.h.
#define SV_SRC_INT_TAP1 4.0f
#define SV_SRC_INT_TAP2 6.0f

struct sv_src_int_coeffs {
    int32_t ratio; // > 0: upsampling factor; < 0: downsampling by -ratio
    float b0;      // numerator gain
    float ma1;     // denominator coefficients, negated
    float ma2;
    float ma3;
    float ma4;
};

struct sv_src_int_state {
    int32_t phase; // downsampling: inputs still to skip before the next output
    float z1;      // up: transposed direct form II words; down: last recursive values,
    float z2;      //     z1 the most recent
    float z3;
    float z4;
};

// Fourth-order Butterworth low-pass by the bilinear transform with its -3 dB
// point at 1/(2 magnitude) of the sample rate (the lower rate's Nyquist
// frequency), designed in double and rounded; b0 then follows from the float
// words so that the DC gain is exactly unity. For magnitude 2 this lands
// within a few parts in a million of the stored words. magnitude >= 2.
static inline void sv_src_int_design_bilinear(uint32_t magnitude, sv_src_int_coeffs* c) {
    const double pi = 3.14159265358979323846;
    const double k = tan(pi / (2.0 * (double)magnitude)); // prewarped cutoff
    // Two biquads 1 + p1 z^-1 + p2 z^-2 with 1/Q = 2 cos(pi/8) and 2 cos(3 pi/8).
    double p[2][2];
    for (int i = 0; i < 2; ++i) {
        const double inv_q = 2.0 * cos(pi * (double)(2 * i + 1) / 8.0);
        const double a0 = 1.0 + k * inv_q + k * k;
        p[i][0] = (2.0 * k * k - 2.0) / a0;
        p[i][1] = (1.0 - k * inv_q + k * k) / a0;
    }
    const double a1 = p[0][0] + p[1][0];
    const double a2 = p[0][1] + p[1][1] + p[0][0] * p[1][0];
    const double a3 = p[0][0] * p[1][1] + p[0][1] * p[1][0];
    const double a4 = p[0][1] * p[1][1];
    c->ma1 = (float)-a1;
    c->ma2 = (float)-a2;
    c->ma3 = (float)-a3;
    c->ma4 = (float)-a4;
    c->b0 = ((((1.0f - c->ma1) - c->ma2) - c->ma3) - c->ma4) * 0.0625f;
}

// Filter words for a resampling factor:
//  - 2: stored as bit patterns, not computed. The exact design for this cutoff
//    has a1 = a3 = 0: the tiny ma1 and ma3, and the last bits of the other
//    words, are what evaluating the design in floating point left, so they
//    depend on the math library that did it. Stored words make every build's
//    output the same bit for bit. The macOS module keeps the words its own
//    math library's evaluation gave (ma1, ma3 and ma4 differ in the last
//    bits), so its output differs from the other builds' by rounding only.
//    For both sets 16 b0 = (((1 - ma1) - ma2) - ma3) - ma4 exactly in float:
//    unity gain at DC.
//  - 3 and up: the bilinear Butterworth design above;
//  - 0 and 1: no rate change, and a Butterworth at the Nyquist frequency would
//    put all four poles on z = -1 (unstable in this form), so they get the
//    (1 + z^-1)^4 / 16 binomial FIR instead: finite, stable, unity DC gain.
static inline void sv_src_int_design(uint32_t magnitude, sv_src_int_coeffs* c) {
    if (magnitude == 2u) {
#if defined(__APPLE__)
        c->b0 = sv_fastmath_from_bits(0x3DC078D6u);
        c->ma1 = sv_fastmath_from_bits(0x36A4A7A3u);
        c->ma2 = sv_fastmath_from_bits(0xBEF8D8C4u);
        c->ma3 = sv_fastmath_from_bits(0x358A571Cu);
        c->ma4 = sv_fastmath_from_bits(0xBC90B5C6u);
#else
        c->b0 = sv_fastmath_from_bits(0x3DC078D6u);  // 0.0939804763
        c->ma1 = sv_fastmath_from_bits(0x36A4A7B5u); // 4.90710454e-6
        c->ma2 = sv_fastmath_from_bits(0xBEF8D8C4u); // -0.48602879
        c->ma3 = sv_fastmath_from_bits(0x358A5722u); // 1.03071602e-6
        c->ma4 = sv_fastmath_from_bits(0xBC90B5C4u); // -0.0176647976
#endif
    } else if (magnitude < 2u) {
        c->b0 = 0.0625f;
        c->ma1 = 0.0f;
        c->ma2 = 0.0f;
        c->ma3 = 0.0f;
        c->ma4 = 0.0f;
    } else {
        sv_src_int_design_bilinear(magnitude, c);
    }
}

// Stores the ratio and its filter words; touches no state.
static inline void sv_src_int_init(sv_src_int_coeffs* c, int32_t ratio) {
    c->ratio = ratio;
    // Magnitude in unsigned arithmetic: -INT32_MIN does not fit an int32_t.
    const uint32_t magnitude = ratio < 0 ? 0u - (uint32_t)ratio : (uint32_t)ratio;
    sv_src_int_design(magnitude, c);
}

// Settled state for an input x0 (the engine resets for silence, x0 = 0).
// down: phase = 0, z1..z4 = x0 / ((((1 - ma1) - ma2) - ma3) - ma4), the
//       recursion's steady state for a constant x0, whose output is x0
// up:   z4 = (ma4 + b0) x0; z3 = (ma3 + 4 b0) x0 + z4; z2 = (ma2 + 6 b0) x0 + z3;
//       z1 = (ma1 + 4 b0) x0 + z2, the transposed form's steady state when fed
//       b0 x0 at every sample (ratio 1); phase is left alone
static inline void sv_src_int_reset_state(const sv_src_int_coeffs* c, sv_src_int_state* s,
                                          float x0) {
    if (c->ratio < 0) {
        const float w = x0 / ((((1.0f - c->ma1) - c->ma2) - c->ma3) - c->ma4);
        s->phase = 0;
        s->z1 = w;
        s->z2 = w;
        s->z3 = w;
        s->z4 = w;
    } else {
        s->z4 = (c->ma4 + c->b0) * x0;
        s->z3 = (c->ma3 + SV_SRC_INT_TAP1 * c->b0) * x0 + s->z4;
        s->z2 = (c->ma2 + SV_SRC_INT_TAP2 * c->b0) * x0 + s->z3;
        s->z1 = (c->ma1 + SV_SRC_INT_TAP1 * c->b0) * x0 + s->z2;
    }
}

// Upsampling writes n * ratio samples, downsampling one per input met at phase
// 0; ratio 0 writes nothing and leaves the state as it is. n = 0 changes
// nothing. x and y must not overlap.
//
// up, per input x with v = (x * ratio) * b0:
//   y = v + z1; z1 = z2 + (ma1 y + 4 v); z2 = z3 + (ma2 y + 6 v); z3 = z4 + (ma3 y + 4 v); z4 = ma4 y + v
//   then ratio - 1 times: y = z1; z1 = z2 + ma1 y; z2 = z3 + ma2 y; z3 = z4 + ma3 y; z4 = ma4 y
// down, per input x:
//   w = (((ma1 z1 + x) + ma2 z2) + ma3 z3) + ma4 z4
//   at phase 0: y = b0 (((z4 + w) + 4 (z1 + z3)) + 6 z2), phase = R - 1; else phase -= 1
//   z4 = z3; z3 = z2; z2 = z1; z1 = w
static inline void sv_src_int_process(const sv_src_int_coeffs* c, sv_src_int_state* s,
                                      const float* x, float* y, uint64_t n) {
    const float b0 = c->b0, ma1 = c->ma1, ma2 = c->ma2, ma3 = c->ma3, ma4 = c->ma4;
    float z1 = s->z1, z2 = s->z2, z3 = s->z3, z4 = s->z4;
    if (c->ratio > 0) {
        const int32_t ratio = c->ratio;
        const float fratio = (float)ratio;
        for (uint64_t i = 0; i < n; ++i) {
            const float v = (x[i] * fratio) * b0;
            float out = v + z1;
            *y++ = out;
            float n1 = z2 + (ma1 * out + SV_SRC_INT_TAP1 * v);
            float n2 = z3 + (ma2 * out + SV_SRC_INT_TAP2 * v);
            float n3 = z4 + (ma3 * out + SV_SRC_INT_TAP1 * v);
            float n4 = ma4 * out + v;
            z1 = n1;
            z2 = n2;
            z3 = n3;
            z4 = n4;
            for (int32_t k = 1; k < ratio; ++k) {
                out = z1;
                *y++ = out;
                n1 = z2 + ma1 * out;
                n2 = z3 + ma2 * out;
                n3 = z4 + ma3 * out;
                n4 = ma4 * out;
                z1 = n1;
                z2 = n2;
                z3 = n3;
                z4 = n4;
            }
        }
    } else if (c->ratio < 0) {
        const int32_t last = (int32_t)((0u - (uint32_t)c->ratio) - 1u); // R - 1
        int32_t phase = s->phase;
        for (uint64_t i = 0; i < n; ++i) {
            const float w = (((ma1 * z1 + x[i]) + ma2 * z2) + ma3 * z3) + ma4 * z4;
            if (phase == 0) {
                *y++ = b0 * (((z4 + w) + SV_SRC_INT_TAP1 * (z1 + z3)) + SV_SRC_INT_TAP2 * z2);
                phase = last;
            } else {
                phase = phase - 1;
            }
            z4 = z3;
            z3 = z2;
            z2 = z1;
            z1 = w;
        }
        s->phase = phase;
    } else {
        return;
    }
    s->z1 = z1;
    s->z2 = z2;
    s->z3 = z3;
    s->z4 = z4;
}
