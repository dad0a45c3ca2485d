#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/sv_src_int.h"
#include "tests/support/golden.h"

namespace {

uint32_t bits(float x) { return sv_fastmath_bits(x); }
float from_bits(uint32_t u) { return sv_fastmath_from_bits(u); }

const float kSentinel = from_bits(0x7FC0BEEFu); // a NaN no filter produces

struct Src {
    sv_src_int_coeffs c{};
    sv_src_int_state s{};

    explicit Src(int32_t ratio, float x0 = 0.0f) {
        sv_src_int_init(&c, ratio);
        sv_src_int_reset_state(&c, &s, x0);
    }

    // Runs the input and returns what was written, detected by sentinels.
    std::vector<float> run(const std::vector<float>& in, size_t room) {
        std::vector<float> out(room + 8, kSentinel);
        sv_src_int_process(&c, &s, in.data(), out.data(), in.size());
        size_t written = 0;
        while (written < out.size() && bits(out[written]) != bits(kSentinel))
            ++written;
        for (size_t i = written; i < out.size(); ++i)
            EXPECT_EQ(bits(out[i]), bits(kSentinel)) << "gap in output at " << i;
        out.resize(written);
        return out;
    }
};

std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        golden::lcgStep(seed);
        x = (float)(int32_t)seed * (1.0f / 2147483648.0f);
    }
    return v;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * 4) == 0);
}

TEST(SvSrcInt, RatioTwoWords) {
#if defined(__APPLE__)
    const uint32_t expected[5] = {0x3DC078D6u, 0x36A4A7A3u, 0xBEF8D8C4u, 0x358A571Cu, 0xBC90B5C6u};
#else
    const uint32_t expected[5] = {0x3DC078D6u, 0x36A4A7B5u, 0xBEF8D8C4u, 0x358A5722u, 0xBC90B5C4u};
#endif
    for (int32_t ratio : {2, -2}) {
        sv_src_int_coeffs c{};
        sv_src_int_init(&c, ratio);
        EXPECT_EQ(c.ratio, ratio);
        const float got[5] = {c.b0, c.ma1, c.ma2, c.ma3, c.ma4};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bits(got[i]), expected[i]) << "ratio " << ratio << ", word " << i;
        // Unity DC gain in float: 16 b0 = 1 - ma1 - ma2 - ma3 - ma4.
        EXPECT_EQ(bits(((((1.0f - c.ma1) - c.ma2) - c.ma3) - c.ma4) / 16.0f), bits(c.b0));
    }
}

// Outputs after a reset for silence, worked out apart from this code from the
// recursions, each operation rounded to float in the order given: they catch
// a wrong grouping or order that a comparison with the module itself would
// share. An impulse leaves most terms zero, so a signal follows it: with it,
// moving any one addition out of its place changes an output. The macOS words
// change two of the upsampler's impulse outputs in the last bit.
TEST(SvSrcInt, IndependentlyWorkedOutOutputsOfRatioTwo) {
    const std::vector<float> signal = {-0.15f, 0.65f, -0.75f, -0.55f, 0.25f, 0.9f,   0.15f,  -0.21f,
                                       0.95f,  -0.91f, 0.72f, -0.42f, -0.71f, -0.76f, -0.38f, 0.63f};
    struct Case {
        int32_t ratio;
        std::vector<float> in;
        std::vector<uint32_t> out;
    };
    const Case cases[] = {
#if defined(__APPLE__)
        {2, {1, 0, 0, 0},
         {0x3e4078d6u, 0x3f4078e5u, 0x3f84a93eu, 0x3ec5da46u, 0xbea35efeu, 0xbe4decb2u, 0x3e0c0edau, 0x3dba30efu}},
#else
        {2, {1, 0, 0, 0},
         {0x3e4078d6u, 0x3f4078e5u, 0x3f84a93eu, 0x3ec5da46u, 0xbea35efeu, 0xbe4decb1u, 0x3e0c0edbu, 0x3dba30efu}},
#endif
        {-2, {1, 0, 0, 0, 0, 0, 0, 0}, {0x3dc078d6u, 0x3f04a93fu, 0xbe235f01u, 0x3d8c0eddu}},
        {2, {signal.begin(), signal.begin() + 8},
         {0xbce6f768u, 0xbde6f77bu, 0xbd08589eu, 0x3edc8939u, 0x3f149fafu, 0xbe90a8eau, 0xbf8de6f5u, 0xbf590220u,
          0xbe3e26c8u, 0x3e440809u, 0x3eea45dcu, 0x3f495b87u, 0x3f5efe57u, 0x3ecebb2cu, 0xbe07c4bcu, 0xbe82b00cu}},
        {-2, signal,
         {0xbc66f768u, 0x3dc4e16au, 0xbed84458u, 0x3ed6e9bdu, 0x3e8538bau, 0x3d801570u, 0xbdd9f1a1u, 0xbf42e988u}},
    };
    for (const Case& c : cases) {
        Src src(c.ratio);
        const std::vector<float> got = src.run(c.in, c.out.size());
        ASSERT_EQ(got.size(), c.out.size()) << "ratio " << c.ratio;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(bits(got[i]), c.out[i]) << "ratio " << c.ratio << ", output " << i;
    }
}

