#include "engine/engine.h"

#include <string.h>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

void engine_init(Engine* e) {
    // Start from a fully defined record: the owner's memory may hold anything.
    memset(e, 0, sizeof *e);
    sv_hardclip_init(&e->clipCoeffs);
    sv_hardclip_set_gain_compensation(&e->clipCoeffs, true);
    sv_src_int_init(&e->srcUp.coeffs, ENGINE_OVERSAMPLING);
    sv_src_int_init(&e->srcDown.coeffs, -ENGINE_OVERSAMPLING);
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
    if (index == 0)
        sv_hardclip_set_gain(&e->clipCoeffs, value);
    else if (index == 1)
        sv_hardclip_set_bias(&e->clipCoeffs, value);
}

namespace {

// The chain as three stages per chunk of 16 through buf: on targets without
// SSE2, and if the downsampler is not at phase 0 (engine_reset and whole
// chunks never leave it elsewhere).
void process_chunked(Engine* e, const float* in, float* out, uint64_t n) {
    for (uint64_t done = 0; done < n;) {
        const uint64_t rest = n - done;
        const uint64_t m = rest < ENGINE_CHUNK ? rest : ENGINE_CHUNK;
        sv_src_int_process(&e->srcUp.coeffs, &e->srcUp.state, in + done, e->buf, m);
        sv_hardclip_process(&e->clipCoeffs, &e->clipState, e->buf, e->buf, 2 * m);
        sv_src_int_process(&e->srcDown.coeffs, &e->srcDown.state, e->buf, out + done, 2 * m);
        done += m;
    }
}

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ENGINE_FUSED 1

// One single-precision value in the low lane of an SSE register. Every
// operator is one scalar SSE instruction (addss, subss, mulss), so each step is
// rounded on its own exactly as the plain float code would be; the point is
// that selections become masks instead of branches, and nothing moves through
// the integer registers.
struct F {
    __m128 v;
};
inline F operator+(F a, F b) { return {_mm_add_ss(a.v, b.v)}; }
inline F operator-(F a, F b) { return {_mm_sub_ss(a.v, b.v)}; }
inline F operator*(F a, F b) { return {_mm_mul_ss(a.v, b.v)}; }
inline F f_set(float x) { return {_mm_set_ss(x)}; }
inline float f_get(F a) { return _mm_cvtss_f32(a.v); }
// a < b ? t : f, and a > b ? t : f; a NaN comparison picks f
inline F f_select_lt(F a, F b, F t, F f) {
    const __m128 m = _mm_cmplt_ss(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(m, t.v), _mm_andnot_ps(m, f.v))};
}
inline F f_select_gt(F a, F b, F t, F f) { return f_select_lt(b, a, t, f); }
// maxss/minss return the second operand on ties and NaNs, as sv_fastmath does
inline F f_max(F a, F b) { return {_mm_max_ss(a.v, b.v)}; }
inline F f_min(F a, F b) { return {_mm_min_ss(a.v, b.v)}; }
inline F f_abs(F a) { return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))}; }
// sv_fastmath_reciprocal: wrapping integer seed, two Newton-Raphson steps
inline F f_reciprocal(F x) {
    F r = {_mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x7EF0E840), _mm_castps_si128(x.v)))};
    for (int k = 0; k < 2; ++k) {
        const F s = r + r;
        F t = x * r;
        t = t * r;
        r = s - t;
    }
    return r;
}

// The whole chain's memory and constants in locals, so that every recursion
// stays in registers for the length of a call; loaded and stored once.
struct Chain {
    // upsampler (transposed direct form II) and downsampler (direct form II)
    F ub0, uma1, uma2, uma3, uma4, uz1, uz2, uz3, uz4;
    F db0, dma1, dma2, dma3, dma4, dz1, dz2, dz3, dz4;
    // clipper memory, smoothed values and what follows from them
    F x_prev, ad_prev, bias_s, gain_s, bias_dc, gain_inv;
    // smoothing constants and targets (constant within a call)
    F feedback, thresh_sq, bias, gain;
};

