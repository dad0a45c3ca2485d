#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"
#include "tests/support/vector_codes.h"

namespace {

uint32_t bits(float x) { return sv_fastmath_bits(x); }

uint8_t g_isa = ENGINE_ISA_BASE; // the one make_engine gives an engine

void make_engine(Engine* e, float rate, float gain, float bias) {
    testsupport::makeEngine(e, g_isa, rate, gain, bias);
}

// Everything but the scratch buffer, compared as bytes: the records whole,
// so that a field added to any of them is compared too. Names the record
// that holds the first difference.
std::string state_difference(const Engine& a, const Engine& b) {
    struct Range {
        const char* name;
        size_t begin, end;
    };
    const size_t buf_end = offsetof(Engine, buf) + sizeof a.buf;
    const Range ranges[] = {
        {"clipCoeffs", offsetof(Engine, clipCoeffs), offsetof(Engine, clipState)},
        {"clipState", offsetof(Engine, clipState), offsetof(Engine, srcUp)},
        {"srcUp", offsetof(Engine, srcUp), offsetof(Engine, srcDown)},
        {"srcDown", offsetof(Engine, srcDown), offsetof(Engine, buf)},
        {"after buf", buf_end, sizeof(Engine)},
    };
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&b);
    std::string diff;
    for (const Range& r : ranges)
        for (size_t i = r.begin; i < r.end; ++i)
            if (pa[i] != pb[i]) {
                diff += std::string(r.name) + " (byte " + std::to_string(i - r.begin) + ") ";
                break;
            }
    return diff;
}

std::vector<float> noise(size_t n, float peak, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        golden::lcgStep(seed);
        x = peak * ((float)(int32_t)seed * (1.0f / 2147483648.0f));
    }
    return v;
}

std::vector<float> sine(size_t n, float freq, float rate, float amp) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amp * (float)std::sin(2.0 * 3.14159265358979323846 * freq * (double)i / rate);
    return v;
}

// A block of the given length, preceded by parameter changes (NaN = keep).
struct Block {
    uint64_t n;
    float gain = std::numeric_limits<float>::quiet_NaN();
    float bias = std::numeric_limits<float>::quiet_NaN();
};

struct Scenario {
    const char* name;
    float rate, gain, bias;
    std::vector<float> input;
    std::vector<Block> blocks; // cycled until the input is used up
    bool compensation = true;
};

void apply(Engine* e, const Block& b) {
    if (!std::isnan(b.gain)) engine_set_parameter(e, ENGINE_PARAM_GAIN, b.gain);
    if (!std::isnan(b.bias)) engine_set_parameter(e, ENGINE_PARAM_BIAS, b.bias);
}

std::vector<Scenario> scenarios() {
    std::vector<float> impulse_then_silence(6000, 0.0f);
    impulse_then_silence[3] = 1.0f;
    impulse_then_silence[3001] = -0.8f;
    std::vector<float> mixed = noise(9000, 1.5f, 11);
    for (size_t i = 3000; i < 4500; ++i) mixed[i] = 0.0f;      // silence: midpoint branch
    for (size_t i = 6000; i < 7000; ++i) mixed[i] = 0.9999f;   // DC: steady midpoint
    const std::vector<Block> splits = {{1}, {7}, {16}, {17}, {40}, {4096}, {3}, {33}};
    return {
        {"noise, settled", 48000.0f, 2.0f, 0.3f, noise(20000, 1.5f, 1), {{4096}}},
        {"noise, odd splits", 48000.0f, 2.0f, 0.3f, noise(20000, 1.5f, 2), splits},
        {"sine 1k, splits", 48000.0f, 5.0f, -0.4f, sine(20000, 1000.0f, 48000.0f, 1.0f), splits},
        {"sine, gain glides", 44100.0f, 1.0f, 0.0f, sine(30000, 1000.0f, 44100.0f, 0.9f),
         {{512, 10.0f}, {512}, {512, 0.1f}, {2000}, {17, 3.0f}, {4096}, {40, 1.0f}, {1}, {7}}},
        {"noise, gain and bias glides", 96000.0f, 1.0f, 0.0f, noise(40000, 1.5f, 3),
         {{512, 10.0f, 2.5f}, {512, std::numeric_limits<float>::quiet_NaN(), -2.5f},
          {16, 0.1f, 0.7f}, {4096}, {1, 2.0f}, {40, std::numeric_limits<float>::quiet_NaN(), 0.0f},
          {3000}, {7, 6.0f, -1.0f}}},
        {"bias glides alone, then both with the gain landing first", 48000.0f, 2.0f, 0.0f,
         noise(12000, 1.5f, 7),
         {{600, std::numeric_limits<float>::quiet_NaN(), 0.8f}, {701}, {300, 3.0f, -0.5f}, {2000}}},
        {"heavy drive, silence and DC", 48000.0f, 10.0f, 1.2f, mixed, splits},
        {"gain glides without compensation", 48000.0f, 0.5f, -0.2f, noise(12000, 1.5f, 5),
         {{333, 8.0f}, {1000}, {15, 0.5f, 0.9f}, {2048}}, false},
        // Glides whose first step lands exactly on the relative sticky bound
        // (see SvSmoother.RelativeBoundToTheLastBit): the bound's last bit
        // decides whether they snap at once.
        {"gain snaps on the bound's last bit", 48000.0f, sv_fastmath_from_bits(0x3FD5E979u), 0.25f,
         noise(600, 1.5f, 13), {{64, sv_fastmath_from_bits(0x3FD62067u)}, {16}}},
        {"gain snaps down on the bound's last bit", 48000.0f, sv_fastmath_from_bits(0x411008D9u), -0.5f,
         noise(600, 1.5f, 14), {{33, sv_fastmath_from_bits(0x410FE3EFu)}, {512}}},
        {"decay into denormals", 48000.0f, 1.0f, 0.0f, impulse_then_silence, {{512}, {17}}},
    };
}

