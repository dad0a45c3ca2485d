// engine_process2 against engine_process on each channel alone: every
// output bit and the whole record afterwards, over block-size patterns,
// parameter schedules (alike on both channels, as the formats give them, and
// differing), bad samples in either channel, records set up differently, in
// place or not, in each vector code.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noise(size_t n, float peak, uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        golden::lcgStep(seed);
        x = peak * (static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f));
    }
    return v;
}

std::vector<float> sine(size_t n, float freq, float rate, float amp)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amp * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * freq * static_cast<double>(i) / rate));
    return v;
}

// The record's bytes but the scratch buffer; "" when they agree.
std::string record_difference(const Engine& a, const Engine& b)
{
    const size_t buf = offsetof(Engine, buf), buf_end = buf + sizeof a.buf;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(Engine); ++i)
        if ((i < buf || i >= buf_end) && pa[i] != pb[i])
            return "byte " + std::to_string(i);
    return "";
}

// The first index where the bits differ, or the size.
size_t first_difference(const std::vector<float>& got, const std::vector<float>& want)
{
    for (size_t i = 0; i < got.size(); ++i)
        if (sv_fastmath_bits(got[i]) != sv_fastmath_bits(want[i]))
            return i;
    return got.size();
}

// A parameter given before block `block` to channel 0, 1 or both (2).
struct Change {
    size_t block;
    int channel;
    uint64_t index;
    float value;
};

// Block `k` of a pattern (cycled) and the changes before it.
struct Schedule {
    const char* name;
    std::vector<Change> changes;
    size_t period = 0; // the changes repeat every `period` blocks (0: once)
};

const std::vector<Schedule>& schedules()
{
    static const std::vector<Schedule> s = {
        {"settled", {}},
        {"a Gain point every block on both", {{0, 2, ENGINE_PARAM_GAIN, 4.0f}, {1, 2, ENGINE_PARAM_GAIN, 2.0f}}, 2},
        {"Gain and Bias glide on both",
         {{0, 2, ENGINE_PARAM_GAIN, 10.0f}, {0, 2, ENGINE_PARAM_BIAS, 2.5f}, {3, 2, ENGINE_PARAM_BIAS, -1.0f},
          {6, 2, ENGINE_PARAM_GAIN, 0.1f}, {6, 2, ENGINE_PARAM_BIAS, 0.7f}, {9, 2, ENGINE_PARAM_GAIN, 3.0f}}},
        {"Bias glides alone on both", {{1, 2, ENGINE_PARAM_BIAS, 0.8f}, {5, 2, ENGINE_PARAM_BIAS, -0.6f}}},
        {"only channel b glides", {{0, 1, ENGINE_PARAM_GAIN, 6.0f}, {4, 1, ENGINE_PARAM_BIAS, -0.9f}}},
        // Either channel's glide landing first ends the paired run.
        {"Gain glides to other targets, a's landing first",
         {{0, 0, ENGINE_PARAM_GAIN, 3.0f}, {0, 1, ENGINE_PARAM_GAIN, 8.0f}}},
        {"Gain glides to other targets, b's landing first",
         {{0, 0, ENGINE_PARAM_GAIN, 8.0f}, {0, 1, ENGINE_PARAM_GAIN, 3.0f}}},
        {"a's Gain glides, b's Bias", {{1, 0, ENGINE_PARAM_GAIN, 0.5f}, {1, 1, ENGINE_PARAM_BIAS, 1.5f}}},
        // Not from a format (they drop values that are not finite), but the
        // chain's bits all the same: the clip of a NaN is -1.
        {"a NaN Gain target on both", {{2, 2, ENGINE_PARAM_GAIN, kNaN}}},
        {"a NaN Bias target on both", {{1, 2, ENGINE_PARAM_BIAS, kNaN}}},
    };
    return s;
}

struct Pattern {
    const char* name;
    std::vector<uint64_t> sizes; // cycled until the input is used up
};

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> p = {
        {"one call", {1u << 20}}, {"1", {1}},     {"2", {2}},   {"64", {64}},
        {"512", {512}},           {"511, 513", {511, 513}},     {"uneven", {1, 7, 16, 17, 40, 3, 33, 2, 4096}},
    };
    return p;
}

