// The fused chain, included by engine/engine.cpp once for each instruction
// set it is compiled for, each time inside a namespace of its own and after
// the headers it needs: so it has no include guard and includes nothing.
// F: one single-precision value in lane 0 of a vector register (the other
// lanes are not read); V: four independent values, one per lane. Every
// operator is one vector instruction (on SSE2 addss/addps, subss/subps,
// mulss/mulps), so each lane's step is rounded on its own exactly as plain
// float code would be. What they buy: selections
// become masks instead of branches, nothing moves through the integer
// registers, and the clipper can work on four oversampled samples at once.
struct F {
    sv_f32x4 v;
};
struct V {
    sv_f32x4 v;
};

// Where moving lanes in from a second vector is one instruction (valignd in
// the AVX-512 copy, ext on NEON), the pair loops keep the clipper's memory as
// the last pair's whole vectors; with SSE2's two instructions they keep it
// rotated into lane 0 (see clip_prev_lanes).
#if defined(ENGINE_FUSED_EVEX) || defined(SV_F32X4_EXT_SINGLE)
#define ENGINE_FUSED_PAIR_LANES 1
#endif
ENGINE_INLINE F operator+(F a, F b) { return {sv_f32x4_add_lo(a.v, b.v)}; }
ENGINE_INLINE F operator-(F a, F b) { return {sv_f32x4_sub_lo(a.v, b.v)}; }
ENGINE_INLINE F operator*(F a, F b) { return {sv_f32x4_mul_lo(a.v, b.v)}; }
ENGINE_INLINE V operator+(V a, V b) { return {sv_f32x4_add(a.v, b.v)}; }
ENGINE_INLINE V operator-(V a, V b) { return {sv_f32x4_sub(a.v, b.v)}; }
ENGINE_INLINE V operator*(V a, V b) { return {sv_f32x4_mul(a.v, b.v)}; }
ENGINE_INLINE F f_set(float x) { return {sv_f32x4_set_lo(x)}; }
ENGINE_INLINE float f_get(F a) { return sv_f32x4_get_lo(a.v); }
template <class T> ENGINE_INLINE T t_set(float x);
template <> ENGINE_INLINE F t_set<F>(float x) { return {sv_f32x4_set_lo(x)}; }
template <> ENGINE_INLINE V t_set<V>(float x) { return {sv_f32x4_set1(x)}; }
ENGINE_INLINE V v_splat(F a) { return {sv_f32x4_splat_lo(a.v)}; }
// (a1, a2, a3, b0) and (a3, b0, b1, b2)
ENGINE_INLINE V v_ext1(V a, V b) {
#if defined(ENGINE_FUSED_EVEX)
    return {_mm_castsi128_ps(_mm_alignr_epi32(_mm_castps_si128(b.v), _mm_castps_si128(a.v), 1))};
#else
    return {sv_f32x4_ext1(a.v, b.v)};
#endif
}
ENGINE_INLINE V v_ext3(V a, V b) {
#if defined(ENGINE_FUSED_EVEX)
    return {_mm_castsi128_ps(_mm_alignr_epi32(_mm_castps_si128(b.v), _mm_castps_si128(a.v), 3))};
#else
    return {sv_f32x4_ext3(a.v, b.v)};
#endif
}
// a < b as a mask; a NaN comparison is false
ENGINE_INLINE sv_f32x4_mask t_lt(F a, F b) { return sv_f32x4_lt_lo(a.v, b.v); }
ENGINE_INLINE sv_f32x4_mask t_lt(V a, V b) { return sv_f32x4_lt(a.v, b.v); }
// a < b ? t : f, and a > b ? t : f; a NaN comparison picks f
template <class T> ENGINE_INLINE T t_select_lt(T a, T b, T t, T f) {
    return {sv_f32x4_select(t_lt(a, b), t.v, f.v)};
}
template <class T> ENGINE_INLINE T t_select_gt(T a, T b, T t, T f) { return t_select_lt(b, a, t, f); }
// ties and NaNs give the second operand, as sv_fastmath_max and
// sv_fastmath_min do
ENGINE_INLINE F t_max(F a, F b) { return {sv_f32x4_max_lo(a.v, b.v)}; }
ENGINE_INLINE V t_max(V a, V b) { return {sv_f32x4_max(a.v, b.v)}; }
ENGINE_INLINE F t_min(F a, F b) { return {sv_f32x4_min_lo(a.v, b.v)}; }
ENGINE_INLINE V t_min(V a, V b) { return {sv_f32x4_min(a.v, b.v)}; }
template <class T> ENGINE_INLINE T t_clip(T x) { return t_min(t_max(x, t_set<T>(-1.0f)), t_set<T>(1.0f)); }
template <class T> ENGINE_INLINE T t_abs(T a) { return {sv_f32x4_abs(a.v)}; }
// The downsampler's state words and recursion products (chain_load,
// chain_down): ENGINE_DOWN_STATE(w) marks each word as it is made or loaded
// and ENGINE_DOWN_MUL(ma, z) forms the products; w and a plain product unless
// the including file says otherwise (the WebAssembly copy that watches for
// small values watches the words instead of their products,
// engine/engine.cpp).
#if !defined(ENGINE_DOWN_MUL)
#define ENGINE_DOWN_MUL(a, b) ((a) * (b))
#define ENGINE_DOWN_STATE(w) (w)
#define ENGINE_DOWN_PLAIN 1
#endif