TEST(SvSrcInt, BilinearDesignReproducesRatioTwo) {
    sv_src_int_coeffs table{}, design{};
    sv_src_int_init(&table, 2);
    sv_src_int_design_bilinear(2u, &design);
    EXPECT_NEAR(design.b0, table.b0, 5e-6);
    EXPECT_NEAR(design.ma1, table.ma1, 5e-6);
    EXPECT_NEAR(design.ma2, table.ma2, 5e-6);
    EXPECT_NEAR(design.ma3, table.ma3, 5e-6);
    EXPECT_NEAR(design.ma4, table.ma4, 5e-6);
}

std::complex<double> response(const sv_src_int_coeffs& c, double f_over_rate) {
    const std::complex<double> zi = std::polar(1.0, -2.0 * 3.14159265358979323846 * f_over_rate);
    const std::complex<double> num = (double)c.b0 * std::pow(1.0 + zi, 4);
    const std::complex<double> den =
        1.0 - (double)c.ma1 * zi - (double)c.ma2 * zi * zi - (double)c.ma3 * std::pow(zi, 3) -
        (double)c.ma4 * std::pow(zi, 4);
    return num / den;
}

// Other factors: Butterworth with -3 dB at the lower rate's Nyquist frequency,
// unity DC gain in float, and a stable recursion (the impulse response dies).
TEST(SvSrcInt, OtherRatiosAreStableLowPasses) {
    for (int32_t ratio : {3, -3, 4, -5, 8, -16}) {
        const int32_t r = ratio < 0 ? -ratio : ratio;
        Src src(ratio);
        EXPECT_EQ(src.c.ratio, ratio);
        EXPECT_EQ(bits(((((1.0f - src.c.ma1) - src.c.ma2) - src.c.ma3) - src.c.ma4) * 0.0625f),
                  bits(src.c.b0));
        // Bilinear Butterworth: |H|^2 = 1 / (1 + (tan(pi f) / tan(pi fc))^8), fc = 1 / (2 r).
        const double pi = 3.14159265358979323846;
        for (double f_over_fc : {0.25, 0.5, 0.9, 1.0, 1.3}) {
            const double f = f_over_fc * 0.5 / r;
            const double w = std::pow(std::tan(pi * f) / std::tan(pi * 0.5 / r), 8.0);
            EXPECT_NEAR(std::abs(response(src.c, f)), 1.0 / std::sqrt(1.0 + w), 1e-3)
                << "ratio " << ratio << ", f/fc " << f_over_fc;
        }

        std::vector<float> in(4000 * r, 0.0f);
        in[0] = 1.0f;
        const std::vector<float> out = src.run(in, ratio > 0 ? in.size() * r : in.size() / r);
        ASSERT_EQ(out.size(), ratio > 0 ? in.size() * r : in.size() / r);
        for (size_t i = out.size() - 100; i < out.size(); ++i)
            ASSERT_LT(std::fabs(out[i]), 1e-12f) << ratio;
    }
}