inline void chain_load(const Engine* e, Chain* c) {
    const sv_src_int_coeffs& up = e->srcUp.coeffs;
    const sv_src_int_coeffs& dn = e->srcDown.coeffs;
    const sv_hardclip_coeffs& k = e->clipCoeffs;
    c->ub0 = f_set(up.b0), c->uma1 = f_set(up.ma1), c->uma2 = f_set(up.ma2);
    c->uma3 = f_set(up.ma3), c->uma4 = f_set(up.ma4);
    c->uz1 = f_set(e->srcUp.state.z1), c->uz2 = f_set(e->srcUp.state.z2);
    c->uz3 = f_set(e->srcUp.state.z3), c->uz4 = f_set(e->srcUp.state.z4);
    c->db0 = f_set(dn.b0), c->dma1 = f_set(dn.ma1), c->dma2 = f_set(dn.ma2);
    c->dma3 = f_set(dn.ma3), c->dma4 = f_set(dn.ma4);
    c->dz1 = f_set(e->srcDown.state.z1), c->dz2 = f_set(e->srcDown.state.z2);
    c->dz3 = f_set(e->srcDown.state.z3), c->dz4 = f_set(e->srcDown.state.z4);
    c->x_prev = f_set(e->clipState.x_prev), c->ad_prev = f_set(e->clipState.ad_prev);
    c->bias_s = f_set(k.bias_smoother.value), c->gain_s = f_set(k.gain_smoother.value);
    c->bias_dc = f_set(k.bias_dc), c->gain_inv = f_set(k.gain_inv);
    c->feedback = f_set(k.smooth.feedback), c->thresh_sq = f_set(k.smooth.thresh_sq);
    c->bias = f_set(k.bias), c->gain = f_set(k.gain);
}

inline void chain_store(const Chain* c, Engine* e) {
    e->srcUp.state.z1 = f_get(c->uz1), e->srcUp.state.z2 = f_get(c->uz2);
    e->srcUp.state.z3 = f_get(c->uz3), e->srcUp.state.z4 = f_get(c->uz4);
    e->srcDown.state.z1 = f_get(c->dz1), e->srcDown.state.z2 = f_get(c->dz2);
    e->srcDown.state.z3 = f_get(c->dz3), e->srcDown.state.z4 = f_get(c->dz4);
    e->clipState.x_prev = f_get(c->x_prev), e->clipState.ad_prev = f_get(c->ad_prev);
    e->clipCoeffs.bias_smoother.value = f_get(c->bias_s);
    e->clipCoeffs.gain_smoother.value = f_get(c->gain_s);
    e->clipCoeffs.bias_dc = f_get(c->bias_dc), e->clipCoeffs.gain_inv = f_get(c->gain_inv);
}

inline bool chain_settled(const Chain* c) {
    return f_get(c->bias_s) == f_get(c->bias) && f_get(c->gain_s) == f_get(c->gain);
}

// sv_hardclip_update on the locals: a step only for a value that has not
// reached its target (NaN counts as not reached). The branches here change
// once per glide and are predicted; the snap stays a branch so that the
// smoothing recursion is not lengthened by a select.
inline void chain_update(Chain* c, F rel_thresh_sq) {
    if (!(f_get(c->bias_s) == f_get(c->bias))) {
        F y = (c->bias_s - c->bias) * c->feedback + c->bias;
        const F d = y - c->bias;
        if (f_get(d * d) <= f_get(c->thresh_sq)) y = c->bias;
        c->bias_s = y;
        c->bias_dc = f_min(f_max(y, f_set(-1.0f)), f_set(1.0f));
    }
    if (!(f_get(c->gain_s) == f_get(c->gain))) {
        F y = (c->gain_s - c->gain) * c->feedback + c->gain;
        const F d = y - c->gain;
        if (f_get(d * d) <= f_get(rel_thresh_sq)) y = c->gain;
        c->gain_s = y;
        c->gain_inv = f_reciprocal(y);
    }
}

// sv_hardclip_tick on the locals, without data-dependent branches: both the
// midpoint clip and the antiderivative quotient are formed and one is picked,
// which gives the same bits as computing only the one taken.
template <bool kCompensate>
inline F chain_tick(Chain* c, F u) {
    const F half = f_set(0.5f), one = f_set(1.0f);
    const F x = c->gain_s * u + c->bias_s;
    const F ax = f_abs(x);
    const F a = f_select_gt(ax, one, ax - half, (ax * half) * ax);
    const F d = x - c->x_prev;
    const F mid = f_min(f_max((x + c->x_prev) * half, f_set(-1.0f)), one);
    const F quot = f_reciprocal(d) * (a - c->ad_prev);
    const F y = f_select_lt(d * d, f_set(SV_HARDCLIP_DIFF_SQ_MIN), mid, quot);
    c->x_prev = x;
    c->ad_prev = a;
    F out = y - c->bias_dc;
    if (kCompensate) out = out * c->gain_inv;
    return out;
}