// sv_fastmath_reciprocal: wrapping integer seed, two Newton-Raphson steps.
// ENGINE_RECIPROCAL_MUL forms the steps' products: a plain product unless
// the including file says otherwise (the WebAssembly copy that watches its
// products for small values needs no watch on these, engine/engine.cpp).
#if !defined(ENGINE_RECIPROCAL_MUL)
#define ENGINE_RECIPROCAL_MUL(a, b) ((a) * (b))
#define ENGINE_RECIPROCAL_MUL_PLAIN 1
#endif
template <class T> ENGINE_INLINE T t_reciprocal(T x) {
    T r = {sv_f32x4_sub_bits_from(SV_FASTMATH_RECIPROCAL_SEED, x.v)};
    for (int k = 0; k < 2; ++k) {
        const T s = r + r;
        T t = ENGINE_RECIPROCAL_MUL(x, r);
        t = ENGINE_RECIPROCAL_MUL(t, r);
        r = s - t;
    }
    return r;
}
#if defined(ENGINE_RECIPROCAL_MUL_PLAIN)
#undef ENGINE_RECIPROCAL_MUL
#undef ENGINE_RECIPROCAL_MUL_PLAIN
#endif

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
#if defined(ENGINE_FUSED_PAIR_LANES)
    // Within the pair loops, the clipper's memory as the last pair's whole
    // x and A(x), lane 3 the latest (pairs_begin and pairs_end convert).
    V x_pair, a_pair;
#endif
    // smoothing constants and targets (constant within a call)
    F feedback, thresh_sq, bias, gain, rel_thresh_sq;
};

ENGINE_INLINE void chain_load(const Engine* e, Chain* c) {
    const sv_src_int_coeffs& up = e->srcUp.coeffs;
    const sv_src_int_coeffs& dn = e->srcDown.coeffs;
    const sv_hardclip_coeffs& k = e->clipCoeffs;
    c->ub0 = f_set(up.b0);
    c->uma = {sv_f32x4_setr(up.ma1, up.ma2, up.ma3, up.ma4)};
    c->ukv = {sv_f32x4_setr(SV_SRC_INT_TAP1, SV_SRC_INT_TAP2, SV_SRC_INT_TAP1, 1.0f)};
    c->uz = {sv_f32x4_setr(e->srcUp.state.z1, e->srcUp.state.z2, e->srcUp.state.z3,
                         e->srcUp.state.z4)};
    c->db0 = f_set(dn.b0), c->dma1 = f_set(dn.ma1), c->dma2 = f_set(dn.ma2);
    c->dma3 = f_set(dn.ma3), c->dma4 = f_set(dn.ma4);
    c->dz1 = ENGINE_DOWN_STATE(f_set(e->srcDown.state.z1)), c->dz2 = ENGINE_DOWN_STATE(f_set(e->srcDown.state.z2));
    c->dz3 = ENGINE_DOWN_STATE(f_set(e->srcDown.state.z3)), c->dz4 = ENGINE_DOWN_STATE(f_set(e->srcDown.state.z4));
    c->x_prev = f_set(e->clipState.x_prev), c->ad_prev = f_set(e->clipState.ad_prev);
    c->bias_s = f_set(k.bias_smoother.value), c->gain_s = f_set(k.gain_smoother.value);
    c->bias_dc = f_set(k.bias_dc), c->gain_inv = f_set(k.gain_inv);
    c->feedback = f_set(k.smooth.feedback), c->thresh_sq = f_set(k.smooth.thresh_sq);
    c->bias = f_set(k.bias), c->gain = f_set(k.gain);
    // The relative sticky bound (thresh^2 * gain) * gain: the target is
    // constant within a call, so the bound is too.
    c->rel_thresh_sq = SV_SMOOTHER_REL_BOUND(c->thresh_sq, c->gain);
}

ENGINE_INLINE void chain_store(const Chain* c, Engine* e) {
    float uz[4];
    sv_f32x4_storeu(uz, c->uz.v);
    e->srcUp.state.z1 = uz[0], e->srcUp.state.z2 = uz[1];
    e->srcUp.state.z3 = uz[2], e->srcUp.state.z4 = uz[3];
    e->srcDown.state.z1 = f_get(c->dz1), e->srcDown.state.z2 = f_get(c->dz2);
    e->srcDown.state.z3 = f_get(c->dz3), e->srcDown.state.z4 = f_get(c->dz4);
    e->clipState.x_prev = f_get(c->x_prev), e->clipState.ad_prev = f_get(c->ad_prev);
    e->clipCoeffs.bias_smoother.value = f_get(c->bias_s);
    e->clipCoeffs.gain_smoother.value = f_get(c->gain_s);
    e->clipCoeffs.bias_dc = f_get(c->bias_dc), e->clipCoeffs.gain_inv = f_get(c->gain_inv);
}

ENGINE_INLINE bool chain_settled(const Chain* c) {
    return f_get(c->bias_s) == f_get(c->bias) && f_get(c->gain_s) == f_get(c->gain);
}