// Factors 0 and 1 have no rate change and get the binomial FIR: its impulse
// response is (1, 4, 6, 4, 1) / 16 and then exactly zero.
TEST(SvSrcInt, RatioOneIsTheBinomialFir) {
    for (int32_t ratio : {1, -1}) {
        Src src(ratio);
        std::vector<float> in(8, 0.0f);
        in[0] = 1.0f;
        const std::vector<float> out = src.run(in, 8);
        const float expected[8] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f, 0.0f, 0.0f, 0.0f};
        ASSERT_EQ(out.size(), 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bits(out[i]), bits(expected[i])) << "ratio " << ratio << ", sample " << i;
    }
}

// Ratio 0 is inert: finite words, a finite reset, and processing writes
// nothing and leaves the state alone.
TEST(SvSrcInt, RatioZeroWritesNothing) {
    Src src(0, 0.75f);
    for (float w : {src.c.b0, src.c.ma1, src.c.ma2, src.c.ma3, src.c.ma4, src.s.z1, src.s.z2, src.s.z3,
                    src.s.z4})
        EXPECT_TRUE(std::isfinite(w));
    const sv_src_int_state before = src.s;
    EXPECT_TRUE(src.run(noise(64, 5), 64).empty());
    EXPECT_EQ(memcmp(&before, &src.s, sizeof before), 0);
}

TEST(SvSrcInt, ExtremeRatioIsDefined) {
    sv_src_int_coeffs c{};
    sv_src_int_init(&c, INT32_MIN);
    EXPECT_EQ(c.ratio, INT32_MIN);
    EXPECT_TRUE(std::isfinite(c.b0));
    sv_src_int_state s{};
    sv_src_int_reset_state(&c, &s, 0.0f);
    float out[2] = {kSentinel, kSentinel};
    const float in[3] = {1.0f, 2.0f, 3.0f};
    sv_src_int_process(&c, &s, in, out, 3);
    EXPECT_NE(bits(out[0]), bits(kSentinel));
    EXPECT_EQ(bits(out[1]), bits(kSentinel));
    EXPECT_EQ(s.phase, INT32_MAX - 2);
}

TEST(SvSrcInt, SilenceGivesSilenceAndExactCounts) {
    const std::vector<float> zeros(48, 0.0f);
    Src up(2), down(-2);
    const std::vector<float> u = up.run(zeros, 96);
    const std::vector<float> d = down.run(zeros, 24);
    ASSERT_EQ(u.size(), 96u);
    ASSERT_EQ(d.size(), 24u);
    for (float v : u) EXPECT_EQ(bits(v), 0u);
    for (float v : d) EXPECT_EQ(bits(v), 0u);
    EXPECT_EQ(down.s.phase, 0);
}

TEST(SvSrcInt, ResetSteadyStates) {
    const float c = 0.6f;
    Src down(-2, c);
    const float w = c / ((((1.0f - down.c.ma1) - down.c.ma2) - down.c.ma3) - down.c.ma4);
    for (float z : {down.s.z1, down.s.z2, down.s.z3, down.s.z4})
        EXPECT_EQ(bits(z), bits(w));
    EXPECT_EQ(down.s.phase, 0);

    Src up(2, c);
    const sv_src_int_coeffs& k = up.c;
    const float z4 = (k.ma4 + k.b0) * c;
    const float z3 = (k.ma3 + 4.0f * k.b0) * c + z4;
    const float z2 = (k.ma2 + 6.0f * k.b0) * c + z3;
    const float z1 = (k.ma1 + 4.0f * k.b0) * c + z2;
    EXPECT_EQ(bits(up.s.z1), bits(z1));
    EXPECT_EQ(bits(up.s.z2), bits(z2));
    EXPECT_EQ(bits(up.s.z3), bits(z3));
    EXPECT_EQ(bits(up.s.z4), bits(z4));

    // The downsampler reset for c and fed c puts out c up to rounding at once.
    const std::vector<float> out = down.run(std::vector<float>(64, c), 32);
    for (float y : out)
        EXPECT_NEAR(y, c, 4e-7f);
}