// Runs the scenario through engine_process (in place or not) and through the
// literal chain, engine_process_chunked; returns the outputs of both.
void run_both(const Scenario& s, bool in_place, std::vector<float>* got, std::vector<float>* want,
              Engine* eng, Engine* ref) {
    make_engine(eng, s.rate, s.gain, s.bias);
    make_engine(ref, s.rate, s.gain, s.bias);
    sv_hardclip_set_gain_compensation(&eng->clipCoeffs, s.compensation);
    sv_hardclip_set_gain_compensation(&ref->clipCoeffs, s.compensation);
    got->assign(s.input.size(), 0.0f);
    want->assign(s.input.size(), 0.0f);
    std::vector<float> io = s.input;
    size_t at = 0;
    for (size_t k = 0; at < s.input.size(); ++k) {
        const Block& b = s.blocks[k % s.blocks.size()];
        const uint64_t n = std::min<uint64_t>(b.n, s.input.size() - at);
        apply(eng, b);
        apply(ref, b);
        if (in_place) {
            float* p = io.data() + at;
            const float* xs[1] = {p};
            float* ys[1] = {p};
            engine_process(eng, xs, ys, n);
        } else {
            const float* xs[1] = {s.input.data() + at};
            float* ys[1] = {got->data() + at};
            engine_process(eng, xs, ys, n);
        }
        engine_process_chunked(ref, s.input.data() + at, want->data() + at, n);
        at += n;
    }
    if (in_place) *got = io;
}

// Every scenario, in place and not, with the vector code that g_isa names.
void expect_matches_reference() {
    for (const Scenario& s : scenarios()) {
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (in_place ? ", in place" : ", separate buffers"));
            std::vector<float> got, want;
            Engine eng, ref;
            run_both(s, in_place, &got, &want, &eng, &ref);
            size_t first_diff = got.size();
            for (size_t i = 0; i < got.size() && first_diff == got.size(); ++i)
                if (bits(got[i]) != bits(want[i])) first_diff = i;
            EXPECT_EQ(first_diff, got.size()) << "first differing sample";
            EXPECT_EQ(state_difference(eng, ref), "");
        }
    }
}

// The comparisons with the literal chain, once per vector code; one that this
// processor or system cannot run is reported as skipped.
class EngineVectorCode : public testsupport::VectorCodeTest {
protected:
    void SetUp() override {
        VectorCodeTest::SetUp();
        if (!IsSkipped()) g_isa = isa();
    }
    void TearDown() override { g_isa = ENGINE_ISA_BASE; }
};

INSTANTIATE_TEST_SUITE_P(Engine, EngineVectorCode, testsupport::vectorCodes(), testsupport::vectorCodeName);

TEST_P(EngineVectorCode, MatchesReferenceChain) {
    expect_matches_reference();
}