void apply(Engine* a, Engine* b, const Schedule& s, size_t block)
{
    for (const Change& c : s.changes) {
        const bool now = s.period ? block % s.period == c.block : block == c.block;
        if (!now)
            continue;
        if (c.channel != 1)
            engine_set_parameter(a, c.index, c.value);
        if (c.channel != 0)
            engine_set_parameter(b, c.index, c.value);
    }
}

// Both channels through engine_process2 (records a, b) and each alone
// through engine_process (records ra, rb) in the same blocks with the same
// changes; the outputs and the records must agree.
struct Buffers {
    bool in_place = false;     // y[k] is x[k]
    bool shared_input = false; // x[0] and x[1] the same buffer (not with in_place)
};

void expect_channels_alone(Engine* a, Engine* b, Engine* ra, Engine* rb, const std::vector<float>& xa,
                           const std::vector<float>& xb, const Schedule& s, const Pattern& p, Buffers run)
{
    const size_t n = xa.size();
    std::vector<float> ia = xa, ib = run.shared_input ? xa : xb;
    std::vector<float> ya(n), yb(n), wa(n), wb(n);
    size_t at = 0;
    for (size_t k = 0; at < n; ++k) {
        const size_t m = std::min<size_t>(p.sizes[k % p.sizes.size()], n - at);
        apply(a, b, s, k);
        apply(ra, rb, s, k);
        const float* x2[2] = {ia.data() + at, run.shared_input ? ia.data() + at : ib.data() + at};
        float* y2[2] = {run.in_place ? ia.data() + at : ya.data() + at,
                        run.in_place ? ib.data() + at : yb.data() + at};
        engine_process2(a, b, x2, y2, m);
        const float* x1a[1] = {xa.data() + at};
        const float* x1b[1] = {run.shared_input ? xa.data() + at : xb.data() + at};
        float* y1a[1] = {wa.data() + at};
        float* y1b[1] = {wb.data() + at};
        engine_process(ra, x1a, y1a, m);
        engine_process(rb, x1b, y1b, m);
        at += m;
    }
    if (run.in_place) {
        ya = ia;
        yb = ib;
    }
    EXPECT_EQ(first_difference(ya, wa), n) << "channel a: first differing sample";
    EXPECT_EQ(first_difference(yb, wb), n) << "channel b: first differing sample";
    EXPECT_EQ(record_difference(*a, *ra), "") << "channel a's record";
    EXPECT_EQ(record_difference(*b, *rb), "") << "channel b's record";
}

class EngineStereo : public testsupport::VectorCodeTest {};
INSTANTIATE_TEST_SUITE_P(Engine, EngineStereo, testsupport::vectorCodes(), testsupport::vectorCodeName);

// Two engines set up alike, every schedule in every block pattern, in place
// and not, with flush-to-zero on (as the formats run the engine) and off.
TEST_P(EngineStereo, EachChannelAsAlone)
{
    const std::vector<float> xa = noise(6000, 1.5f, 1);
    const std::vector<float> xb = sine(6000, 1000.0f, 48000.0f, 0.9f);
    for (bool flush : {true, false}) {
#if defined(TEST_DENORMAL_MODE)
        testsupport::DenormalMode mode(flush);
#else
        if (!flush)
            continue;
#endif
        for (const Schedule& s : schedules())
            for (const Pattern& p : patterns())
                for (bool in_place : {false, true}) {
                    SCOPED_TRACE(std::string(s.name) + ", blocks " + p.name + (in_place ? ", in place" : "") +
                                 (flush ? ", flushing" : ""));
                    Engine a, b, ra, rb;
                    for (Engine* e : {&a, &b, &ra, &rb})
                        testsupport::makeEngine(e, isa(), 48000.0f, 2.0f, 0.3f);
                    expect_channels_alone(&a, &b, &ra, &rb, xa, xb, s, p, Buffers{in_place, false});
                }
    }
}

