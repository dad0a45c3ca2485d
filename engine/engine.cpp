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
    if (index == ENGINE_PARAM_GAIN)
        sv_hardclip_set_gain(&e->clipCoeffs, value);
    else if (index == ENGINE_PARAM_BIAS)
        sv_hardclip_set_bias(&e->clipCoeffs, value);
}

namespace {

// The chain as three stages per chunk of 16 through buf, as it is defined: on
// targets without SSE2, and for states the fused path does not take (the
// downsampler off phase 0, which engine_reset and whole chunks never leave;
// a glide before the first engine_reset).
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

// The loops stay in registers only when every helper is expanded into them:
// a call would spill the chain's state (all SSE registers are caller-saved)
// and put memory round trips into its recursions.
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

// F: one single-precision value in the low lane of an SSE register; V: four
// independent values, one per lane. Every operator is one SSE instruction
// (addss/addps, subss/subps, mulss/mulps), so each lane's step is rounded on
// its own exactly as plain float code would be. What they buy: selections
// become masks instead of branches, nothing moves through the integer
// registers, and the clipper can work on four oversampled samples at once.
struct F {
    __m128 v;
};
struct V {
    __m128 v;
};
inline F operator+(F a, F b) { return {_mm_add_ss(a.v, b.v)}; }
inline F operator-(F a, F b) { return {_mm_sub_ss(a.v, b.v)}; }
inline F operator*(F a, F b) { return {_mm_mul_ss(a.v, b.v)}; }
inline V operator+(V a, V b) { return {_mm_add_ps(a.v, b.v)}; }
inline V operator-(V a, V b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V operator*(V a, V b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F f_set(float x) { return {_mm_set_ss(x)}; }
inline float f_get(F a) { return _mm_cvtss_f32(a.v); }
template <class T> inline T t_set(float x);
template <> inline F t_set<F>(float x) { return {_mm_set_ss(x)}; }
template <> inline V t_set<V>(float x) { return {_mm_set1_ps(x)}; }
inline V v_splat(F a) { return {_mm_shuffle_ps(a.v, a.v, 0)}; }
// a < b as a mask; a NaN comparison is false
inline __m128 t_lt(F a, F b) { return _mm_cmplt_ss(a.v, b.v); }
inline __m128 t_lt(V a, V b) { return _mm_cmplt_ps(a.v, b.v); }
// a < b ? t : f, and a > b ? t : f; a NaN comparison picks f
template <class T> inline T t_select_lt(T a, T b, T t, T f) {
    const __m128 m = t_lt(a, b);
    return {_mm_or_ps(_mm_and_ps(m, t.v), _mm_andnot_ps(m, f.v))};
}
template <class T> inline T t_select_gt(T a, T b, T t, T f) { return t_select_lt(b, a, t, f); }
// maxss/maxps and minss/minps return the second operand on ties and NaNs, as
// sv_fastmath_max and sv_fastmath_min do
inline F t_max(F a, F b) { return {_mm_max_ss(a.v, b.v)}; }
inline V t_max(V a, V b) { return {_mm_max_ps(a.v, b.v)}; }
inline F t_min(F a, F b) { return {_mm_min_ss(a.v, b.v)}; }
inline V t_min(V a, V b) { return {_mm_min_ps(a.v, b.v)}; }
template <class T> inline T t_clip(T x) { return t_min(t_max(x, t_set<T>(-1.0f)), t_set<T>(1.0f)); }
template <class T> inline T t_abs(T a) {
    return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))};
}
// sv_fastmath_reciprocal: wrapping integer seed, two Newton-Raphson steps
template <class T> inline T t_reciprocal(T x) {
    T r = {_mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x7EF0E840), _mm_castps_si128(x.v)))};
    for (int k = 0; k < 2; ++k) {
        const T s = r + r;
        T t = x * r;
        t = t * r;
        r = s - t;
    }
    return r;
}

// The whole chain's memory and constants in locals, so that every recursion
// stays in registers for the length of a call; loaded and stored once. Only
// lane 0 of each F is meaningful.
struct Chain {
    // upsampler (transposed direct form II) and downsampler (direct form II)
    F ub0;
    V uma, ukv, uz; // (ma1, ma2, ma3, ma4), (4, 6, 4, 1), (z1, z2, z3, z4)
    F db0, dma1, dma2, dma3, dma4, dz1, dz2, dz3, dz4;
    // clipper memory, smoothed values and what follows from them
    F x_prev, ad_prev, bias_s, gain_s, bias_dc, gain_inv;
    // smoothing constants and targets (constant within a call)
    F feedback, thresh_sq, bias, gain, rel_thresh_sq;
};