// The two smoothing steps of sv_hardclip_update on the locals: a step only for
// a value that has not reached its target (NaN counts as not reached). The
// branches here change once per glide and are predicted; the snap stays a
// branch so that the smoothing recursion is not lengthened by a select.
ENGINE_INLINE void chain_smooth(Chain* c) {
    if (!(f_get(c->bias_s) == f_get(c->bias))) {
        F y = SV_SMOOTHER_GLIDE(c->bias_s, c->bias, c->feedback);
        const F d = y - c->bias;
        if (f_get(d * d) <= f_get(c->thresh_sq)) y = c->bias;
        c->bias_s = y;
    }
    if (!(f_get(c->gain_s) == f_get(c->gain))) {
        F y = SV_SMOOTHER_GLIDE(c->gain_s, c->gain, c->feedback);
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
ENGINE_INLINE bool derived_consistent(const Engine* e) {
    const sv_hardclip_coeffs& k = e->clipCoeffs;
    return sv_fastmath_bits(k.bias_dc) == sv_fastmath_bits(f_get(t_clip(f_set(k.bias_smoother.value)))) &&
           sv_fastmath_bits(k.gain_inv) ==
               sv_fastmath_bits(f_get(t_reciprocal(f_set(k.gain_smoother.value))));
}

// sv_hardclip_update on the locals.
ENGINE_INLINE void chain_update(Chain* c) {
    const float bias_before = f_get(c->bias_s), gain_before = f_get(c->gain_s);
    chain_smooth(c);
    if (!(bias_before == f_get(c->bias))) c->bias_dc = t_clip(c->bias_s);
    if (!(gain_before == f_get(c->gain))) c->gain_inv = t_reciprocal(c->gain_s);
}

// The clipper's products that the WebAssembly copy watching for small values
// (engine/engine.cpp) forms without a watch: ENGINE_CLIP_HALF(a, half), an
// exact halving whose result reaches a watched product or the output only
// through sums, clips and selects, and ENGINE_CLIP_COMPARED(d, d), whose
// result is only compared with a constant of at least 2^-100. Plain products
// unless the including file says otherwise.
#if !defined(ENGINE_CLIP_HALF)
#define ENGINE_CLIP_HALF(a, b) ((a) * (b))
#define ENGINE_CLIP_COMPARED(a, b) ((a) * (b))
#define ENGINE_CLIP_PLAIN 1
#endif

// A(x) = |x| > 1 ? |x| - 0.5 : (|x| * 0.5) * |x|, by select
template <class T> ENGINE_INLINE T clip_antiderivative(T x) {
    const T half = t_set<T>(SV_HARDCLIP_HALF);
    const T ax = t_abs(x);
    return t_select_gt(ax, t_set<T>(SV_HARDCLIP_KNEE), ax - half, ENGINE_CLIP_HALF(ax, half) * ax);
}

// sv_hardclip_tick from x = gain * u + bias and a = A(x) on, without
// data-dependent branches: both the midpoint clip and the antiderivative
// quotient are formed and one is picked, which gives the same bits as
// computing only the one taken.
template <class T, bool kCompensate>
ENGINE_INLINE T clip_output(T x, T a, T x_prev, T ad_prev, T bias_dc, T gain_inv) {
    const T d = x - x_prev;
    const T mid = t_clip(ENGINE_CLIP_HALF(x + x_prev, t_set<T>(SV_HARDCLIP_HALF)));
    const T quot = t_reciprocal(d) * (a - ad_prev);
    const T y = t_select_lt(ENGINE_CLIP_COMPARED(d, d), t_set<T>(SV_HARDCLIP_DIFF_SQ_MIN), mid, quot);
    T out = y - bias_dc;
    if (kCompensate) out = out * gain_inv;
    return out;
}

template <bool kCompensate>
ENGINE_INLINE F chain_tick(Chain* c, F u) {
    const F x = SV_HARDCLIP_DRIVE(c->gain_s, u, c->bias_s);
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
ENGINE_INLINE V up_shift(V z) { return v_ext1(z, t_set<V>(-0.0f)); }
ENGINE_INLINE void chain_up(Chain* c, F u, F* y1, F* y2) {
    const F v = (u * f_set(2.0f)) * c->ub0;
    const F a = v + F{c->uz.v};
    c->uz = up_shift(c->uz) + (c->uma * v_splat(a) + c->ukv * v_splat(v));
    const F b = {c->uz.v};
    c->uz = up_shift(c->uz) + c->uma * v_splat(b);
    *y1 = a;
    *y2 = b;
}

// Downsampler, ratio -2, two inputs from phase 0: output on the first, the
// second only runs the recursion (ENGINE_DOWN_STATE, ENGINE_DOWN_MUL: above).
ENGINE_INLINE F chain_down(Chain* c, F c1, F c2) {
    const F four = f_set(SV_SRC_INT_TAP1), six = f_set(SV_SRC_INT_TAP2);
    const F z1 = c->dz1, z2 = c->dz2, z3 = c->dz3, z4 = c->dz4;
    const F w1 = ENGINE_DOWN_STATE((((ENGINE_DOWN_MUL(c->dma1, z1) + c1) + ENGINE_DOWN_MUL(c->dma2, z2)) +
                                    ENGINE_DOWN_MUL(c->dma3, z3)) +
                                   ENGINE_DOWN_MUL(c->dma4, z4));
    const F out = c->db0 * (((z4 + w1) + four * (z1 + z3)) + six * z2);
    const F w2 = ENGINE_DOWN_STATE((((ENGINE_DOWN_MUL(c->dma1, w1) + c2) + ENGINE_DOWN_MUL(c->dma2, z1)) +
                                    ENGINE_DOWN_MUL(c->dma3, z2)) +
                                   ENGINE_DOWN_MUL(c->dma4, z3));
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
ENGINE_INLINE F chain_sample(Chain* c, F u) {
    F y1, y2;
    chain_up(c, u, &y1, &y2);
    if (kGlide) chain_update(c);
    const F c1 = chain_tick<kCompensate>(c, y1);
    if (kGlide) chain_update(c);
    const F c2 = chain_tick<kCompensate>(c, y2);
    return chain_down(c, c1, c2);
}

ENGINE_INLINE F v_last(V a) { return {sv_f32x4_lane3_lo(a.v)}; }

ENGINE_INLINE V v_pack(F a, F b, F c, F d) { return {sv_f32x4_pack_lo(a.v, b.v, c.v, d.v)}; }

// Four steps of one smoother (value toward target, snapping within thresh_sq,
// skipping steps once value equals target), one lane per step. The steps
// without the snap form the plain recursion u = (u - target) * feedback +
// target, which is what the real value follows until the first snap; after it
// the value is the target and stays there, as no further step runs. So the
// recursion runs alone, and the snap is applied afterwards as a mask of "this
// step or an earlier one snapped", which keeps the compare and select off the
// recursion's path. Only for a value off its target: the loops that call
// this stop once a value lands, which *landed tells them. A value can only
// come to equal its target through a snap (thresh_sq is not negative, and
// the recursion from a value off an infinite target gives NaN, never the
// target), so the snap test is also the loop's test: no second compare of
// value and target, and no second wait on the recursion's last step.
ENGINE_INLINE V smooth_lanes(F* value, F target, F feedback, F thresh_sq, bool* landed) {
    const F u0 = SV_SMOOTHER_GLIDE(*value, target, feedback);
    const F u1 = SV_SMOOTHER_GLIDE(u0, target, feedback);
    const F u2 = SV_SMOOTHER_GLIDE(u1, target, feedback);
    const F u3 = SV_SMOOTHER_GLIDE(u2, target, feedback);
    const V u = v_pack(u0, u1, u2, u3);
    const V x = v_splat(target);
    const V d = u - x;
    sv_f32x4_mask snapped = sv_f32x4_le((d * d).v, v_splat(thresh_sq).v);
    if (!sv_f32x4_mask_any(snapped)) {
        // No snap in these four steps (all but the glide's last group): the
        // recursion's value carries on directly, so the next group's steps
        // do not wait for the compare.
        *value = u3;
        *landed = false;
        return u;
    }
    snapped = sv_f32x4_mask_or(snapped, sv_f32x4_mask_up1(snapped));
    snapped = sv_f32x4_mask_or(snapped, sv_f32x4_mask_up2(snapped));
    *value = target;
    *landed = true;
    return {sv_f32x4_select(snapped, x.v, u.v)};
}

// The clipper's previous x and A(x) for each of a pair's four lanes: lane
// k's are lane k - 1's, lane 0's the chain's, and lane 3's go back to the
// chain for the next pair.
ENGINE_INLINE void clip_prev_lanes(Chain* c, V x, V a, V* x_prev, V* ad_prev) {
#if defined(ENGINE_FUSED_PAIR_LANES)
    *x_prev = v_ext3(c->x_pair, x);
    *ad_prev = v_ext3(c->a_pair, a);
    c->x_pair = x;
    c->a_pair = a;
#else
    // lane 3 rotated into lane 0 goes back to the chain
    const F x_last = {sv_f32x4_rotate_up(x.v)};
    const F a_last = {sv_f32x4_rotate_up(a.v)};
    *x_prev = {sv_f32x4_move_lo(x_last.v, c->x_prev.v)};
    *ad_prev = {sv_f32x4_move_lo(a_last.v, c->ad_prev.v)};
    c->x_prev = x_last;
    c->ad_prev = a_last;
#endif
}

// Into and out of the form the pair loops keep the clipper's memory in.
ENGINE_INLINE void pairs_begin(Chain* c) {
#if defined(ENGINE_FUSED_PAIR_LANES)
    c->x_pair = v_splat(c->x_prev), c->a_pair = v_splat(c->ad_prev);
#else
    (void)c;
#endif
}
ENGINE_INLINE void pairs_end(Chain* c) {
#if defined(ENGINE_FUSED_PAIR_LANES)
    c->x_prev = v_last(c->x_pair), c->ad_prev = v_last(c->a_pair);
#else
    (void)c;
#endif
}

// Per-lane clipper parameters for four oversampled samples.
struct Lanes {
    V gain, bias, bias_dc, gain_inv;
};

// The smoothers do not depend on the signal: step the gliding ones for a
// pair's four oversampled samples and hand each lane its own values,
// with the offset and the gain's reciprocal derived per lane (see
// derived_consistent). A value that has settled keeps its lanes. True while
// every value stepped is still off its target.
template <bool kGain, bool kBias>
ENGINE_INLINE bool chain_glide_lanes(Chain* c, Lanes* l) {
    bool gain_landed = false, bias_landed = false;
    if (kGain) {
        l->gain = smooth_lanes(&c->gain_s, c->gain, c->feedback, c->rel_thresh_sq, &gain_landed);
        l->gain_inv = t_reciprocal(l->gain);
    }
    if (kBias) {
        l->bias = smooth_lanes(&c->bias_s, c->bias, c->feedback, c->thresh_sq, &bias_landed);
        l->bias_dc = t_clip(l->bias);
    }
    return !gain_landed && !bias_landed;
}

// Upsampler and clipper for two host samples: the upsampler's four outputs
// are clipped as one vector (the clipper's only memory, the previous x and
// A(x), is the neighbouring lane), each lane with its own parameters: the
// smoothers named by kGain and kBias are stepped for the pair into p, and
// *gliding says whether they are all still off their targets. The steps go
// between the upsampler and the clipper in the loop's order: ahead of the
// upsampler the glide ran slower (bench/README.md).
// Returns the four clipped samples, which the downsampler takes later.
template <bool kCompensate, bool kGain, bool kBias>
ENGINE_INLINE V chain_up_clip(Chain* c, Lanes& p, const float* in, bool* gliding) {
    F y[4];
    chain_up(c, F{sv_f32x4_load_lo(in)}, &y[0], &y[1]);
    chain_up(c, F{sv_f32x4_load_lo(in + 1)}, &y[2], &y[3]);
    *gliding = chain_glide_lanes<kGain, kBias>(c, &p);
    const V u = v_pack(y[0], y[1], y[2], y[3]);
    const V x = SV_HARDCLIP_DRIVE(p.gain, u, p.bias);
    const V a = clip_antiderivative(x);
    V x_prev, ad_prev;
    clip_prev_lanes(c, x, a, &x_prev, &ad_prev);
    return clip_output<V, kCompensate>(x, a, x_prev, ad_prev, p.bias_dc, p.gain_inv);
}

// Downsampler for two host samples' four clipped samples.
ENGINE_INLINE void chain_down_pair(Chain* c, V o, float* out) {
    const F o0 = {o.v};
    const F o1 = {sv_f32x4_lane1_lo(o.v)};
    const F o2 = {sv_f32x4_lane2_lo(o.v)};
    const F o3 = {sv_f32x4_lane3_lo(o.v)};
    sv_f32x4_store_lo(out, chain_down(c, o0, o1).v);
    sv_f32x4_store_lo(out + 1, chain_down(c, o2, o3).v);
}

// Pairs of host samples from i, software-pipelined two pairs deep: each step
// upsamples and clips one pair while the downsampler runs on the pair two
// before it, so the clipper's long but independent work (about as long as
// the downsampler's recursion over two pairs) is already done when the
// recursion reaches it. One pair deep, the recursion waited for the clipper
// on every pair. The downsampler writes outputs four samples behind the
// reads, so input and output may share a buffer.
//
// While the smoothers named by kGain and kBias are off their targets (the
// other one, if any, has settled) their steps go ahead of the pairs; the
// loop stops at the first pair that starts with one of them landed, or at
// the last whole pair. With neither named, the values have settled and the
// loop runs to the last whole pair. One copy per combination and out of
// line, so that each loop has the registers to itself (a glide path expanded
// into process_fused spilled the downsampler's state) and does no work for a
// value that is not gliding. Needs i + 2 <= n.
template <bool kCompensate, bool kGain, bool kBias>
ENGINE_NOINLINE uint64_t run_pairs(Engine* e, const float* in, float* out, uint64_t i,
                                   uint64_t n) {
    Chain c;
    chain_load(e, &c);
    pairs_begin(&c);
    Lanes l = {v_splat(c.gain_s), v_splat(c.bias_s), v_splat(c.bias_dc), v_splat(c.gain_inv)};
    // With neither named, the values have settled and nothing steps.
    bool gliding;
    V older = chain_up_clip<kCompensate, kGain, kBias>(&c, l, in + i, &gliding);
    i += 2;
    if (i + 2 <= n && gliding) {
        V newer = chain_up_clip<kCompensate, kGain, kBias>(&c, l, in + i, &gliding);
        for (i += 2; i + 2 <= n && gliding; i += 2) {
            const V next = chain_up_clip<kCompensate, kGain, kBias>(&c, l, in + i, &gliding);
            chain_down_pair(&c, older, out + i - 4);
            older = newer;
            newer = next;
        }
        chain_down_pair(&c, older, out + i - 4);
        older = newer;
    }
    chain_down_pair(&c, older, out + i - 2);
    c.bias_dc = v_last(l.bias_dc), c.gain_inv = v_last(l.gain_inv);
    pairs_end(&c);
    chain_store(&c, e);
    return i;
}

// The block as pairs of host samples (run_pairs) and a last odd sample. The
// chain's state goes from the record into registers and back once per loop,
// not through a second copy on the stack: each copy put a store and a reload
// into the recursions' path at every call.
ENGINE_INLINE bool engine_gain_settled(const Engine* e) {
    return e->clipCoeffs.gain_smoother.value == e->clipCoeffs.gain;
}
ENGINE_INLINE bool engine_bias_settled(const Engine* e) {
    return e->clipCoeffs.bias_smoother.value == e->clipCoeffs.bias;
}

template <bool kCompensate>
void process_fused(Engine* e, const float* in, float* out, uint64_t n) {
    if (!(engine_gain_settled(e) && engine_bias_settled(e)) && !derived_consistent(e)) {
        // Only before the first engine_reset; keep to the literal chain.
        engine_process_chunked(e, in, out, n);
        return;
    }
    // Glide with whichever values are off their targets until one lands; once
    // both sit on their targets no step can change them for the rest of the
    // call.
    uint64_t i = 0;
    while (i + 2 <= n) {
        const bool gain = !engine_gain_settled(e);
        const bool bias = !engine_bias_settled(e);
        if (gain && bias)
            i = run_pairs<kCompensate, true, true>(e, in, out, i, n);
        else if (gain)
            i = run_pairs<kCompensate, true, false>(e, in, out, i, n);
        else if (bias)
            i = run_pairs<kCompensate, false, true>(e, in, out, i, n);
        else
            i = run_pairs<kCompensate, false, false>(e, in, out, i, n);
    }
    if (i < n) {
        Chain c;
        chain_load(e, &c);
        const F u = {sv_f32x4_load_lo(in + i)};
        const F y = chain_settled(&c) ? chain_sample<false, kCompensate>(&c, u)
                                      : chain_sample<true, kCompensate>(&c, u);
        sv_f32x4_store_lo(out + i, y.v);
        chain_store(&c, e);
    }
}

// engine_process's fused path, with or without the gain compensation.
inline void process(Engine* e, const float* in, float* out, uint64_t n) {
    if (e->clipCoeffs.gain_compensation)
        process_fused<true>(e, in, out, n);
    else
        process_fused<false>(e, in, out, n);
}

// ---- Two channels at once (engine_process2)
//
// Not in the WebAssembly copy watching for small values: there each channel
// runs alone, which takes the watched path (engine/engine.cpp).
#if !defined(ENGINE_FUSED_WATCHED)
//
// Two records whose clippers are set alike (the same values, smoothing and
// glide position; the smoothers do not depend on the signal, so they stay
// alike): the smoothers step once for both, each channel keeps its own
// upsampler, the clipper runs on both channels' four lanes at once (W), and
// the two downsamplers, the chain's longest recursion, share vectors, lane 0
// channel a's and lane 1 channel b's, so that one recursion's latency
// carries both. Every lane does exactly the one-channel arithmetic in its
// order, so each channel has the bits it has alone.

// Eight lanes: channel a's four in the low half, b's in the high half. In the
// AVX-512 copy one 256-bit register (AVX and AVX2 instructions, which every
// processor with AVX-512 has; processors that lower their clock for 512-bit
// instructions lower it less or not at all for these), elsewhere two
// vectors.
#if defined(ENGINE_FUSED_EVEX)
struct W {
    __m256 v;
};
ENGINE_INLINE W operator+(W a, W b) { return {_mm256_add_ps(a.v, b.v)}; }
ENGINE_INLINE W operator-(W a, W b) { return {_mm256_sub_ps(a.v, b.v)}; }
ENGINE_INLINE W operator*(W a, W b) { return {_mm256_mul_ps(a.v, b.v)}; }
template <> ENGINE_INLINE W t_set<W>(float x) { return {_mm256_set1_ps(x)}; }
ENGINE_INLINE W w_join(V a, V b) { return {_mm256_insertf128_ps(_mm256_castps128_ps256(a.v), b.v, 1)}; }
ENGINE_INLINE V w_lo(W a) { return {_mm256_castps256_ps128(a.v)}; }
ENGINE_INLINE V w_hi(W a) { return {_mm256_extractf128_ps(a.v, 1)}; }
// maxps and minps: ties and NaNs give the second operand
ENGINE_INLINE W t_max(W a, W b) { return {_mm256_max_ps(a.v, b.v)}; }
ENGINE_INLINE W t_min(W a, W b) { return {_mm256_min_ps(a.v, b.v)}; }
ENGINE_INLINE W t_abs(W a) { return {_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))}; }
// a NaN comparison is false and picks f
ENGINE_INLINE W t_select_lt(W a, W b, W t, W f) {
    return {_mm256_blendv_ps(f.v, t.v, _mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ))};
}
ENGINE_INLINE W t_reciprocal(W x) {
    const __m256i seed = _mm256_set1_epi32(static_cast<int32_t>(SV_FASTMATH_RECIPROCAL_SEED));
    W r = {_mm256_castsi256_ps(_mm256_sub_epi32(seed, _mm256_castps_si256(x.v)))};
    for (int k = 0; k < 2; ++k) {
        const W s = r + r;
        W t = x * r;
        t = t * r;
        r = s - t;
    }
    return r;
}
// (p3, x0, x1, x2) in each half: each lane's previous clipper input
ENGINE_INLINE W w_prev(W p, W x) {
    return {_mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(x.v), _mm256_castps_si256(p.v), 12))};
}
#else
struct W {
    V lo, hi;
};
ENGINE_INLINE W operator+(W a, W b) { return {a.lo + b.lo, a.hi + b.hi}; }
ENGINE_INLINE W operator-(W a, W b) { return {a.lo - b.lo, a.hi - b.hi}; }
ENGINE_INLINE W operator*(W a, W b) { return {a.lo * b.lo, a.hi * b.hi}; }
template <> ENGINE_INLINE W t_set<W>(float x) { return {t_set<V>(x), t_set<V>(x)}; }
ENGINE_INLINE W w_join(V a, V b) { return {a, b}; }
ENGINE_INLINE V w_lo(W a) { return a.lo; }
ENGINE_INLINE V w_hi(W a) { return a.hi; }
ENGINE_INLINE W t_max(W a, W b) { return {t_max(a.lo, b.lo), t_max(a.hi, b.hi)}; }
ENGINE_INLINE W t_min(W a, W b) { return {t_min(a.lo, b.lo), t_min(a.hi, b.hi)}; }
ENGINE_INLINE W t_abs(W a) { return {t_abs(a.lo), t_abs(a.hi)}; }
ENGINE_INLINE W t_select_lt(W a, W b, W t, W f) {
    return {t_select_lt(a.lo, b.lo, t.lo, f.lo), t_select_lt(a.hi, b.hi, t.hi, f.hi)};
}
ENGINE_INLINE W t_reciprocal(W x) { return {t_reciprocal(x.lo), t_reciprocal(x.hi)}; }
ENGINE_INLINE W w_prev(W p, W x) { return {v_ext3(p.lo, x.lo), v_ext3(p.hi, x.hi)}; }
#endif

