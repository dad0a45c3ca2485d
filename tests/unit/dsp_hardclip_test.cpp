/*
 * Runs the antiderivative-based hard clipper on short inputs and compares most results bit for bit
 * with fixed values or with the same formulas built from the fastmath helpers. The output is the
 * change in the antiderivative times the approximate reciprocal of the step, or the clipped
 * midpoint when the step is too small to divide by. The clipped bias is then subtracted and, with
 * compensation on, the result is scaled by the reciprocal of the gain. Coefficients have to be set
 * and reset before the state is, because the starting state is computed from the smoothed bias.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/sv_hardclip.h"

namespace {

// Comparing bits catches a difference in the last place and separates 0.0 from -0.0, which ==
// would not.
uint32_t bits(float x) { return sv_fastmath_bits(x); }

// Coefficients for 96000 Hz after reset_coeffs and reset_state with x0 = 0.
struct Clipper {
    sv_hardclip_coeffs c{};
    sv_hardclip_state s{};

    // The order matters: reset_coeffs brings the smoothed gain and bias to their targets, and
    // reset_state then derives x_prev and ad_prev from them.
    Clipper(float gain, float bias, bool compensation) {
        sv_hardclip_init(&c);
        sv_hardclip_set_gain(&c, gain);
        sv_hardclip_set_bias(&c, bias);
        sv_hardclip_set_gain_compensation(&c, compensation);
        sv_hardclip_set_sample_rate(&c, 96000.0f);
        sv_hardclip_reset_coeffs(&c);
        sv_hardclip_reset_state(&c, &s, 0.0f);
    }

    // Processing starts from whatever s holds, so a test that needs x_prev equal to the bias
    // builds a new Clipper.
    std::vector<float> run(const std::vector<float>& in) {
        std::vector<float> out(in.size());
        sv_hardclip_process(&c, &s, in.data(), out.data(), in.size());
        return out;
    }
};

TEST(SvHardclip, InitDefaults) {
    sv_hardclip_coeffs c{};
    // Set beforehand so that the false expected below can only come from init.
    c.gain_compensation = true;
    sv_hardclip_init(&c);
    EXPECT_EQ(bits(c.smooth.cutoff), 0x41FEA5D6u);
    EXPECT_EQ(bits(c.smooth.thresh), bits(0.001f));
    EXPECT_EQ(bits(c.bias), bits(0.0f));
    EXPECT_EQ(bits(c.gain), bits(1.0f));
    EXPECT_FALSE(c.gain_compensation);
}

TEST(SvHardclip, OutputSequences) {
    struct Case {
        const char* what;
        float gain, bias;
        bool compensation;
        std::vector<float> in, expected;
    };
    // The first 2.0 gives (1.5 - 0) / 2 = 0.75, and the next has no step, so it gives clip(2) = 1.
    // Values fall just short of these because the reciprocal is approximate. Compensation at gain
    // 1 also multiplies by about 0.9999879, so a settled 0.5 becomes 0.49999395. Silence gives
    // exact zero because the clipped bias is subtracted from itself.
    const Case cases[] = {
        {"0.5 steady", 1.0f, 0.0f, false, {0.5f, 0.5f, 0.5f, 0.5f}, {0.24999698f, 0.5f, 0.5f, 0.5f}},
        {"0.5 steady, compensated", 1.0f, 0.0f, true, {0.5f, 0.5f, 0.5f},
         {0.24999395f, 0.49999395f, 0.49999395f}},
        {"2.0 steady", 1.0f, 0.0f, false, {2.0f, 2.0f, 2.0f}, {0.74999094f, 1.0f, 1.0f}},
        {"ramp", 1.0f, 0.0f, false, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f},
         {0.0f, 0.12499849f, 0.37499547f, 0.62499243f, 0.87498939f, 0.9999879f, 0.9999879f}},
        {"gain 10, compensated", 10.0f, 0.0f, true, {1.0f, 1.0f, 1.0f},
         {0.094999962f, 0.099999979f, 0.099999979f}},
        {"bias 0.5, silence", 1.0f, 0.5f, true, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"bias 2.0, silence", 1.0f, 2.0f, false, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"bias -2.5 gain 0.1, silence", 0.1f, -2.5f, true, {0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        Clipper clip(k.gain, k.bias, k.compensation);
        const std::vector<float> out = clip.run(k.in);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(bits(out[i]), bits(k.expected[i])) << k.what << ", sample " << i;
    }
}

// No float squares to exactly the threshold (the squares near 1e-6 skip it),
// so the boundary is the pair of neighbouring steps around it: the larger one
// takes the quotient, the smaller the midpoint. The two differ by the
// reciprocal's error, which shows which branch ran.
TEST(SvHardclip, ThresholdBoundary) {
    const float threshold = 1.0e-6f; // the squared step, written here and not taken from the header
    float d = 0.0009f;
    // Climbs one float at a time from 0.0009, whose square is 8.1e-7, so d is the first float
    // whose square reaches the threshold.
    while (d * d < threshold)
        d = std::nextafter(d, 1.0f);
    const float below = std::nextafter(d, 0.0f);
    ASSERT_GE(d * d, threshold);
    ASSERT_LT(below * below, threshold);

    for (float step : {d, -d}) {
        // The antiderivative is even, so (d * 0.5) * d serves both signs and the reciprocal
        // carries the sign of the step.
        const float quotient = sv_fastmath_reciprocal(step) * ((d * 0.5f) * d);
        ASSERT_NE(bits(quotient), bits(step * 0.5f));
        Clipper at(1.0f, 0.0f, false); // x_prev = 0, so the step is the input
        EXPECT_EQ(bits(at.run({step})[0]), bits(quotient));
    }
    for (float step : {below, -below}) {
        Clipper under(1.0f, 0.0f, false);
        EXPECT_EQ(bits(under.run({step})[0]), bits(step * 0.5f));
    }
}

// x_prev starts at gain * x0 + bias and ad_prev at its antiderivative: 3 * 0.25 + 1.5 = 2.25, and
// 2.25 - 0.5 = 1.75.
TEST(SvHardclip, ResetStateStartsFromSmoothedBias) {
    Clipper clip(3.0f, 1.5f, true);
    EXPECT_EQ(bits(clip.s.x_prev), bits(1.5f));
    EXPECT_EQ(bits(clip.s.ad_prev), bits(1.0f)); // |1.5| - 0.5
    sv_hardclip_reset_state(&clip.c, &clip.s, 0.25f);
    EXPECT_EQ(bits(clip.s.x_prev), bits(2.25f));
    EXPECT_EQ(bits(clip.s.ad_prev), bits(1.75f));
    Clipper inner(1.0f, -0.5f, true);
    EXPECT_EQ(bits(inner.s.ad_prev), bits(0.125f)); // (0.5 * 0.5) * 0.5
}

// The two forms, x * x / 2 up to |x| = 1 and |x| - 0.5 beyond it, meet at 0.5, so the function has
// no jump at the knee.
TEST(SvHardclip, AntiderivativeBranches) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(bits(sv_hardclip_antiderivative(1.0f)), bits(0.5f)); // inner form at the knee
    EXPECT_EQ(bits(sv_hardclip_antiderivative(-3.0f)), bits(2.5f));
    EXPECT_EQ(bits(sv_hardclip_antiderivative(-0.5f)), bits(0.125f));
    EXPECT_EQ(bits(sv_hardclip_antiderivative(std::nextafter(1.0f, 2.0f))),
              bits(std::nextafter(1.0f, 2.0f) - 0.5f));
    EXPECT_TRUE(std::isnan(sv_hardclip_antiderivative(nan)));
}

// Bias glides through the absolute smoother and its offset follows, clipped;
// gain glides through the relative one and its reciprocal follows even with
// compensation off. Once both have settled, update leaves everything alone.
TEST(SvHardclip, UpdateFollowsSmoothedValues) {
    Clipper clip(1.0f, 0.0f, false);
    sv_hardclip_set_bias(&clip.c, 2.0f);
    sv_hardclip_set_gain(&clip.c, 4.0f);
    // Reference smoothers starting at the values the constructor settled on; they share the
    // clipper's coefficients, so every step must match exactly.
    sv_smoother_state bias{0.0f}, gain{1.0f};
    // 5000 updates at 96000 Hz last about 52 ms, long enough for both values to land exactly on
    // their targets.
    for (int i = 0; i < 5000; ++i) {
        sv_hardclip_update(&clip.c);
        const float b = sv_smoother_process_abs(&clip.c.smooth, &bias, 2.0f);
        const float g = sv_smoother_process_rel(&clip.c.smooth, &gain, 4.0f);
        ASSERT_EQ(bits(clip.c.bias_smoother.value), bits(b)) << i;
        ASSERT_EQ(bits(clip.c.gain_smoother.value), bits(g)) << i;
        ASSERT_EQ(bits(clip.c.bias_dc), bits(sv_fastmath_clip(b, -1.0f, 1.0f))) << i;
        ASSERT_EQ(bits(clip.c.gain_inv), bits(sv_fastmath_reciprocal(g))) << i;
    }
    ASSERT_EQ(clip.c.bias_smoother.value, 2.0f);
    ASSERT_EQ(clip.c.gain_smoother.value, 4.0f);
    // Marker values: a recomputation would replace them with 1 and about 0.25, so their survival
    // shows that update skipped the work.
    clip.c.bias_dc = 123.0f;
    clip.c.gain_inv = 456.0f;
    sv_hardclip_update(&clip.c);
    EXPECT_EQ(clip.c.bias_dc, 123.0f);
    EXPECT_EQ(clip.c.gain_inv, 456.0f);
}

// A NaN target never counts as reached: every update steps (and yields NaN).
TEST(SvHardclip, NaNTargetKeepsStepping) {
    Clipper clip(1.0f, 0.0f, true);
    // The setter moves only the target; the smoothed gain stays at 1 until update steps it.
    sv_hardclip_set_gain(&clip.c, std::numeric_limits<float>::quiet_NaN());
    sv_hardclip_update(&clip.c);
    EXPECT_TRUE(std::isnan(clip.c.gain_smoother.value));
    EXPECT_TRUE(std::isnan(clip.c.gain_inv));
}

TEST(SvHardclip, NonFiniteInputRecoversAfterOneSample) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, inf, -inf}) {
        Clipper clip(2.0f, 0.3f, true);
        // The bad sample spoils its own output and the next one, which still uses it through
        // x_prev and ad_prev. By out[3] both ends of the step are finite again.
        const std::vector<float> out = clip.run({0.1f, bad, 0.2f, 0.3f, 0.3f});
        EXPECT_TRUE(std::isfinite(out[0]));
        EXPECT_FALSE(std::isfinite(out[1])) << bad;
        EXPECT_FALSE(std::isfinite(out[2])) << bad;
        EXPECT_TRUE(std::isfinite(out[3])) << bad;
        EXPECT_TRUE(std::isfinite(out[4])) << bad;
    }
}

TEST(SvHardclip, InPlaceMatchesSeparateBuffers) {
    std::vector<float> in(200);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 1.7f * std::sin(0.37f * (float)i);
    Clipper a(3.0f, 0.0f, true), b(3.0f, 0.0f, true);
    // Set after the reset, so the bias is still gliding from 0 toward 0.8 while the samples are
    // processed.
    sv_hardclip_set_bias(&a.c, 0.8f);
    sv_hardclip_set_bias(&b.c, 0.8f);
    const std::vector<float> out = a.run(in);
    std::vector<float> io = in;
    // Each output overwrites its own input here, so the previous sample has to come from the state
    // and not from the input buffer.
    sv_hardclip_process(&b.c, &b.s, io.data(), io.data(), io.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(bits(io[i]), bits(out[i])) << i;
}

} // namespace