// Both channels reading one buffer, as a mono source on a stereo track.
TEST_P(EngineStereo, OneInputForBothChannels)
{
    const std::vector<float> x = noise(3000, 1.5f, 5);
    Engine a, b, ra, rb;
    for (Engine* e : {&a, &b, &ra, &rb})
        testsupport::makeEngine(e, isa(), 48000.0f, 2.0f, 0.3f);
    expect_channels_alone(&a, &b, &ra, &rb, x, x, schedules()[1], patterns()[6], Buffers{false, true});
}

// Samples the chain cannot take count as silence in their own channel only:
// each channel comes out as engine_process gives it alone (which the finite
// tests hold to the literal chain on the mended input), whatever the other
// channel carries.
TEST_P(EngineStereo, BadSamplesStayInTheirChannel)
{
    testsupport::DenormalMode flush(true);
    struct Bad {
        int channel;
        size_t from, to; // [from, to)
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Bad> bad;
    };
    const Case cases[] = {
        {"NaN first in a", {{0, 0, 1, kNaN}}},
        {"+Inf at the end of b's first block", {{1, 511, 512, kInf}}},
        {"-Inf in a and NaN in b at the same sample", {{0, 1000, 1001, -kInf}, {1, 1000, 1001, kNaN}}},
        {"1e38 in b, 2^100 in a", {{1, 3, 4, 1.0e38f}, {0, 2999, 3000, ENGINE_INPUT_LIMIT}}},
        {"a run of NaN across a block boundary in a", {{0, 500, 530, kNaN}}},
        {"b bad from the start for 600 samples", {{1, 0, 600, -kInf}}},
        {"-NaN at the last sample of b", {{1, 2999, 3000, -kNaN}}},
    };
    const Pattern pats[] = {{"512", {512}}, {"uneven", {1, 7, 16, 17, 40, 3, 33, 2, 4096}}, {"one call", {3000}}};
    for (const Case& c : cases)
        for (const Pattern& p : pats)
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", blocks " + p.name + (in_place ? ", in place" : ""));
                std::vector<float> x[2] = {noise(3000, 1.5f, 7), noise(3000, 1.5f, 8)};
                for (const Bad& bad : c.bad)
                    for (size_t i = bad.from; i < bad.to; ++i)
                        x[bad.channel][i] = bad.value;
                Engine a, b, ra, rb;
                for (Engine* e : {&a, &b, &ra, &rb})
                    testsupport::makeEngine(e, isa(), 48000.0f, 2.0f, 0.3f);
                expect_channels_alone(&a, &b, &ra, &rb, x[0], x[1], schedules()[1], p, Buffers{in_place, false});
            }
}

// A record set up again with one value given and no reset since: the
// smoothed values glide from 0 with nothing derived from them yet.
void start_unreset(Engine* e, uint64_t index, float value)
{
    const uint8_t isa = e->isa;
    engine_init(e);
    engine_set_isa(e, isa);
    engine_set_parameter(e, index, value);
    engine_set_sample_rate(e, 48000.0f);
}

