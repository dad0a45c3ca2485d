#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/sv_smoother.h"

namespace {

uint32_t bits(float x) { return sv_fastmath_bits(x); }
float from_bits(uint32_t u) { return sv_fastmath_from_bits(u); }

// The clipper's settings: tau 0.005 s, threshold 0.001.
sv_smoother_coeffs make_coeffs(float rate) {
    sv_smoother_coeffs c{};
    sv_smoother_set_tau(&c, 0.005f);
    sv_smoother_set_sticky_thresh(&c, 0.001f);
    sv_smoother_set_sample_rate(&c, rate);
    sv_smoother_reset_coeffs(&c);
    return c;
}

TEST(SvSmoother, InverseTwoPiConstant) {
    EXPECT_EQ(bits(SV_SMOOTHER_INV_2PI), 0x3E22F983u);
}

TEST(SvSmoother, CoefficientsAt96k) {
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    EXPECT_EQ(bits(c.cutoff), 0x41FEA5D6u);
    EXPECT_EQ(bits(c.rate_over_2pi), 0x466EBB7Fu);
    EXPECT_EQ(bits(c.feedback), 0x3F7F7739u);
    EXPECT_EQ(bits(c.thresh_sq), 0x358637BEu);
    EXPECT_EQ(bits(c.thresh), bits(0.001f));
}

TEST(SvSmoother, CoefficientsAt88k2) {
    const sv_smoother_coeffs c = make_coeffs(88200.0f);
    EXPECT_EQ(bits(c.rate_over_2pi), bits(14037.466f));
    EXPECT_EQ(bits(c.feedback), bits(0.99773753f));
}

TEST(SvSmoother, CutoffLimitForNoSmoothing) {
    const float limit = from_bits(0x4D17C830u); // 159154944.0
    struct Case {
        float cutoff;
        bool no_smoothing;
    };
    const Case cases[] = {
        {from_bits(0x4D17C831u), true}, // the next float above the limit
        {1.0e12f, true},
        {limit, false}, // not greater: still a (tiny) feedback
    };
    for (const Case& k : cases) {
        sv_smoother_coeffs c = make_coeffs(96000.0f);
        c.cutoff = k.cutoff;
        sv_smoother_reset_coeffs(&c);
        if (k.no_smoothing) {
            EXPECT_EQ(bits(c.feedback), 0u) << k.cutoff;
        } else {
            EXPECT_GT(c.feedback, 0.0f) << k.cutoff;
            EXPECT_LT(c.feedback, 1.0e-4f) << k.cutoff;
        }
    }
    // feedback 0: the first step lands on the target.
    sv_smoother_coeffs c = make_coeffs(96000.0f);
    c.cutoff = 1.0e12f;
    sv_smoother_reset_coeffs(&c);
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, 0.0f);
    EXPECT_EQ(bits(sv_smoother_process_abs(&c, &s, 0.7f)), bits(0.7f));
}

TEST(SvSmoother, NaNCutoffTakesTheQuotient) {
    sv_smoother_coeffs c = make_coeffs(96000.0f);
    c.cutoff = std::numeric_limits<float>::quiet_NaN();
    sv_smoother_reset_coeffs(&c);
    EXPECT_TRUE(std::isnan(c.feedback));
}

TEST(SvSmoother, FirstAbsoluteStep) {
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, 0.0f);
    const float y = sv_smoother_process_abs(&c, &s, 1.0f);
    EXPECT_EQ(bits(y), bits(0.0020870566f));
    EXPECT_EQ(bits(s.value), bits(y));
}

// Number of steps until the value is exactly the target; the value must never
// overshoot or stall before the snap.
template <typename Step>
int steps_to_target(float from, float to, Step step) {
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, from);
    float prev = from;
    for (int i = 1; i <= 100000; ++i) {
        const float y = step(&c, &s, to);
        if (y == to) return i;
        if (!(y > prev && y < to)) return -i;
        prev = y;
    }
    return 0;
}

TEST(SvSmoother, StepsUntilSnap) {
    EXPECT_EQ(steps_to_target(0.0f, 1.0f, sv_smoother_process_abs), 3307);
    EXPECT_EQ(steps_to_target(1.0f, 2.0f, sv_smoother_process_rel), 2975);
}

TEST(SvSmoother, SnapsWithinThreshold) {
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, 0.9995f);
    EXPECT_EQ(bits(sv_smoother_process_abs(&c, &s, 1.0f)), bits(1.0f));
}

TEST(SvSmoother, SettledAndNaNTargets) {
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    for (float v : {0.25f, -2.5f, 10.0f}) {
        sv_smoother_state s{};
        sv_smoother_reset_state(&s, v);
        EXPECT_EQ(bits(sv_smoother_process_abs(&c, &s, v)), bits(v));
        EXPECT_EQ(bits(sv_smoother_process_rel(&c, &s, v)), bits(v));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, 1.0f);
    EXPECT_TRUE(std::isnan(sv_smoother_process_abs(&c, &s, nan)));
    EXPECT_TRUE(std::isnan(s.value));
    sv_smoother_reset_state(&s, 1.0f);
    EXPECT_TRUE(std::isnan(sv_smoother_process_rel(&c, &s, nan)));
}

// The relative test scales with the target: a distance that snaps toward a
// large target does not snap toward a small one.
TEST(SvSmoother, RelativeBoundScalesWithTarget) {
    sv_smoother_coeffs c = make_coeffs(96000.0f);
    c.feedback = 0.5f; // step halves the distance
    sv_smoother_state s{};
    sv_smoother_reset_state(&s, 10.016f); // after the step: 10.008, 0.08 % away
    EXPECT_EQ(bits(sv_smoother_process_rel(&c, &s, 10.0f)), bits(10.0f));
    sv_smoother_reset_state(&s, 10.016f);
    EXPECT_NE(bits(sv_smoother_process_abs(&c, &s, 10.0f)), bits(10.0f));
}

// Steps whose squared distance equals the relative bound (thresh^2 * x) * x
// to the last bit (evaluated apart from this code): they snap, where the
// bound grouped as thresh^2 * (x * x), one ulp lower for these targets,
// would let them glide on. Values from 0x3FD5E979 and 0x411008D9 at 96 kHz.
TEST(SvSmoother, RelativeBoundToTheLastBit) {
    struct Case {
        uint32_t from, target, bound;
    };
    const Case cases[] = {
        {0x3FD5E979u, 0x3FD62067u, 0x363BCD6Au}, // 1.6711875 toward 1.6728638
        {0x3FD65755u, 0x3FD62067u, 0x363BCD6Au}, // 1.6745402 toward 1.6728638
        {0x411008D9u, 0x410FE3EFu, 0x38A99C5Cu}, // 9.0021601 toward 8.9931479
        {0x3FB3CFF2u, 0x3FB3FE1Fu, 0x3604B319u}, // 1.4047835 toward 1.4061927
    };
    const sv_smoother_coeffs c = make_coeffs(96000.0f);
    for (const Case& k : cases) {
        const float x = from_bits(k.target);
        sv_smoother_state s{};
        sv_smoother_reset_state(&s, from_bits(k.from));
        const float y = (s.value - x) * c.feedback + x;
        ASSERT_EQ(bits((y - x) * (y - x)), k.bound) << std::hex << k.target;
        EXPECT_EQ(bits(sv_smoother_process_rel(&c, &s, x)), k.target) << std::hex << k.target;
    }
}

} // namespace