// One host sample through the whole chain: one upsampler input gives two
// oversampled samples, each smoothed (when gliding) and clipped, and both feed
// the downsampler, which puts out on the first (phase 0) and skips the second.
template <bool kGlide, bool kCompensate>
inline F chain_sample(Chain* c, F u, F rel_thresh_sq) {
    const F four = f_set(4.0f), six = f_set(6.0f);
    // upsampler, ratio 2: the input's group, then the zero-input response
    const F v = (u * f_set(2.0f)) * c->ub0;
    const F y1 = v + c->uz1;
    const F t1 = c->uz2 + (c->uma1 * y1 + four * v);
    const F t2 = c->uz3 + (c->uma2 * y1 + six * v);
    const F t3 = c->uz4 + (c->uma3 * y1 + four * v);
    const F t4 = c->uma4 * y1 + v;
    const F y2 = t1;
    c->uz1 = t2 + c->uma1 * y2;
    c->uz2 = t3 + c->uma2 * y2;
    c->uz3 = t4 + c->uma3 * y2;
    c->uz4 = c->uma4 * y2;

    if (kGlide) chain_update(c, rel_thresh_sq);
    const F c1 = chain_tick<kCompensate>(c, y1);
    if (kGlide) chain_update(c, rel_thresh_sq);
    const F c2 = chain_tick<kCompensate>(c, y2);

    // downsampler, ratio -2
    const F z1 = c->dz1, z2 = c->dz2, z3 = c->dz3, z4 = c->dz4;
    const F w1 = (((c->dma1 * z1 + c1) + c->dma2 * z2) + c->dma3 * z3) + c->dma4 * z4;
    const F out = c->db0 * (((z4 + w1) + four * (z1 + z3)) + six * z2);
    const F w2 = (((c->dma1 * w1 + c2) + c->dma2 * z1) + c->dma3 * z2) + c->dma4 * z3;
    c->dz1 = w2;
    c->dz2 = w1;
    c->dz3 = z1;
    c->dz4 = z2;
    return out;
}

template <bool kCompensate>
void process_fused(Engine* e, const float* in, float* out, uint64_t n) {
    Chain c;
    chain_load(e, &c);
    // The relative sticky bound (thresh^2 * gain) * gain; the target is
    // constant within a call.
    const F rel_thresh_sq = (c.thresh_sq * c.gain) * c.gain;
    uint64_t i = 0;
    // Glide until both smoothed values sit on their targets; from then on no
    // step can change them for the rest of the call.
    while (i < n && !chain_settled(&c)) {
        _mm_store_ss(out + i, chain_sample<true, kCompensate>(&c, {_mm_load_ss(in + i)}, rel_thresh_sq).v);
        ++i;
    }
    for (; i < n; ++i)
        _mm_store_ss(out + i, chain_sample<false, kCompensate>(&c, {_mm_load_ss(in + i)}, rel_thresh_sq).v);
    chain_store(&c, e);
}
#endif

} // namespace

// Bit-identical to running each chunk of 16 through the upsampler into buf,
// the clipper in place and the downsampler out: the stages are fused per host
// sample, which only changes the order of independent operations. Input and
// output may be the same buffer: each sample is read before it is written.
void engine_process(Engine* e, const float* const* x, float* const* y, uint64_t n) {
    const float* in = x[0];
    float* out = y[0];
    if (n == 0) return;
    if (e->srcDown.state.phase != 0 || e->srcUp.coeffs.ratio != ENGINE_OVERSAMPLING ||
        e->srcDown.coeffs.ratio != -ENGINE_OVERSAMPLING) {
        process_chunked(e, in, out, n);
        return;
    }
#if ENGINE_FUSED
    if (e->clipCoeffs.gain_compensation)
        process_fused<true>(e, in, out, n);
    else
        process_fused<false>(e, in, out, n);
#else
    process_chunked(e, in, out, n);
#endif
}
