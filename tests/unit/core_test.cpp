// The plug-in core every format builds on: the values it hands the engines,
// the rates it accepts, settling, channels, and the lock-free hand-over of
// values between a main thread and an audio thread (also under two real
// threads, for ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/plugin_core.h"
#include "core/triple_buffer.h"
#include "core/value_handover.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// ----------------------------------------------------------------- rates

TEST(CoreRate, AcceptsWhatTheEngineRunsAt)
{
    struct Case {
        double rate;
        bool accepted;
    } cases[] = {
        {1.0, true},   {44100.0, true}, {192000.0, true}, {1.0e8, true},   {1.0e8 * 1.0000001, false},
        {1e300, false}, {0.0, false},   {-0.0, false},    {-48000.0, false}, {inf, false},
        {-inf, false}, {nan, false},    {1e-50, false}, // rounds to 0 as a float
    };
    for (const Case& c : cases)
        EXPECT_EQ(core_rate_accepted(c.rate), c.accepted) << c.rate;
}

TEST(CoreRate, RefusedRateKeepsTheOneBefore)
{
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 1));
    EXPECT_EQ(c.sampleRate, 44100.0f);
    EXPECT_TRUE(core_set_sample_rate(&c, 96000.0));
    EXPECT_FALSE(core_set_sample_rate(&c, nan));
    EXPECT_FALSE(core_set_sample_rate(&c, 0.0));
    EXPECT_EQ(c.sampleRate, 96000.0f);
}

// ---------------------------------------------------------------- values

TEST(CoreInit, OneOrTwoChannelsAtTheDefaults)
{
    for (uint32_t channels : {0u, 3u, 255u}) {
        PluginCore c;
        std::memset(&c, 0xAB, sizeof c);
        EXPECT_FALSE(core_init(&c, channels)) << channels;
        EXPECT_EQ(c.channels, 0xAB) << "a refused init changed the record";
    }
    for (uint32_t channels : {1u, 2u}) {
        PluginCore c;
        ASSERT_TRUE(core_init(&c, channels));
        EXPECT_EQ(c.channels, channels);
        EXPECT_EQ(core_value(&c, 0), 1.0f); // Gain
        EXPECT_EQ(core_value(&c, 1), 0.0f); // Bias
        for (uint32_t ch = 0; ch < channels; ++ch) {
            EXPECT_EQ(c.engines[ch].clipCoeffs.gain, 1.0f);
            EXPECT_EQ(c.engines[ch].clipCoeffs.bias, 0.0f);
        }
    }
}

// One value after another into a fresh core: whether it counts as a change
// and what the engines then hold (Gain 0.1..10, Bias -2.5..2.5).
TEST(CoreSetValue, IgnoresNonFiniteClampsAndPassesOnlyChanges)
{
    struct Case {
        size_t k;
        double plain;
        bool changed;
        float held;
    } steps[] = {
        {0, 2.0, true, 2.0f},    {0, 2.0, false, 2.0f},   {0, 12.0, true, 10.0f},  {0, 11.0, false, 10.0f},
        {0, nan, false, 10.0f},  {0, inf, false, 10.0f},  {0, -inf, false, 10.0f}, {0, 0.05, true, 0.1f},
        {0, 3.3, true, 3.3f},    {1, -1.0, true, -1.0f},  {1, -7.0, true, -2.5f},  {1, 2.5, true, 2.5f},
        {1, 2.6, false, 2.5f},   {1, -0.0, true, -0.0f},  {1, 0.0, false, 0.0f}, // -0 == 0: no change
        {2, 1.0, false, 0.0f}, // no such position: nothing
    };
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 2));
    for (const Case& s : steps) {
        EXPECT_EQ(core_set_value(&c, s.k, s.plain), s.changed) << s.k << " <- " << s.plain;
        if (s.k >= parameterCount)
            continue;
        EXPECT_EQ(core_value(&c, s.k), s.held) << s.k << " <- " << s.plain;
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const sv_hardclip_coeffs& e = c.engines[ch].clipCoeffs;
            EXPECT_EQ(s.k == 0 ? e.gain : e.bias, s.held) << "engine " << ch << ", " << s.k << " <- " << s.plain;
        }
    }
}

TEST(CoreLoadValues, GivesEveryEngineTheValuesAsTheyStand)
{
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 2));
    const float values[parameterCount] = {4.0f, -0.0f};
    core_load_values(&c, values);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(c.engines[ch].clipCoeffs.gain, 4.0f);
        EXPECT_TRUE(std::signbit(c.engines[ch].clipCoeffs.bias)) << "the loaded -0 reached the engine as it was";
    }
    // One value the caller has found changed: both engines, and the record.
    core_put_value(&c, 1, 1.5f);
    EXPECT_EQ(core_value(&c, 1), 1.5f);
    for (uint32_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ(c.engines[ch].clipCoeffs.bias, 1.5f) << "engine " << ch;
}