#if defined(TEST_DENORMAL_MODE)
// The component runs the engine with denormals flushed.
TEST_P(EngineVectorCode, MatchesReferenceChainWithFlushToZero) {
    testsupport::DenormalMode flush(true);
    expect_matches_reference();
}

// The decay scenario really reaches the subnormal range, and flushing changes
// the result: both settings above are exercised, not the same path twice.
TEST(Engine, DecayScenarioReachesDenormals) {
    const Scenario s = scenarios().back();
    Engine eng, ref;
    std::vector<float> plain, flushed, want;
    {
        testsupport::DenormalMode keep(false);
        run_both(s, false, &plain, &want, &eng, &ref);
    }
    {
        testsupport::DenormalMode flush(true);
        run_both(s, false, &flushed, &want, &eng, &ref);
    }
    size_t subnormal_plain = 0, subnormal_flushed = 0;
    for (float v : plain) subnormal_plain += std::fpclassify(v) == FP_SUBNORMAL;
    for (float v : flushed) subnormal_flushed += std::fpclassify(v) == FP_SUBNORMAL;
    EXPECT_GT(subnormal_plain, 0u);
    EXPECT_EQ(subnormal_flushed, 0u);
}
#endif

// Bad values from a host: a NaN target (bad input samples count as silence,
// engine_finite_test.cpp). What
// follows must still be the chain's bits, NaN patterns and state included:
// the clip of a NaN is -1 (the comparison is false), which a vector max or
// min that propagates NaNs would get wrong.
TEST_P(EngineVectorCode, NonFiniteValuesMatchReference) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint64_t index; // parameter set before the second block, or 2 for none
        float value;
        size_t bad_at; // input sample replaced, or past the end for none
        float bad;
    };
    const Case cases[] = {
        {"NaN bias target", ENGINE_PARAM_BIAS, nan, ~size_t{0}, 0.0f},
        {"NaN gain target", ENGINE_PARAM_GAIN, nan, ~size_t{0}, 0.0f},
    };
    const std::vector<float> base = noise(1800, 1.5f, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x = base;
        if (c.bad_at < x.size()) x[c.bad_at] = c.bad;
        Engine eng, ref;
        make_engine(&eng, 48000.0f, 2.0f, 0.3f);
        make_engine(&ref, 48000.0f, 2.0f, 0.3f);
        std::vector<float> got(x.size()), want(x.size());
        for (size_t at = 0; at < x.size(); at += 300) {
            if (at == 300) {
                engine_set_parameter(&eng, c.index, c.value);
                engine_set_parameter(&ref, c.index, c.value);
            }
            const float* xs[1] = {x.data() + at};
            float* ys[1] = {got.data() + at};
            engine_process(&eng, xs, ys, 300);
            engine_process_chunked(&ref, x.data() + at, want.data() + at, 300);
        }
        EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        EXPECT_EQ(state_difference(eng, ref), "");
    }
}

