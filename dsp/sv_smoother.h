// One-pole smoother that glides a control value to its target and then snaps
// onto it exactly, so that the owner can see it has settled and skip the work.
// Coefficients and state are separate records so one coefficient record can
// drive several smoothed values.
#pragma once

#include "dsp/sv_fastmath.h"

struct sv_smoother_coeffs {
    float rate_over_2pi; // smoothing rate in Hz times 1/(2 pi)
    float feedback;      // weight of the previous value; 0 = no smoothing
    float thresh_sq;     // thresh * thresh
    float cutoff;        // low-pass cutoff in Hz
    float thresh;        // sticky threshold
};

struct sv_smoother_state {
    float value;
};

// Single-precision 1/(2 pi), 0x3E22F983.
#define SV_SMOOTHER_INV_2PI 0.15915494f

static inline void sv_smoother_set_tau(sv_smoother_coeffs* c, float tau) {
    c->cutoff = SV_SMOOTHER_INV_2PI * sv_fastmath_reciprocal(tau);
}

static inline void sv_smoother_set_sticky_thresh(sv_smoother_coeffs* c, float thresh) {
    c->thresh = thresh;
}

static inline void sv_smoother_set_sample_rate(sv_smoother_coeffs* c, float rate) {
    c->rate_over_2pi = rate * SV_SMOOTHER_INV_2PI;
}

// feedback = rate/(2 pi) * recip(cutoff + rate/(2 pi)) = 1/(1 + 2 pi cutoff / rate);
// cutoffs above 1e9/(2 pi) Hz mean no smoothing at all (a NaN cutoff does not).
static inline void sv_smoother_reset_coeffs(sv_smoother_coeffs* c) {
    if (c->cutoff > sv_fastmath_from_bits(0x4D17C830u)) // 159154944.0
        c->feedback = 0.0f;
    else
        c->feedback = c->rate_over_2pi * sv_fastmath_reciprocal(c->cutoff + c->rate_over_2pi);
    c->thresh_sq = c->thresh * c->thresh;
}

// The state alone: the smoothed value jumps to `value` (no coefficient is
// involved, so none is passed).
static inline void sv_smoother_reset_state(sv_smoother_state* s, float value) { s->value = value; }

// The recursion's step before the sticky test, y = (v - x) * feedback + x,
// and the relative test's bound (thresh^2 * x) * x, for a float here and for
// the engine's four-lane values alike. Macros, not functions: the engine
// expands them inside code compiled for another instruction set, where a
// shared function could not be inlined.
#define SV_SMOOTHER_GLIDE(v, x, feedback) (((v) - (x)) * (feedback) + (x))
#define SV_SMOOTHER_REL_BOUND(thresh_sq, x) (((thresh_sq) * (x)) * (x))

// y = (v - x) * feedback + x; snap y = x when (y - x)^2 <= thresh^2
static inline float sv_smoother_process_abs(const sv_smoother_coeffs* c, sv_smoother_state* s,
                                            float x) {
    float y = SV_SMOOTHER_GLIDE(s->value, x, c->feedback);
    float d = y - x;
    if (d * d <= c->thresh_sq)
        y = x;
    s->value = y;
    return y;
}

// y = (v - x) * feedback + x; snap y = x when (y - x)^2 <= (thresh^2 * x) * x
static inline float sv_smoother_process_rel(const sv_smoother_coeffs* c, sv_smoother_state* s,
                                            float x) {
    float y = SV_SMOOTHER_GLIDE(s->value, x, c->feedback);
    float d = y - x;
    if (d * d <= SV_SMOOTHER_REL_BOUND(c->thresh_sq, x))
        y = x;
    s->value = y;
    return y;
}