// ------------------------------------------------------------- processing

std::vector<float> ramp(size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 1.5f * std::sin(0.05f * static_cast<float>(i));
    return x;
}

// The engine alone, driven as the core should drive it: defaults, a value,
// rate and reset, then the block.
std::vector<float> engineAlone(float gain, const std::vector<float>& in)
{
    Engine e;
    engine_init(&e);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, gain);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.0f);
    engine_set_sample_rate(&e, 48000.0f);
    engine_reset(&e);
    std::vector<float> out(in.size());
    const float* x[1] = {in.data()};
    float* y[1] = {out.data()};
    engine_process(&e, x, y, in.size());
    return out;
}

TEST(CoreProcess, SettledStartAndBothChannelsAsTheEngineAlone)
{
    const std::vector<float> in = ramp(300);
    const std::vector<float> want = engineAlone(3.0f, in);
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 2));
    ASSERT_TRUE(core_set_sample_rate(&c, 48000.0));
    core_start(&c);
    core_set_value(&c, 0, 3.0); // before the settle: the start has no glide
    core_settle(&c);
    std::vector<float> left(in.size()), right = in; // right in place
    const float* x[2] = {in.data(), right.data()};
    float* y[2] = {left.data(), right.data()};
    core_process(&c, x, y, static_cast<uint32_t>(in.size()));
    EXPECT_EQ(std::memcmp(left.data(), want.data(), want.size() * 4), 0);
    EXPECT_EQ(std::memcmp(right.data(), want.data(), want.size() * 4), 0);
}

TEST(CoreProcess, NullInputIsSilenceNullOutputIsSkipped)
{
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 2));
    core_settle(&c);
    const std::vector<float> in = ramp(64);
    std::vector<float> a(64, 7.0f), b(64, 7.0f);
    const float* x[2] = {nullptr, in.data()};
    float* y[2] = {a.data(), nullptr};
    core_process(&c, x, y, 64);
    EXPECT_EQ(a, std::vector<float>(64, 0.0f));
    float* y2[2] = {a.data(), b.data()};
    core_process(&c, nullptr, y2, 64); // no input array at all
    EXPECT_EQ(b, std::vector<float>(64, 0.0f));
    core_process(&c, x, nullptr, 64); // no output array: nothing to do, no crash
    b.assign(64, 7.0f);
    core_process(&c, x, y2, 0);
    EXPECT_EQ(b, std::vector<float>(64, 7.0f)) << "a count of 0 wrote";
}

// ---------------------------------------------------------- triple buffer

struct Wide {
    uint64_t word[8]; // all equal: a torn record shows as unequal words
};
Wide wide(uint64_t v)
{
    Wide w;
    for (uint64_t& x : w.word)
        x = v;
    return w;
}

TEST(TripleBuffer, ReaderGetsTheNewestRecordOnce)
{
    // Each step: puts (0 for none), then a fetch: fresh or not, and the value.
    struct Step {
        std::vector<uint64_t> puts;
        bool fresh;
        uint64_t value;
    } steps[] = {
        {{}, false, 100}, {{1}, true, 1}, {{}, false, 1}, {{2, 3, 4}, true, 4}, {{5}, true, 5},
        {{}, false, 5},   {{6, 7}, true, 7},
    };
    TripleBuffer<Wide> t;
    t.init(wide(100));
    for (const Step& s : steps) {
        for (uint64_t v : s.puts)
            t.put(wide(v));
        EXPECT_EQ(t.fetch(), s.fresh);
        EXPECT_EQ(t.current().word[7], s.value);
    }
}

TEST(TripleBuffer, TwoThreadsNeverSeeATornOrOlderRecord)
{
    TripleBuffer<Wide> t;
    t.init(wide(0));
    constexpr uint64_t last = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t v = 1; v <= last; ++v)
            t.put(wide(v));
        done.store(true, std::memory_order_release);
    });
    uint64_t seen = 0, torn = 0, backwards = 0;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        t.fetch();
        const Wide& w = t.current();
        for (uint64_t x : w.word)
            torn += x != w.word[0];
        backwards += w.word[0] < seen;
        seen = w.word[0];
        if (finished)
            break;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(seen, last) << "the last record written was not the one read last";
}

// ------------------------------------------------------------- hand-over