// Processing before the first engine_reset is not how the component drives
// the engine, but it must still be the chain's result: the smoothed gain
// starts at 0 with no reciprocal computed for it.
TEST_P(EngineVectorCode, ProcessBeforeResetMatchesReference) {
    Engine eng, ref;
    for (Engine* e : {&eng, &ref}) {
        engine_init(e);
        engine_set_isa(e, g_isa);
        engine_set_parameter(e, ENGINE_PARAM_GAIN, 2.0f);
        engine_set_parameter(e, ENGINE_PARAM_BIAS, 0.4f);
        engine_set_sample_rate(e, 48000.0f);
    }
    const std::vector<float> x = noise(3000, 1.5f, 21);
    std::vector<float> got(x.size()), want(x.size());
    for (size_t at = 0; at < x.size(); at += 300) {
        const float* xs[1] = {x.data() + at};
        float* ys[1] = {got.data() + at};
        engine_process(&eng, xs, ys, 300);
        engine_process_chunked(&ref, x.data() + at, want.data() + at, 300);
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << i;
    EXPECT_EQ(state_difference(eng, ref), "");
}

// engine_init takes the widest code here; a request for one that is not
// available (or no such code) falls back to the baseline.
TEST(Engine, PicksTheWidestVectorCodeAvailable) {
    Engine e;
    engine_init(&e);
    EXPECT_EQ(e.isa, engine_isa_available());
    EXPECT_EQ(engine_set_isa(&e, 7), ENGINE_ISA_BASE);
    EXPECT_EQ(engine_set_isa(&e, ENGINE_ISA_AVX512), engine_isa_available());
    EXPECT_EQ(engine_set_isa(&e, ENGINE_ISA_BASE), ENGINE_ISA_BASE);
    RecordProperty("avx512", engine_isa_available() == ENGINE_ISA_AVX512 ? "tested" : "not on this processor");
}

TEST(Engine, InitConfiguration) {
    Engine e;
    memset(&e, 0xA5, sizeof e);
    engine_init(&e);
    EXPECT_TRUE(e.clipCoeffs.gain_compensation);
    EXPECT_EQ(bits(e.clipCoeffs.gain), bits(1.0f));
    EXPECT_EQ(bits(e.clipCoeffs.bias), bits(0.0f));
    EXPECT_EQ(bits(e.clipCoeffs.smooth.cutoff), 0x41FEA5D6u);
    EXPECT_EQ(e.srcUp.coeffs.ratio, 2);
    EXPECT_EQ(e.srcDown.coeffs.ratio, -2);
    EXPECT_EQ(bits(e.srcUp.coeffs.b0), 0x3DC078D6u);
    EXPECT_EQ(memcmp(&e.srcUp.coeffs.b0, &e.srcDown.coeffs.b0, 5 * sizeof(float)), 0);
}

TEST(Engine, SampleRateIsDoubledForTheSmoothers) {
    Engine e;
    make_engine(&e, 48000.0f, 1.0f, 0.0f);
    EXPECT_EQ(bits(e.clipCoeffs.smooth.rate_over_2pi), 0x466EBB7Fu);
    EXPECT_EQ(bits(e.clipCoeffs.smooth.feedback), 0x3F7F7739u);
}

TEST(Engine, SetParameterByIndex) {
    Engine e;
    make_engine(&e, 48000.0f, 1.0f, 0.0f);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 2.0f);
    EXPECT_EQ(bits(e.clipCoeffs.gain), bits(2.0f));
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, -1.0f);
    EXPECT_EQ(bits(e.clipCoeffs.bias), bits(-1.0f));
    // Stored only: the smoothed values move during processing.
    EXPECT_EQ(bits(e.clipCoeffs.gain_smoother.value), bits(1.0f));
    EXPECT_EQ(bits(e.clipCoeffs.bias_smoother.value), bits(0.0f));
    Engine before = e;
    for (uint64_t index : {uint64_t{2}, uint64_t{1} << 32, ~uint64_t{0}}) {
        engine_set_parameter(&e, index, 5.0f);
        EXPECT_EQ(memcmp(&before, &e, sizeof e), 0) << index;
    }
}

TEST(Engine, ZeroCountDoesNothing) {
    Engine e;
    make_engine(&e, 48000.0f, 3.0f, 0.2f);
    const std::vector<float> x = noise(100, 1.0f, 4);
    std::vector<float> y(100);
    const float* xs[1] = {x.data()};
    float* ys[1] = {y.data()};
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 7.0f); // a glide pending
    engine_process(&e, xs, ys, 37);
    const Engine before = e;
    float out = 12.5f;
    float* ys0[1] = {&out};
    engine_process(&e, xs, ys0, 0);
    EXPECT_EQ(memcmp(&before, &e, sizeof e), 0);
    EXPECT_EQ(out, 12.5f);
}

TEST(Engine, SilenceAfterResetIsExactlyZero) {
    const float settings[][2] = {{1.0f, 0.0f}, {0.1f, -2.5f}, {10.0f, 2.5f}, {2.0f, 0.3f},
                                 {3.7f, -0.999f}, {0.5f, 1.0f}};
    for (const auto& gb : settings) {
        Engine e;
        make_engine(&e, 48000.0f, gb[0], gb[1]);
        std::vector<float> io(1000, 0.0f);
        float* p = io.data();
        const float* xs[1] = {p};
        float* ys[1] = {p};
        engine_process(&e, xs, ys, io.size());
        for (size_t i = 0; i < io.size(); ++i)
            ASSERT_EQ(io[i], 0.0f) << "gain " << gb[0] << ", bias " << gb[1] << ", sample " << i;
    }
}