// Unity DC gain: from silence, a long constant run settles within rounding of
// the input, in both directions. The upsampler's rounding leaves a limit cycle
// of period four; the downsampler lands on a fixed point.
TEST(SvSrcInt, ConstantInputSettlesAtItsValue) {
    for (float c : {1.0f, -0.3f, 0.77f}) {
        Src up(2), down(-2);
        const std::vector<float> u = up.run(std::vector<float>(2000, c), 4000);
        const std::vector<float> d = down.run(std::vector<float>(4000, c), 2000);
        for (size_t i = u.size() - 64; i < u.size(); ++i) {
            ASSERT_EQ(bits(u[i]), bits(u[i - 4])) << "up not settled, c = " << c;
            ASSERT_NEAR(u[i], c, 4.0f * std::numeric_limits<float>::epsilon()) << c;
        }
        for (size_t i = d.size() - 64; i < d.size(); ++i) {
            ASSERT_EQ(bits(d[i]), bits(d[i - 1])) << "down not settled, c = " << c;
            ASSERT_NEAR(d[i], c, 4.0f * std::numeric_limits<float>::epsilon()) << c;
        }
    }
}

TEST(SvSrcInt, SplittingCallsChangesNothing) {
    const std::vector<float> x = noise(300, 77);
    const size_t splits[] = {1, 7, 16, 17, 0, 40, 3, 216};
    for (int32_t ratio : {2, -2}) {
        const size_t per = ratio > 0 ? 2 : 1;
        Src whole(ratio), parts(ratio);
        const std::vector<float> ref = whole.run(x, x.size() * per);
        std::vector<float> got;
        size_t at = 0;
        for (size_t n : splits) {
            std::vector<float> piece(x.begin() + at, x.begin() + at + n);
            const std::vector<float> out = parts.run(piece, n * per);
            got.insert(got.end(), out.begin(), out.end());
            at += n;
        }
        ASSERT_EQ(at, x.size());
        EXPECT_TRUE(same_bits(ref, got)) << "ratio " << ratio;
        EXPECT_EQ(memcmp(&whole.s, &parts.s, sizeof whole.s), 0);
    }
}

TEST(SvSrcInt, DownsamplerPhase) {
    Src down(-2);
    const std::vector<float> x = noise(8, 3);
    // Three inputs from phase 0: outputs at the first and third, ends at phase 1.
    const std::vector<float> first = down.run({x[0], x[1], x[2]}, 2);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(down.s.phase, 1);
    // The next call skips its first input and produces at its second.
    const std::vector<float> second = down.run({x[3], x[4]}, 1);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(down.s.phase, 1);

    Src ref(-2);
    const std::vector<float> all = ref.run({x[0], x[1], x[2], x[3], x[4]}, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(bits(all[0]), bits(first[0]));
    EXPECT_EQ(bits(all[1]), bits(first[1]));
    EXPECT_EQ(bits(all[2]), bits(second[0]));
}

TEST(SvSrcInt, EmptyCallChangesNothing) {
    for (int32_t ratio : {2, -2}) {
        Src src(ratio);
        src.run(noise(33, 1), 66); // odd count leaves the downsampler at phase 1
        const sv_src_int_state before = src.s;
        float out = kSentinel;
        sv_src_int_process(&src.c, &src.s, nullptr, &out, 0);
        EXPECT_EQ(bits(out), bits(kSentinel));
        EXPECT_EQ(memcmp(&before, &src.s, sizeof before), 0) << ratio;
    }
}

// A signal at the higher rate's Nyquist frequency is what the filter removes.
TEST(SvSrcInt, NyquistInputDecays) {
    Src down(-2);
    std::vector<float> x(400);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i & 1) ? -0.9f : 0.9f;
    const std::vector<float> y = down.run(x, 200);
    for (size_t i = 150; i < y.size(); ++i)
        EXPECT_LT(std::fabs(y[i]), 1e-5f) << i;
    EXPECT_GT(std::fabs(y[0]), 1e-3f);
}

} // namespace