// One thread playing both sides in a given order: what the main thread reads
// after each step.
TEST(ValueHandOver, MainSeesWhatItSentUntilTheAudioThreadHasIt)
{
    enum Op { Send, Take, Publish };
    struct Step {
        Op op;
        float gain, bias;  // sent, or published
        bool took;         // Take: whether a set came
        float seenGain, seenBias; // handover_current after the step
    } steps[] = {
        {Take, 0, 0, false, 1.0f, 0.0f},      // nothing sent yet: the initial values
        {Publish, 2.0f, 0.5f, false, 2.0f, 0.5f}, // the audio thread's own change
        {Send, 3.0f, -1.0f, false, 3.0f, -1.0f},  // sent, not taken: the sent set
        {Publish, 2.5f, 0.5f, false, 3.0f, -1.0f}, // published before the take: still the sent set
        {Take, 0, 0, true, 3.0f, -1.0f},
        {Publish, 3.0f, -1.0f, false, 3.0f, -1.0f},
        {Publish, 4.0f, -1.0f, false, 4.0f, -1.0f}, // after the take the audio thread's values count
        {Send, 5.0f, 1.0f, false, 5.0f, 1.0f},
        {Send, 6.0f, 2.0f, false, 6.0f, 2.0f},
        {Take, 0, 0, true, 6.0f, 2.0f}, // the newest of two sends
        {Take, 0, 0, false, 6.0f, 2.0f},
        {Publish, 6.0f, 2.0f, false, 6.0f, 2.0f},
    };
    ValueHandOver h;
    const float initial[parameterCount] = {1.0f, 0.0f};
    handover_init(&h, initial);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const float values[parameterCount] = {s.gain, s.bias};
        float got[parameterCount] = {-9.0f, -9.0f};
        switch (s.op) {
        case Send:
            handover_send(&h, values);
            break;
        case Take:
            EXPECT_EQ(handover_take(&h, got), s.took) << "step " << i;
            if (s.took) {
                EXPECT_EQ(got[0], s.seenGain) << "step " << i;
                EXPECT_EQ(got[1], s.seenBias) << "step " << i;
            } else {
                EXPECT_EQ(got[0], -9.0f) << "a take with nothing written to its output, step " << i;
            }
            break;
        case Publish:
            handover_publish(&h, values);
            break;
        }
        float seen[parameterCount];
        handover_current(&h, seen);
        EXPECT_EQ(seen[0], s.seenGain) << "step " << i;
        EXPECT_EQ(seen[1], s.seenBias) << "step " << i;
    }
}

// The main thread sends pairs (v, -v) and reads; the audio thread takes,
// changes the pair as a whole and publishes. Every pair either side sees is
// whole, and the main thread ends where the audio thread ended.
TEST(ValueHandOver, TwoThreadsKeepEverySetWhole)
{
    ValueHandOver h;
    const float start[parameterCount] = {0.0f, -0.0f};
    handover_init(&h, start);
    std::atomic<bool> stop{false};
    uint64_t audioBroken = 0;
    float audioLast = 0;
    std::thread audio([&] {
        float v[parameterCount] = {0.0f, 0.0f};
        while (!stop.load(std::memory_order_acquire)) {
            if (handover_take(&h, v))
                audioBroken += v[1] != -v[0];
            v[0] += 0.5f; // a change of its own, also whole
            v[1] = -v[0];
            handover_publish(&h, v);
        }
        audioLast = v[0];
    });
    uint64_t mainBroken = 0;
    for (int i = 1; i <= 20000; ++i) {
        const float set[parameterCount] = {static_cast<float>(i), -static_cast<float>(i)};
        handover_send(&h, set);
        float seen[parameterCount];
        handover_current(&h, seen);
        mainBroken += seen[1] != -seen[0];
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(audioBroken, 0u);
    EXPECT_EQ(mainBroken, 0u);
    // The audio thread's last publication came after its last take.
    float seen[parameterCount];
    handover_current(&h, seen);
    float pending[parameterCount];
    if (!handover_take(&h, pending)) {
        EXPECT_EQ(seen[0], audioLast);
    } else {
        EXPECT_EQ(seen[0], pending[0]) << "a set not taken must be what the main thread sees";
    }
}

TEST(CoreTake, LoadsASentSetAndPublishesIt)
{
    PluginCore c;
    ASSERT_TRUE(core_init(&c, 1));
    ValueHandOver h;
    handover_init(&h, c.values);
    EXPECT_FALSE(core_take(&c, &h));
    const float sent[parameterCount] = {7.0f, -2.0f};
    handover_send(&h, sent);
    EXPECT_TRUE(core_take(&c, &h));
    EXPECT_EQ(c.engines[0].clipCoeffs.gain, 7.0f);
    EXPECT_EQ(c.engines[0].clipCoeffs.bias, -2.0f);
    core_set_value(&c, 0, 8.0);
    core_publish(&c, &h);
    float seen[parameterCount];
    handover_current(&h, seen);
    EXPECT_EQ(seen[0], 8.0f);
    EXPECT_EQ(seen[1], -2.0f);
}

} // namespace