inline void chain_load(const Engine* e, Chain* c) {
    const sv_src_int_coeffs& up = e->srcUp.coeffs;
    const sv_src_int_coeffs& dn = e->srcDown.coeffs;
    const sv_hardclip_coeffs& k = e->clipCoeffs;
    c->ub0 = f_set(up.b0);
    c->uma = {_mm_setr_ps(up.ma1, up.ma2, up.ma3, up.ma4)};
    c->ukv = {_mm_setr_ps(4.0f, 6.0f, 4.0f, 1.0f)};
    c->uz = {_mm_setr_ps(e->srcUp.state.z1, e->srcUp.state.z2, e->srcUp.state.z3,
                         e->srcUp.state.z4)};
    c->db0 = f_set(dn.b0), c->dma1 = f_set(dn.ma1), c->dma2 = f_set(dn.ma2);
    c->dma3 = f_set(dn.ma3), c->dma4 = f_set(dn.ma4);
    c->dz1 = f_set(e->srcDown.state.z1), c->dz2 = f_set(e->srcDown.state.z2);
    c->dz3 = f_set(e->srcDown.state.z3), c->dz4 = f_set(e->srcDown.state.z4);
    c->x_prev = f_set(e->clipState.x_prev), c->ad_prev = f_set(e->clipState.ad_prev);
    c->bias_s = f_set(k.bias_smoother.value), c->gain_s = f_set(k.gain_smoother.value);
    c->bias_dc = f_set(k.bias_dc), c->gain_inv = f_set(k.gain_inv);
    c->feedback = f_set(k.smooth.feedback), c->thresh_sq = f_set(k.smooth.thresh_sq);
    c->bias = f_set(k.bias), c->gain = f_set(k.gain);
    // The relative sticky bound (thresh^2 * gain) * gain: the target is
    // constant within a call, so the bound is too.
    c->rel_thresh_sq = (c->thresh_sq * c->gain) * c->gain;
}