struct Down2 {
    V b0, ma1, ma2, ma3, ma4, z1, z2, z3, z4;
};

// Lanes 2 and 3 run the same recursion on copies of the channels' own
// samples: finite values, never read.
ENGINE_INLINE V v_pair(float a, float b) { return {sv_f32x4_setr(a, b, a, b)}; }

ENGINE_INLINE void down2_load(const Engine* a, const Engine* b, Down2* d) {
    const sv_src_int_coeffs& ka = a->srcDown.coeffs;
    const sv_src_int_coeffs& kb = b->srcDown.coeffs;
    const sv_src_int_state& sa = a->srcDown.state;
    const sv_src_int_state& sb = b->srcDown.state;
    d->b0 = v_pair(ka.b0, kb.b0), d->ma1 = v_pair(ka.ma1, kb.ma1), d->ma2 = v_pair(ka.ma2, kb.ma2);
    d->ma3 = v_pair(ka.ma3, kb.ma3), d->ma4 = v_pair(ka.ma4, kb.ma4);
    d->z1 = v_pair(sa.z1, sb.z1), d->z2 = v_pair(sa.z2, sb.z2);
    d->z3 = v_pair(sa.z3, sb.z3), d->z4 = v_pair(sa.z4, sb.z4);
}

// Back into the channels' locals, which chain_store writes out.
ENGINE_INLINE void down2_end(const Down2* d, Chain* a, Chain* b) {
    a->dz1 = {d->z1.v}, a->dz2 = {d->z2.v}, a->dz3 = {d->z3.v}, a->dz4 = {d->z4.v};
    b->dz1 = {sv_f32x4_lane1_lo(d->z1.v)}, b->dz2 = {sv_f32x4_lane1_lo(d->z2.v)};
    b->dz3 = {sv_f32x4_lane1_lo(d->z3.v)}, b->dz4 = {sv_f32x4_lane1_lo(d->z4.v)};
}

