#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/sv_fastmath.h"

namespace {

uint32_t bits(float x) { return sv_fastmath_bits(x); }
float from_bits(uint32_t u) { return sv_fastmath_from_bits(u); }

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SvFastmathReciprocal, KnownPatterns) {
    struct Case {
        float x;
        uint32_t expected;
    };
    const Case cases[] = {
        {1.0f, 0x3F7FFF35u},
        {2.0f, 0x3EFFFF35u},
        {-2.0f, 0xBEFFFF35u},
        {0.005f, 0x4347FFFBu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bits(sv_fastmath_reciprocal(c.x)), c.expected) << "x = " << c.x;
}

// Results that hang on the seed's last bit, from across one octave and at
// its ends, evaluated apart from this code by the seed and the two steps;
// a seed one higher changes every one but the two ends.
TEST(SvFastmathReciprocal, AcrossTheOctave) {
    struct Case {
        uint32_t x, expected;
    };
    const Case cases[] = {
        {0x3F800000u, 0x3F7FFF35u}, // 1.0
        {0x3F800001u, 0x3F7FFF33u}, // 1.00000012
        {0x3F980001u, 0x3F579435u}, // 1.18750012
        {0x3FA00003u, 0x3F4CCCC7u}, // 1.25000036
        {0x3FB80000u, 0x3F32162Au}, // 1.4375
        {0x3FC80000u, 0x3F23D700u}, // 1.5625
        {0x3FD00000u, 0x3F1D89D6u}, // 1.625
        {0x3FE8000Au, 0x3F0D3DBCu}, // 1.81250119
        {0x3FF00033u, 0x3F088814u}, // 1.87500608
        {0x3FFFFFFFu, 0x3EFFFF36u}, // 1.99999988
    };
    for (const Case& c : cases)
        EXPECT_EQ(bits(sv_fastmath_reciprocal(from_bits(c.x))), c.expected) << std::hex << "x = 0x" << c.x;
}

TEST(SvFastmathReciprocal, SmootherCutoffProduct) {
    const float inv_2pi = from_bits(0x3E22F983u);
    EXPECT_EQ(bits(inv_2pi * sv_fastmath_reciprocal(0.005f)), 0x41FEA5D6u);
}

// Every float of one octave: the relative error stays inside the documented
// band, repeats exactly one octave up and down, and is odd-symmetric.
TEST(SvFastmathReciprocal, ErrorBandOverAWholeOctave) {
    double lo = 1.0, hi = -1.0;
    for (uint32_t u = 0x3F800000u; u < 0x40000000u; ++u) {
        const float x = from_bits(u);
        const float r = sv_fastmath_reciprocal(x);
        const double e = (double)r * (double)x - 1.0; // exact in double
        if (e < lo) lo = e;
        if (e > hi) hi = e;
        if ((u & 0xFFFu) == 0u) {
            // Same mantissa in other octaves: the exponent just shifts.
            ASSERT_EQ(bits(sv_fastmath_reciprocal(x * 1024.0f)), bits(r * (1.0f / 1024.0f)));
            ASSERT_EQ(bits(sv_fastmath_reciprocal(x * (1.0f / 65536.0f))), bits(r * 65536.0f));
            ASSERT_EQ(bits(sv_fastmath_reciprocal(-x)), bits(r) ^ 0x80000000u);
        }
    }
    EXPECT_GE(lo, -1.22e-5);
    EXPECT_LE(hi, 8.1e-8);
    EXPECT_LT(lo, -1.0e-5); // the band is actually used, not a looser seed
}

TEST(SvFastmathReciprocal, ZeroAndNaN) {
    EXPECT_EQ(bits(sv_fastmath_reciprocal(0.0f)), 0x7F800000u);
    EXPECT_TRUE(std::isnan(sv_fastmath_reciprocal(kNaN)));
}

TEST(SvFastmath, AbsMinMaxClip) {
    struct Case {
        const char* what;
        float got;
        float expected;
    };
    const Case cases[] = {
        {"clip(NaN)", sv_fastmath_clip(kNaN, -1.0f, 1.0f), -1.0f},
        {"clip(2)", sv_fastmath_clip(2.0f, -1.0f, 1.0f), 1.0f},
        {"clip(-3)", sv_fastmath_clip(-3.0f, -1.0f, 1.0f), -1.0f},
        {"clip(0.25)", sv_fastmath_clip(0.25f, -1.0f, 1.0f), 0.25f},
        {"abs(-0)", sv_fastmath_abs(-0.0f), 0.0f},
        {"abs(-1.5)", sv_fastmath_abs(-1.5f), 1.5f},
        {"max(NaN, -1)", sv_fastmath_max(kNaN, -1.0f), -1.0f},
        {"min(NaN, 1)", sv_fastmath_min(kNaN, 1.0f), 1.0f},
        // Ties return the second argument, which shows in the sign of zero.
        {"max(+0, -0)", sv_fastmath_max(0.0f, -0.0f), -0.0f},
        {"min(-0, +0)", sv_fastmath_min(-0.0f, 0.0f), 0.0f},
        {"max(3, 2)", sv_fastmath_max(3.0f, 2.0f), 3.0f},
        {"min(2, 3)", sv_fastmath_min(2.0f, 3.0f), 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bits(c.got), bits(c.expected)) << c.what;
    EXPECT_EQ(bits(sv_fastmath_abs(kNaN)) & 0x80000000u, 0u);
    EXPECT_TRUE(std::isnan(sv_fastmath_abs(-kNaN)));
}

} // namespace