// Two smoothing steps per host sample: gain 1 -> 2 settles at the 2975th
// step, i.e. within host sample 1488; bias 0 -> 1 at the 3307th, sample 1654.
TEST(Engine, GlidesStepOncePerOversampledSample) {
    struct Case {
        uint64_t index;
        float from, to;
        uint64_t settles_at;
    };
    const Case cases[] = {{ENGINE_PARAM_GAIN, 1.0f, 2.0f, 1488}, {ENGINE_PARAM_BIAS, 0.0f, 1.0f, 1654}};
    for (const Case& c : cases) {
        Engine e;
        make_engine(&e, 48000.0f, 1.0f, 0.0f);
        engine_set_parameter(&e, c.index, c.from);
        engine_reset(&e);
        engine_set_parameter(&e, c.index, c.to);
        std::vector<float> x = sine(c.settles_at, 1000.0f, 48000.0f, 0.5f);
        const float* xs[1] = {x.data()};
        float* ys[1] = {x.data()};
        engine_process(&e, xs, ys, c.settles_at - 1);
        const float* smoothed =
            c.index == 0 ? &e.clipCoeffs.gain_smoother.value : &e.clipCoeffs.bias_smoother.value;
        EXPECT_NE(*smoothed, c.to) << c.index;
        EXPECT_GT(*smoothed, c.from) << c.index;
        if (c.index == 0) { // compensation follows the glide
            EXPECT_EQ(bits(e.clipCoeffs.gain_inv), bits(sv_fastmath_reciprocal(*smoothed)));
        }
        const float* xs1[1] = {x.data() + c.settles_at - 1};
        float* ys1[1] = {x.data() + c.settles_at - 1};
        engine_process(&e, xs1, ys1, 1);
        EXPECT_EQ(bits(*smoothed), bits(c.to)) << c.index;
    }
}

TEST(Engine, ResetJumpsToTargetsAndForgetsTheSignal) {
    Engine e, fresh;
    make_engine(&e, 48000.0f, 1.0f, 0.0f);
    std::vector<float> x = noise(300, 1.5f, 8);
    const float* xs[1] = {x.data()};
    float* ys[1] = {x.data()};
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 4.0f);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.6f);
    engine_process(&e, xs, ys, x.size());
    ASSERT_NE(e.clipCoeffs.gain_smoother.value, 4.0f);
    engine_reset(&e);
    EXPECT_EQ(bits(e.clipCoeffs.gain_smoother.value), bits(4.0f));
    EXPECT_EQ(bits(e.clipCoeffs.gain_inv), bits(sv_fastmath_reciprocal(4.0f)));
    make_engine(&fresh, 48000.0f, 4.0f, 0.6f);
    EXPECT_EQ(state_difference(e, fresh), "");
}

} // namespace

// Every float rate from 1 Hz to the engine's highest (about 2.3e8 of them)
// gives the smoothers a feedback in [0, 1), so every parameter glides and
// settles; rates beyond, which the formats refuse, give one at 1 or above
// (the gain then never moves or diverges after a step).
TEST(EngineSampleRate, EveryRateUpToTheBoundGivesAFeedbackBelowOne)
{
    Engine e;
    engine_init(&e);
    const sv_smoother_coeffs base = e.clipCoeffs.smooth;
    auto feedback = [&base](float rate) {
        sv_smoother_coeffs c = base;
        sv_smoother_set_sample_rate(&c, rate + rate); // as engine_set_sample_rate
        sv_smoother_reset_coeffs(&c);
        return c.feedback;
    };
    const float top = static_cast<float>(ENGINE_MAX_SAMPLE_RATE);
    ASSERT_EQ(static_cast<double>(top), ENGINE_MAX_SAMPLE_RATE);
    uint64_t bad = 0;
    float first = 0.0f;
    for (float r = 1.0f; r <= top; r = std::nextafter(r, 2.0f * top)) {
        const float f = feedback(r);
        if (!(f >= 0.0f && f < 1.0f) && bad++ == 0)
            first = r;
    }
    EXPECT_EQ(bad, 0u) << "first at " << first << " Hz";

    struct Beyond {
        float rate;
        float feedback; // NaN: outside [0, 1), not pinned
    } beyond[] = {
        {1980136192.0f, 1.00000012f},
        {2842170943.0f, 1.0f},
        {5714449920.0f, std::numeric_limits<float>::quiet_NaN()},
        {3e38f, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Beyond& b : beyond) {
        const float f = feedback(b.rate);
        if (std::isnan(b.feedback))
            EXPECT_FALSE(f >= 0.0f && f < 1.0f) << b.rate << " Hz gives " << f;
        else
            EXPECT_EQ(f, b.feedback) << b.rate << " Hz";
    }
}