// chain_down for both channels.
ENGINE_INLINE V down2(Down2* d, V c1, V c2) {
    const V four = t_set<V>(SV_SRC_INT_TAP1), six = t_set<V>(SV_SRC_INT_TAP2);
    const V z1 = d->z1, z2 = d->z2, z3 = d->z3, z4 = d->z4;
    const V w1 = (((d->ma1 * z1 + c1) + d->ma2 * z2) + d->ma3 * z3) + d->ma4 * z4;
    const V out = d->b0 * (((z4 + w1) + four * (z1 + z3)) + six * z2);
    const V w2 = (((d->ma1 * w1 + c2) + d->ma2 * z1) + d->ma3 * z2) + d->ma4 * z3;
    d->z1 = w2;
    d->z2 = w1;
    d->z3 = z1;
    d->z4 = z2;
    return out;
}

// chain_down_pair for both channels: their four clipped samples each, paired
// by time, and the two outputs of each channel stored together.
ENGINE_INLINE void down2_pair(Down2* d, W o, float* out_a, float* out_b) {
    const V oa = w_lo(o), ob = w_hi(o);
    const V lo = {sv_f32x4_zip_lo(oa.v, ob.v)}; // a0 b0 a1 b1
    const V hi = {sv_f32x4_zip_hi(oa.v, ob.v)}; // a2 b2 a3 b3
    const V y0 = down2(d, lo, V{sv_f32x4_swap_halves(lo.v)});
    const V y1 = down2(d, hi, V{sv_f32x4_swap_halves(hi.v)});
    const V y = {sv_f32x4_zip_lo(y0.v, y1.v)}; // a's two outputs, then b's
    sv_f32x4_store_lo2(out_a, y.v);
    sv_f32x4_store_hi2(out_b, y.v);
}

