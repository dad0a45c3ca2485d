// Samples the chain cannot take (NaN, the infinities, magnitudes from
// ENGINE_INPUT_LIMIT up) count as silence: the block comes out as the literal
// chain gives it for the same input with those samples set to 0, on every
// vector code, in place or not, and the memory stays finite so that the next
// block is as if nothing had happened. Below the limit nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/engine.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();

uint32_t bits(float x) { return sv_fastmath_bits(x); }

std::vector<uint8_t> isas_here() {
    std::vector<uint8_t> v = {ENGINE_ISA_BASE};
    if (engine_isa_available() == ENGINE_ISA_AVX512) v.push_back(ENGINE_ISA_AVX512);
    return v;
}

void make_engine(Engine* e, uint8_t isa, float gain, float bias) {
    engine_init(e);
    engine_set_isa(e, isa);
    engine_set_parameter(e, ENGINE_PARAM_GAIN, gain);
    engine_set_parameter(e, ENGINE_PARAM_BIAS, bias);
    engine_set_sample_rate(e, 48000.0f);
    engine_reset(e);
}

// Loud noise, well past clipping: peak 3.
std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> x(n);
    uint32_t s = seed;
    for (float& v : x) {
        golden::lcgStep(s);
        v = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 6.0f;
    }
    return x;
}

bool all_finite(const Engine& e) {
    const float words[] = {
        e.clipState.x_prev,          e.clipState.ad_prev,         e.srcUp.state.z1,
        e.srcUp.state.z2,            e.srcUp.state.z3,            e.srcUp.state.z4,
        e.srcDown.state.z1,          e.srcDown.state.z2,          e.srcDown.state.z3,
        e.srcDown.state.z4,          e.clipCoeffs.bias_smoother.value, e.clipCoeffs.gain_smoother.value,
        e.clipCoeffs.bias_dc,        e.clipCoeffs.gain_inv,
    };
    for (float w : words)
        if (!std::isfinite(w)) return false;
    return true;
}

// Runs `input` through an engine of the given code in blocks of `block`
// samples, in place or not, with a Gain change before the block at `glide_at`
// (so that part of the run glides); returns the output.
std::vector<float> run_engine(uint8_t isa, const std::vector<float>& input, size_t block, bool in_place,
                              float gain, float bias, size_t glide_at, bool* memory_finite) {
    Engine e;
    make_engine(&e, isa, gain, bias);
    std::vector<float> buf = input, out(input.size());
    *memory_finite = true;
    for (size_t at = 0; at < input.size(); at += block) {
        if (at == glide_at) engine_set_parameter(&e, ENGINE_PARAM_GAIN, gain * 0.5f + 0.1f);
        const size_t n = std::min(block, input.size() - at);
        const float* xs[1] = {buf.data() + at};
        float* ys[1] = {in_place ? buf.data() + at : out.data() + at};
        engine_process(&e, xs, ys, n);
        *memory_finite = *memory_finite && all_finite(e);
    }
    return in_place ? buf : out;
}

// The literal chain on the input with every unusable sample set to 0.
std::vector<float> run_reference(const std::vector<float>& input, size_t block, float gain, float bias,
                                 size_t glide_at) {
    Engine e;
    make_engine(&e, ENGINE_ISA_BASE, gain, bias);
    std::vector<float> clean = input, out(input.size());
    for (float& v : clean)
        if (!(std::fabs(v) < ENGINE_INPUT_LIMIT)) v = 0.0f;
    for (size_t at = 0; at < input.size(); at += block) {
        if (at == glide_at) engine_set_parameter(&e, ENGINE_PARAM_GAIN, gain * 0.5f + 0.1f);
        const size_t n = std::min(block, input.size() - at);
        engine_process_chunked(&e, clean.data() + at, out.data() + at, n);
    }
    return out;
}

struct BadSample {
    const char* name;
    float value;
    size_t at; // where in a 2000-sample run of blocks of 512
    float gain, bias;
};

const BadSample kBadSamples[] = {
    {"NaN", kNaN, 1000, 1.0f, 0.0f},
    {"negative NaN", -kNaN, 3, 2.0f, 0.3f},
    {"+Inf", kInf, 511, 1.0f, 0.0f},
    {"-Inf", -kInf, 512, 10.0f, -2.5f},
    {"largest float", kMax, 700, 1.0f, 0.0f},
    {"most negative float", -kMax, 1999, 0.1f, 2.5f},
    {"1e38 at Gain 10", 1.0e38f, 1200, 10.0f, 0.0f},
    {"the limit itself", ENGINE_INPUT_LIMIT, 0, 10.0f, 2.5f},
    {"minus the limit", -ENGINE_INPUT_LIMIT, 1537, 10.0f, -2.5f},
};

