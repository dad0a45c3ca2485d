// Hard clipper with first-order antiderivative antialiasing: each output is the
// mean of clip(x) over the line from the previous to the current input. Gain
// and bias are applied before the clip and glide through one-pole smoothers;
// the clipped bias is removed from the output, optionally divided by the gain.
#pragma once

#include <stdint.h>

#include "dsp/sv_fastmath.h"
#include "dsp/sv_smoother.h"

struct sv_hardclip_coeffs {
    sv_smoother_coeffs smooth;       // shared by bias and gain
    sv_smoother_state bias_smoother;
    sv_smoother_state gain_smoother;
    float bias_dc;                   // clip(smoothed bias, -1, 1), subtracted from outputs
    float gain_inv;                  // reciprocal(smoothed gain)
    float bias;                      // bias target
    float gain;                      // gain target (linear factor)
    bool gain_compensation;          // multiply outputs by gain_inv
};

struct sv_hardclip_state {
    float x_prev;  // previous clip input (after gain and bias)
    float ad_prev; // A(x_prev)
};

// Squared input step below which the quotient is replaced by the midpoint clip
// (1e-6 in single precision), so the reciprocal never sees a tiny difference.
#define SV_HARDCLIP_DIFF_SQ_MIN 1.0e-6f

// The antiderivative's knee and its factor one half (also the midpoint's),
// shared with the four-lane form in engine/engine_fused.h.
#define SV_HARDCLIP_KNEE 1.0f
#define SV_HARDCLIP_HALF 0.5f
// The clipper's input x = gain * u + bias, and the midpoint's argument
// (x + x_prev) * 0.5, shared with the four-lane form in the same way.
#define SV_HARDCLIP_DRIVE(gain, u, bias) ((gain) * (u) + (bias))
#define SV_HARDCLIP_MIDPOINT(x, x_prev) (((x) + (x_prev)) * SV_HARDCLIP_HALF)

// Antiderivative of clip(x, -1, 1): A(x) = |x| > 1 ? |x| - 0.5 : (|x| * 0.5) * |x|
static inline float sv_hardclip_antiderivative(float x) {
    float ax = sv_fastmath_abs(x);
    float outer = ax - SV_HARDCLIP_HALF;
    float inner = (ax * SV_HARDCLIP_HALF) * ax;
    return ax > SV_HARDCLIP_KNEE ? outer : inner;
}

// Compensation starts off: a bare clipper keeps the gain; owners that want the
// level kept switch it on.
static inline void sv_hardclip_init(sv_hardclip_coeffs* c) {
    sv_smoother_set_tau(&c->smooth, 0.005f);
    sv_smoother_set_sticky_thresh(&c->smooth, 0.001f);
    c->bias = 0.0f;
    c->gain = 1.0f;
    c->gain_compensation = false;
}

static inline void sv_hardclip_set_sample_rate(sv_hardclip_coeffs* c, float rate) {
    sv_smoother_set_sample_rate(&c->smooth, rate);
}

// New smoother coefficients; the smoothed values jump to their targets.
static inline void sv_hardclip_reset_coeffs(sv_hardclip_coeffs* c) {
    sv_smoother_reset_coeffs(&c->smooth);
    sv_smoother_reset_state(&c->bias_smoother, c->bias);
    sv_smoother_reset_state(&c->gain_smoother, c->gain);
    c->bias_dc = sv_fastmath_clip(c->bias_smoother.value, -1.0f, 1.0f);
    c->gain_inv = sv_fastmath_reciprocal(c->gain_smoother.value);
}

// x_prev = gain * x0 + bias, ad_prev = A(x_prev)
static inline void sv_hardclip_reset_state(const sv_hardclip_coeffs* c, sv_hardclip_state* s,
                                           float x0) {
    float x = SV_HARDCLIP_DRIVE(c->gain_smoother.value, x0, c->bias_smoother.value);
    s->x_prev = x;
    s->ad_prev = sv_hardclip_antiderivative(x);
}

static inline void sv_hardclip_set_bias(sv_hardclip_coeffs* c, float value) {
    c->bias = value;
}

static inline void sv_hardclip_set_gain(sv_hardclip_coeffs* c, float value) {
    c->gain = value;
}

static inline void sv_hardclip_set_gain_compensation(sv_hardclip_coeffs* c, bool value) {
    c->gain_compensation = value;
}

// One smoothing step for whichever of bias and gain has not reached its target
// (a NaN on either side counts as not reached).
static inline void sv_hardclip_update(sv_hardclip_coeffs* c) {
    if (!(c->bias_smoother.value == c->bias)) {
        float b = sv_smoother_process_abs(&c->smooth, &c->bias_smoother, c->bias);
        c->bias_dc = sv_fastmath_clip(b, -1.0f, 1.0f);
    }
    if (!(c->gain_smoother.value == c->gain)) {
        float g = sv_smoother_process_rel(&c->smooth, &c->gain_smoother, c->gain);
        c->gain_inv = sv_fastmath_reciprocal(g);
    }
}

// x = g*u + b; y = d*d < 1e-6 ? clip((x + x_prev)*0.5) : recip(d)*(A(x) - ad_prev), d = x - x_prev;
// out = (y - bias_dc) [* gain_inv]
static inline float sv_hardclip_tick(const sv_hardclip_coeffs* c, sv_hardclip_state* s, float u) {
    float x = SV_HARDCLIP_DRIVE(c->gain_smoother.value, u, c->bias_smoother.value);
    float a = sv_hardclip_antiderivative(x);
    float d = x - s->x_prev;
    float y;
    if (d * d < SV_HARDCLIP_DIFF_SQ_MIN)
        y = sv_fastmath_clip(SV_HARDCLIP_MIDPOINT(x, s->x_prev), -1.0f, 1.0f);
    else
        y = sv_fastmath_reciprocal(d) * (a - s->ad_prev);
    s->x_prev = x;
    s->ad_prev = a;
    float out = y - c->bias_dc;
    if (c->gain_compensation)
        out = out * c->gain_inv;
    return out;
}

// in and out may be the same array: each sample is read before it is written.
static inline void sv_hardclip_process(sv_hardclip_coeffs* c, sv_hardclip_state* s,
                                       const float* in, float* out, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        sv_hardclip_update(c);
        out[i] = sv_hardclip_tick(c, s, in[i]);
    }
}