// The clipper's memory for both channels as the last pair's x and A(x), lane
// 3 of each half the latest.
struct Clip2 {
    W x, ad;
};

// chain_up_clip for both channels: each channel's upsampler on its pair, the
// shared smoothers stepped for the pair into p, and the clipper on all eight
// lanes.
template <bool kCompensate, bool kGain, bool kBias>
ENGINE_INLINE W pair2_up_clip(Chain* a, Chain* b, Lanes& p, Clip2* m, const float* in_a, const float* in_b,
                              bool* gliding) {
    F ya[4], yb[4];
    chain_up(a, F{sv_f32x4_load_lo(in_a)}, &ya[0], &ya[1]);
    chain_up(b, F{sv_f32x4_load_lo(in_b)}, &yb[0], &yb[1]);
    chain_up(a, F{sv_f32x4_load_lo(in_a + 1)}, &ya[2], &ya[3]);
    chain_up(b, F{sv_f32x4_load_lo(in_b + 1)}, &yb[2], &yb[3]);
    *gliding = chain_glide_lanes<kGain, kBias>(a, &p);
    const W u = w_join(v_pack(ya[0], ya[1], ya[2], ya[3]), v_pack(yb[0], yb[1], yb[2], yb[3]));
    const W x = w_join(p.gain, p.gain) * u + w_join(p.bias, p.bias);
    const W ad = clip_antiderivative(x);
    const W x_prev = w_prev(m->x, x), ad_prev = w_prev(m->ad, ad);
    m->x = x;
    m->ad = ad;
    return clip_output<W, kCompensate>(x, ad, x_prev, ad_prev, w_join(p.bias_dc, p.bias_dc),
                                       w_join(p.gain_inv, p.gain_inv));
}