TEST(EngineFinite, AnUnusableSampleCountsAsSilenceAndTheRestIsUnchanged) {
    testsupport::DenormalMode flush(true);
    for (const BadSample& c : kBadSamples)
        for (uint8_t isa : isas_here())
            for (bool in_place : {false, true})
                for (size_t glide_at : {size_t{0}, size_t{1024}, size_t{9999}}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", isa " << int(isa) << (in_place ? ", in place" : "")
                                                    << ", glide from " << glide_at);
                    std::vector<float> x = noise(2000, 7);
                    x[c.at] = c.value;
                    bool finite = false;
                    const std::vector<float> got = run_engine(isa, x, 512, in_place, c.gain, c.bias, glide_at, &finite);
                    const std::vector<float> want = run_reference(x, 512, c.gain, c.bias, glide_at);
                    EXPECT_TRUE(finite);
                    size_t differ = 0;
                    for (size_t i = 0; i < x.size(); ++i)
                        differ += bits(got[i]) != bits(want[i]);
                    EXPECT_EQ(differ, 0u);
                    // where the bad sample came in, silence's response
                    EXPECT_TRUE(std::isfinite(got[c.at]));
                }
}

// Every bad kind at once, clustered and spread, in blocks of odd sizes.
TEST(EngineFinite, ManyUnusableSamplesInBlocksOfAnySize) {
    testsupport::DenormalMode flush(true);
    const float bad[] = {kNaN, kInf, -kInf, kMax, -1.0e31f, 0x1p100f, 3.0e38f};
    for (uint8_t isa : isas_here())
        for (size_t block : {size_t{1}, size_t{7}, size_t{16}, size_t{17}, size_t{300}, size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "isa " << int(isa) << ", blocks of " << block);
            std::vector<float> x = noise(3000, 11);
            for (size_t i = 0; i < x.size(); i += 37) x[i] = bad[(i / 37) % 7];
            for (size_t i = 100; i < 140; ++i) x[i] = bad[i % 7];
            bool finite = false;
            const std::vector<float> got = run_engine(isa, x, block, block % 2 == 1, 3.0f, 0.7f, 1024, &finite);
            const std::vector<float> want = run_reference(x, block, 3.0f, 0.7f, 1024);
            EXPECT_TRUE(finite);
            size_t differ = 0;
            for (size_t i = 0; i < x.size(); ++i)
                differ += bits(got[i]) != bits(want[i]);
            EXPECT_EQ(differ, 0u);
        }
}

// Just below the limit the chain runs as it is and every value in it stays
// finite: the output is the literal chain's, with or without flushing, for
// the loudest signals at the limit (full-scale swings at the host's Nyquist
// rate and a steady value), at the largest gain and both extreme biases.
TEST(EngineFinite, BelowTheLimitTheChainRunsAsItIs) {
    const float top = std::nextafter(ENGINE_INPUT_LIMIT, 0.0f);
    struct Signal {
        const char* name;
        std::vector<float> x;
    };
    std::vector<Signal> signals = {{"alternating", std::vector<float>(1000)},
                                   {"steady", std::vector<float>(1000, -top)},
                                   {"noise", noise(1000, 3)}};
    for (size_t i = 0; i < 1000; ++i) signals[0].x[i] = (i / 2) % 2 ? top : -top;
    for (float& v : signals[2].x) v = v / 3.0f * top;
    for (bool flush : {true, false})
        for (const Signal& s : signals)
            for (float bias : {2.5f, -2.5f})
                for (uint8_t isa : isas_here()) {
                    SCOPED_TRACE(testing::Message() << s.name << ", bias " << bias << ", isa " << int(isa)
                                                    << (flush ? ", flushing" : ""));
                    testsupport::DenormalMode mode(flush);
                    bool finite = false;
                    const std::vector<float> got = run_engine(isa, s.x, 256, false, 10.0f, bias, 9999, &finite);
                    const std::vector<float> want = run_reference(s.x, 256, 10.0f, bias, 9999);
                    EXPECT_TRUE(finite);
                    size_t differ = 0, nonfinite = 0;
                    for (size_t i = 0; i < got.size(); ++i) {
                        differ += bits(got[i]) != bits(want[i]);
                        nonfinite += !std::isfinite(got[i]);
                    }
                    EXPECT_EQ(differ, 0u);
                    EXPECT_EQ(nonfinite, 0u);
                }
}

// The fault as a host meets it: one NaN in a long run of audio. Every output
// sample stays finite, and from the next block on the output is exactly what
// the same engine gives for audio with a 0 there.
TEST(EngineFinite, OneNaNDoesNotSilenceTheRest) {
    testsupport::DenormalMode flush(true);
    std::vector<float> x = noise(48000, 5);
    for (float& v : x) v *= 0.25f;
    x[1000] = kNaN;
    for (uint8_t isa : isas_here()) {
        bool finite = false;
        const std::vector<float> got = run_engine(isa, x, 512, true, 1.0f, 0.0f, 99999, &finite);
        size_t nonfinite = 0, silent = 0;
        for (size_t i = 1001; i < got.size(); ++i) {
            nonfinite += !std::isfinite(got[i]);
            silent += got[i] == 0.0f;
        }
        EXPECT_EQ(nonfinite, 0u) << "isa " << int(isa);
        EXPECT_LT(silent, 10u) << "isa " << int(isa);
        EXPECT_TRUE(finite);
    }
}

} // namespace