// Records that differ in what the pair shares, or that the fused path does
// not take: the channels run one after the other, with their own bits.
TEST_P(EngineStereo, RecordsSetUpDifferently)
{
    testsupport::DenormalMode flush(true);
    struct Case {
        const char* name;
        void (*setup)(Engine* a, Engine* b); // after make_engine, on both a pair and its references
    };
    const Case cases[] = {
        {"no gain compensation on either",
         [](Engine* a, Engine* b) {
             sv_hardclip_set_gain_compensation(&a->clipCoeffs, false);
             sv_hardclip_set_gain_compensation(&b->clipCoeffs, false);
         }},
        {"no gain compensation on b", [](Engine*, Engine* b) { sv_hardclip_set_gain_compensation(&b->clipCoeffs, false); }},
        {"b at 96 kHz",
         [](Engine*, Engine* b) {
             engine_set_sample_rate(b, 96000.0f);
             engine_reset(b);
         }},
        {"b on the baseline code", [](Engine*, Engine* b) { engine_set_isa(b, ENGINE_ISA_BASE); }},
        {"other values on b, settled",
         [](Engine*, Engine* b) {
             engine_set_parameter(b, ENGINE_PARAM_GAIN, 7.0f);
             engine_set_parameter(b, ENGINE_PARAM_BIAS, -1.5f);
             engine_reset(b);
         }},
        {"neither reset since its values changed",
         [](Engine* a, Engine* b) {
             start_unreset(a, ENGINE_PARAM_GAIN, 2.0f);
             start_unreset(b, ENGINE_PARAM_GAIN, 2.0f);
         }},
        {"b not reset since its values changed", [](Engine*, Engine* b) { start_unreset(b, ENGINE_PARAM_BIAS, 0.4f); }},
        {"b's downsampler between its outputs",
         [](Engine*, Engine* b) {
             const float in = 0.25f;
             float out = 0.0f;
             sv_src_int_process(&b->srcDown.coeffs, &b->srcDown.state, &in, &out, 1);
         }},
    };
    const std::vector<float> xa = noise(2500, 1.5f, 3);
    const std::vector<float> xb = noise(2500, 1.5f, 4);
    for (const Case& c : cases)
        for (const Schedule* s : {&schedules()[0], &schedules()[2]}) {
            SCOPED_TRACE(std::string(c.name) + ", " + s->name);
            Engine a, b, ra, rb;
            for (Engine* e : {&a, &b, &ra, &rb})
                testsupport::makeEngine(e, isa(), 48000.0f, 2.0f, 0.3f);
            c.setup(&a, &b);
            c.setup(&ra, &rb);
            expect_channels_alone(&a, &b, &ra, &rb, xa, xb, *s, patterns()[6], Buffers{false, false});
        }
}

// One record passed for both channels: the channels one after the other, as
// two engine_process calls on it.
TEST_P(EngineStereo, OneRecordForBoth)
{
    const std::vector<float> xa = noise(700, 1.5f, 9), xb = noise(700, 1.5f, 10);
    Engine e, r;
    testsupport::makeEngine(&e, isa(), 48000.0f, 2.0f, 0.3f);
    testsupport::makeEngine(&r, isa(), 48000.0f, 2.0f, 0.3f);
    std::vector<float> ya(700), yb(700), wa(700), wb(700);
    const float* x2[2] = {xa.data(), xb.data()};
    float* y2[2] = {ya.data(), yb.data()};
    engine_process2(&e, &e, x2, y2, 700);
    const float* x1a[1] = {xa.data()};
    const float* x1b[1] = {xb.data()};
    float* y1a[1] = {wa.data()};
    float* y1b[1] = {wb.data()};
    engine_process(&r, x1a, y1a, 700);
    engine_process(&r, x1b, y1b, 700);
    EXPECT_EQ(first_difference(ya, wa), 700u);
    EXPECT_EQ(first_difference(yb, wb), 700u);
    EXPECT_EQ(record_difference(e, r), "");
}

TEST(EngineStereoCount, ZeroFramesChangeNothing)
{
    Engine a, b, ra, rb;
    for (Engine* e : {&a, &b, &ra, &rb})
        testsupport::makeEngine(e, ENGINE_ISA_BASE, 48000.0f, 2.0f, 0.3f);
    engine_set_parameter(&a, ENGINE_PARAM_GAIN, 5.0f);
    engine_set_parameter(&ra, ENGINE_PARAM_GAIN, 5.0f);
    float y[2] = {7.0f, 7.0f};
    const float* x2[2] = {nullptr, nullptr};
    float* y2[2] = {y, y + 1};
    engine_process2(&a, &b, x2, y2, 0);
    EXPECT_EQ(y[0], 7.0f);
    EXPECT_EQ(y[1], 7.0f);
    EXPECT_EQ(record_difference(a, ra), "");
    EXPECT_EQ(record_difference(b, rb), "");
}

} // namespace