// run_pairs for two channels: the same pipeline, both channels' pairs in each
// step, the smoothers' state carried in channel a's locals. Each channel may
// be processed in place. Needs i + 2 <= n.
template <bool kCompensate, bool kGain, bool kBias>
ENGINE_NOINLINE uint64_t run_pairs2(Engine* ea, Engine* eb, const float* in_a, const float* in_b,
                                    float* out_a, float* out_b, uint64_t i, uint64_t n) {
    Chain a, b;
    chain_load(ea, &a);
    chain_load(eb, &b);
    Down2 d;
    down2_load(ea, eb, &d);
    Clip2 m = {w_join(v_splat(a.x_prev), v_splat(b.x_prev)), w_join(v_splat(a.ad_prev), v_splat(b.ad_prev))};
    Lanes l = {v_splat(a.gain_s), v_splat(a.bias_s), v_splat(a.bias_dc), v_splat(a.gain_inv)};
    bool gliding;
    W older = pair2_up_clip<kCompensate, kGain, kBias>(&a, &b, l, &m, in_a + i, in_b + i, &gliding);
    i += 2;
    if (i + 2 <= n && gliding) {
        W newer = pair2_up_clip<kCompensate, kGain, kBias>(&a, &b, l, &m, in_a + i, in_b + i, &gliding);
        for (i += 2; i + 2 <= n && gliding; i += 2) {
            const W next = pair2_up_clip<kCompensate, kGain, kBias>(&a, &b, l, &m, in_a + i, in_b + i, &gliding);
            down2_pair(&d, older, out_a + i - 4, out_b + i - 4);
            older = newer;
            newer = next;
        }
        down2_pair(&d, older, out_a + i - 4, out_b + i - 4);
        older = newer;
    }
    down2_pair(&d, older, out_a + i - 2, out_b + i - 2);
    a.bias_dc = v_last(l.bias_dc), a.gain_inv = v_last(l.gain_inv);
    b.gain_s = a.gain_s, b.bias_s = a.bias_s, b.bias_dc = a.bias_dc, b.gain_inv = a.gain_inv;
    a.x_prev = v_last(w_lo(m.x)), a.ad_prev = v_last(w_lo(m.ad));
    b.x_prev = v_last(w_hi(m.x)), b.ad_prev = v_last(w_hi(m.ad));
    down2_end(&d, &a, &b);
    chain_store(&a, ea);
    chain_store(&b, eb);
    return i;
}