inline void chain_store(const Chain* c, Engine* e) {
    float uz[4];
    _mm_storeu_ps(uz, c->uz.v);
    e->srcUp.state.z1 = uz[0], e->srcUp.state.z2 = uz[1];
    e->srcUp.state.z3 = uz[2], e->srcUp.state.z4 = uz[3];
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

// The two smoothing steps of sv_hardclip_update on the locals: a step only for
// a value that has not reached its target (NaN counts as not reached). The
// branches here change once per glide and are predicted; the snap stays a
// branch so that the smoothing recursion is not lengthened by a select.
inline void chain_smooth(Chain* c) {
    if (!(f_get(c->bias_s) == f_get(c->bias))) {
        F y = (c->bias_s - c->bias) * c->feedback + c->bias;
        const F d = y - c->bias;
        if (f_get(d * d) <= f_get(c->thresh_sq)) y = c->bias;
        c->bias_s = y;
    }
    if (!(f_get(c->gain_s) == f_get(c->gain))) {
        F y = (c->gain_s - c->gain) * c->feedback + c->gain;
        const F d = y - c->gain;
        if (f_get(d * d) <= f_get(c->rel_thresh_sq)) y = c->gain;
        c->gain_s = y;
    }
}

// bias_dc and gain_inv as sv_hardclip_update keeps them: recomputed from a
// smoothed value whenever it steps, so they equal clip(bias) and
// reciprocal(gain) of the current smoothed values once the engine is reset.
// A call that starts with them so can recompute them from the smoothed values
// at any point, four lanes at once, with the same bits.
inline bool chain_derived_consistent(const Chain* c) {
    return sv_fastmath_bits(f_get(c->bias_dc)) == sv_fastmath_bits(f_get(t_clip(c->bias_s))) &&
           sv_fastmath_bits(f_get(c->gain_inv)) == sv_fastmath_bits(f_get(t_reciprocal(c->gain_s)));
}

// sv_hardclip_update on the locals.
inline void chain_update(Chain* c) {
    const float bias_before = f_get(c->bias_s), gain_before = f_get(c->gain_s);
    chain_smooth(c);
    if (!(bias_before == f_get(c->bias))) c->bias_dc = t_clip(c->bias_s);
    if (!(gain_before == f_get(c->gain))) c->gain_inv = t_reciprocal(c->gain_s);
}

// A(x) = |x| > 1 ? |x| - 0.5 : (|x| * 0.5) * |x|, by select
template <class T> inline T clip_antiderivative(T x) {
    const T half = t_set<T>(0.5f);
    const T ax = t_abs(x);
    return t_select_gt(ax, t_set<T>(1.0f), ax - half, (ax * half) * ax);
}

// sv_hardclip_tick from x = gain * u + bias and a = A(x) on, without
// data-dependent branches: both the midpoint clip and the antiderivative
// quotient are formed and one is picked, which gives the same bits as
// computing only the one taken.
template <class T, bool kCompensate>
inline T clip_output(T x, T a, T x_prev, T ad_prev, T bias_dc, T gain_inv) {
    const T d = x - x_prev;
    const T mid = t_clip((x + x_prev) * t_set<T>(0.5f));
    const T quot = t_reciprocal(d) * (a - ad_prev);
    const T y = t_select_lt(d * d, t_set<T>(SV_HARDCLIP_DIFF_SQ_MIN), mid, quot);
    T out = y - bias_dc;
    if (kCompensate) out = out * gain_inv;
    return out;
}

template <bool kCompensate>
inline F chain_tick(Chain* c, F u) {
    const F x = c->gain_s * u + c->bias_s;
    const F a = clip_antiderivative(x);
    const F out = clip_output<F, kCompensate>(x, a, c->x_prev, c->ad_prev, c->bias_dc, c->gain_inv);
    c->x_prev = x;
    c->ad_prev = a;
    return out;
}

// Upsampler, ratio 2, one input: the input's group, then the zero-input
// response. The four state words live in one vector, lane k holding z(k+1):
// each update is z_k <- z_(k+1) + (ma_k y + c_k v) with (c_k) = (4, 6, 4, 1),
// or z_k <- z_(k+1) + ma_k y for the zero input, as four lanes at once. The
// word shifted in above z4 is -0, which added to anything gives it back
// unchanged (even -0), so z4's update is exactly ma4 y + v or ma4 y; and
// 1 * v is v.
inline V up_shift(V z) {
    const V t = {_mm_move_ss(z.v, _mm_set_ss(-0.0f))}; // -0, z2, z3, z4
    return {_mm_shuffle_ps(t.v, t.v, _MM_SHUFFLE(0, 3, 2, 1))};
}
inline void chain_up(Chain* c, F u, F* y1, F* y2) {
    const F v = (u * f_set(2.0f)) * c->ub0;
    const F a = v + F{c->uz.v};
    c->uz = up_shift(c->uz) + (c->uma * v_splat(a) + c->ukv * v_splat(v));
    const F b = {c->uz.v};
    c->uz = up_shift(c->uz) + c->uma * v_splat(b);
    *y1 = a;
    *y2 = b;
}

// Downsampler, ratio -2, two inputs from phase 0: output on the first, the
// second only runs the recursion.
inline F chain_down(Chain* c, F c1, F c2) {
    const F four = f_set(4.0f), six = f_set(6.0f);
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

// One host sample through the whole chain: one upsampler input gives two
// oversampled samples, each smoothed (when gliding) and clipped, and both feed
// the downsampler.
template <bool kGlide, bool kCompensate>
inline F chain_sample(Chain* c, F u) {
    F y1, y2;
    chain_up(c, u, &y1, &y2);
    if (kGlide) chain_update(c);
    const F c1 = chain_tick<kCompensate>(c, y1);
    if (kGlide) chain_update(c);
    const F c2 = chain_tick<kCompensate>(c, y2);
    return chain_down(c, c1, c2);
}

inline F v_last(V a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3))}; }

inline V v_pack(F a, F b, F c, F d) {
    return {_mm_movelh_ps(_mm_unpacklo_ps(a.v, b.v), _mm_unpacklo_ps(c.v, d.v))};
}