// process_fused for two channels whose clippers are set alike and which
// share their filter words and vector code (the caller checks): in pairs, and
// an odd last sample one channel at a time.
template <bool kCompensate>
void process2_fused(Engine* ea, Engine* eb, const float* in_a, const float* in_b, float* out_a,
                    float* out_b, uint64_t n) {
    uint64_t i = 0;
    if ((engine_gain_settled(ea) && engine_bias_settled(ea)) || derived_consistent(ea)) {
        while (i + 2 <= n) {
            const bool gain = !engine_gain_settled(ea);
            const bool bias = !engine_bias_settled(ea);
            if (gain && bias)
                i = run_pairs2<kCompensate, true, true>(ea, eb, in_a, in_b, out_a, out_b, i, n);
            else if (gain)
                i = run_pairs2<kCompensate, true, false>(ea, eb, in_a, in_b, out_a, out_b, i, n);
            else if (bias)
                i = run_pairs2<kCompensate, false, true>(ea, eb, in_a, in_b, out_a, out_b, i, n);
            else
                i = run_pairs2<kCompensate, false, false>(ea, eb, in_a, in_b, out_a, out_b, i, n);
        }
    }
    if (i < n) {
        process_fused<kCompensate>(ea, in_a + i, out_a + i, n - i);
        process_fused<kCompensate>(eb, in_b + i, out_b + i, n - i);
    }
}

inline void process2(Engine* a, Engine* b, const float* in_a, const float* in_b, float* out_a,
                     float* out_b, uint64_t n) {
    if (a->clipCoeffs.gain_compensation)
        process2_fused<true>(a, b, in_a, in_b, out_a, out_b, n);
    else
        process2_fused<false>(a, b, in_a, in_b, out_a, out_b, n);
}

#endif // !ENGINE_FUSED_WATCHED

#undef ENGINE_FUSED_PAIR_LANES
#if defined(ENGINE_DOWN_PLAIN)
#undef ENGINE_DOWN_MUL
#undef ENGINE_DOWN_STATE
#undef ENGINE_DOWN_PLAIN
#endif
#if defined(ENGINE_CLIP_PLAIN)
#undef ENGINE_CLIP_HALF
#undef ENGINE_CLIP_COMPARED
#undef ENGINE_CLIP_PLAIN
#endif