// Four steps of one smoother (value toward target, snapping within thresh_sq,
// skipping steps once value equals target), one lane per step. The steps
// without the snap form the plain recursion u = (u - target) * feedback +
// target, which is what the real value follows until the first snap; after it
// the value is the target and stays there, as no further step runs. So the
// recursion runs alone, and the snap is applied afterwards as a mask of "this
// step or an earlier one snapped", which keeps the compare and select off the
// recursion's path. Only for a value off its target: the loops that call
// this stop once a value lands.
ENGINE_INLINE V smooth_lanes(F* value, F target, F feedback, F thresh_sq) {
    const F u0 = (*value - target) * feedback + target;
    const F u1 = (u0 - target) * feedback + target;
    const F u2 = (u1 - target) * feedback + target;
    const F u3 = (u2 - target) * feedback + target;
    const V u = v_pack(u0, u1, u2, u3);
    const V x = v_splat(target);
    const V d = u - x;
    __m128 snapped = _mm_cmple_ps((d * d).v, v_splat(thresh_sq).v);
    if (_mm_movemask_ps(snapped) == 0) {
        // No snap in these four steps (all but the glide's last group): the
        // recursion's value carries on directly, so the next group's steps
        // do not wait for the compare.
        *value = u3;
        return u;
    }
    snapped = _mm_or_ps(snapped, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(snapped), 4)));
    snapped = _mm_or_ps(snapped, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(snapped), 8)));
    *value = target;
    return {_mm_or_ps(_mm_and_ps(snapped, x.v), _mm_andnot_ps(snapped, u.v))};
}

// Per-lane clipper parameters for four oversampled samples.
struct Lanes {
    V gain, bias, bias_dc, gain_inv;
};

// Upsampler and clipper for two host samples: the upsampler's four outputs
// are clipped as one vector (the clipper's only memory, the previous x and
// A(x), is the neighbouring lane), each lane with its own parameters.
// Returns the four clipped samples, which the downsampler takes later.
template <bool kCompensate>
ENGINE_INLINE V chain_up_clip(Chain* c, const Lanes& p, const float* in) {
    F y[4];
    chain_up(c, F{_mm_load_ss(in)}, &y[0], &y[1]);
    chain_up(c, F{_mm_load_ss(in + 1)}, &y[2], &y[3]);
    const V u = v_pack(y[0], y[1], y[2], y[3]);
    const V x = p.gain * u + p.bias;
    const V a = clip_antiderivative(x);
    // Lane k's previous values are lane k - 1's; lane 0's come from the
    // chain, and lane 3's (rotated into lane 0) go back to it.
    const F x_last = {_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(2, 1, 0, 3))};
    const F a_last = {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 1, 0, 3))};
    const V x_prev = {_mm_move_ss(x_last.v, c->x_prev.v)};
    const V ad_prev = {_mm_move_ss(a_last.v, c->ad_prev.v)};
    c->x_prev = x_last;
    c->ad_prev = a_last;
    return clip_output<V, kCompensate>(x, a, x_prev, ad_prev, p.bias_dc, p.gain_inv);
}

// Downsampler for two host samples' four clipped samples.
inline void chain_down_pair(Chain* c, V o, float* out) {
    const F o0 = {o.v};
    const F o1 = {_mm_shuffle_ps(o.v, o.v, _MM_SHUFFLE(1, 1, 1, 1))};
    const F o2 = {_mm_movehl_ps(o.v, o.v)};
    const F o3 = {_mm_shuffle_ps(o.v, o.v, _MM_SHUFFLE(3, 3, 3, 3))};
    _mm_store_ss(out, chain_down(c, o0, o1).v);
    _mm_store_ss(out + 1, chain_down(c, o2, o3).v);
}

// The smoothers do not depend on the signal: step the gliding ones for a
// pair's four oversampled samples first and hand each lane its own values,
// with the offset and the gain's reciprocal derived per lane (see
// chain_derived_consistent). A value that has settled keeps its lanes.
template <bool kGain, bool kBias>
ENGINE_INLINE void chain_glide_lanes(Chain* c, Lanes* l) {
    if (kGain) {
        l->gain = smooth_lanes(&c->gain_s, c->gain, c->feedback, c->rel_thresh_sq);
        l->gain_inv = t_reciprocal(l->gain);
    }
    if (kBias) {
        l->bias = smooth_lanes(&c->bias_s, c->bias, c->feedback, c->thresh_sq);
        l->bias_dc = t_clip(l->bias);
    }
}

// True while every value the loop steps is still off its target.
template <bool kGain, bool kBias>
ENGINE_INLINE bool chain_gliding(const Chain* c) {
    return (!kGain || !(f_get(c->gain_s) == f_get(c->gain))) &&
           (!kBias || !(f_get(c->bias_s) == f_get(c->bias)));
}

// Pairs of host samples as in process_fused below, while the smoothers named
// by kGain and kBias are off their targets (the other one, if any, has
// settled); stops at the first pair that starts with one of them landed, or
// at the last whole pair. One copy per combination and out of line, so that
// each loop has the registers to itself (a glide path expanded into
// process_fused spilled the downsampler's state) and does no work for a
// value that is not gliding. Needs i + 2 <= n.
template <bool kCompensate, bool kGain, bool kBias>
ENGINE_NOINLINE uint64_t glide_pairs(Chain* chain, const float* in, float* out, uint64_t i,
                                     uint64_t n) {
    Chain c = *chain;
    Lanes l = {v_splat(c.gain_s), v_splat(c.bias_s), v_splat(c.bias_dc), v_splat(c.gain_inv)};
    chain_glide_lanes<kGain, kBias>(&c, &l);
    V pending = chain_up_clip<kCompensate>(&c, l, in + i);
    for (i += 2; i + 2 <= n && chain_gliding<kGain, kBias>(&c); i += 2) {
        chain_glide_lanes<kGain, kBias>(&c, &l);
        const V next = chain_up_clip<kCompensate>(&c, l, in + i);
        chain_down_pair(&c, pending, out + i - 2);
        pending = next;
    }
    chain_down_pair(&c, pending, out + i - 2);
    c.bias_dc = v_last(l.bias_dc), c.gain_inv = v_last(l.gain_inv);
    *chain = c;
    return i;
}

// Pairs of host samples, software-pipelined: each step upsamples and clips
// one pair while the downsampler runs on the pair before, so the clipper's
// long but independent work overlaps the downsampler's recursion, the
// chain's slowest. The downsampler writes outputs two samples behind the
// reads, so input and output may share a buffer.
template <bool kCompensate>
void process_fused(Engine* e, const float* in, float* out, uint64_t n) {
    Chain c;
    chain_load(e, &c);
    if (!chain_settled(&c) && !chain_derived_consistent(&c)) {
        // Only before the first engine_reset; keep to the literal chain.
        process_chunked(e, in, out, n);
        return;
    }
    // Glide with whichever values are off their targets until one lands; once
    // both sit on their targets no step can change them for the rest of the
    // call.
    uint64_t i = 0;
    while (i + 2 <= n && !chain_settled(&c)) {
        const bool gain = !(f_get(c.gain_s) == f_get(c.gain));
        const bool bias = !(f_get(c.bias_s) == f_get(c.bias));
        if (gain && bias)
            i = glide_pairs<kCompensate, true, true>(&c, in, out, i, n);
        else if (gain)
            i = glide_pairs<kCompensate, true, false>(&c, in, out, i, n);
        else
            i = glide_pairs<kCompensate, false, true>(&c, in, out, i, n);
    }
    V pending;
    bool have_pending = false;
    const Lanes settled = {v_splat(c.gain_s), v_splat(c.bias_s), v_splat(c.bias_dc),
                           v_splat(c.gain_inv)};
    if (i + 2 <= n) {
        pending = chain_up_clip<kCompensate>(&c, settled, in + i);
        have_pending = true;
        i += 2;
    }
    for (; i + 2 <= n; i += 2) {
        const V next = chain_up_clip<kCompensate>(&c, settled, in + i);
        chain_down_pair(&c, pending, out + i - 2);
        pending = next;
    }
    if (have_pending) chain_down_pair(&c, pending, out + i - 2);
    if (i < n) {
        const F u = {_mm_load_ss(in + i)};
        const F y = chain_settled(&c) ? chain_sample<false, kCompensate>(&c, u)
                                      : chain_sample<true, kCompensate>(&c, u);
        _mm_store_ss(out + i, y.v);
    }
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
#if defined(ENGINE_FUSED)
    if (e->clipCoeffs.gain_compensation)
        process_fused<true>(e, in, out, n);
    else
        process_fused<false>(e, in, out, n);
#else
    process_chunked(e, in, out, n);
#endif
}
