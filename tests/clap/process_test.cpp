// Audio through each plug-in against the engine driven the same way, bit for
// bit, channel by channel: every rate, block sizes from 1 to 16384, in place,
// non-finite input, reset and re-activation, events at their own samples, and
// fuzzed values.
#include <algorithm>
#include <cmath>
#include <string>

#include "tests/clap/clap_rig.h"
#include "tests/support/shared_buffers.h"

using namespace claprig;

namespace {

// Sends audio through each plug-in kind and expects the exact bits that the engine gives when fed
// the same samples and changes. The usual path is that seeded audio and changes are made, an
// Instance is activated, throughPlugin cuts the audio into blocks, and the result is compared with
// reference. Other tests compare two Instances, or fill the CLAP process structure by hand to try
// channel counts that do not match the ports. Seeds are fixed, so a failure repeats.
class Process : public EachPlugin {};

TEST_P(Process, RatesRefused)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    // 1 GHz is finite and positive, so this needs an upper limit besides the checks for sign and
    // NaN.
    for (double rate : {0.0, -48000.0, (double)NAN, (double)INFINITY, 1.0e9})
        EXPECT_FALSE(in.p->activate(in.p, rate, 1, 512)) << "activate at " << rate << " Hz";
    // A refused rate must leave the plug-in inactive, or this activate would be refused as well.
    EXPECT_TRUE(in.activate(48000.0)) << "then 48 kHz";
    EXPECT_FALSE(in.p->activate(in.p, 44100.0, 1, 512)) << "a second activate while active";
}

TEST_P(Process, Rates1kHzTo768kHz)
{
    Random r{11};
    for (double rate : {1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0,
                        352800.0, 384000.0, 705600.0, 768000.0}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        Instance in(kind());
        ASSERT_TRUE(in);
        ASSERT_TRUE(in.activate(rate, 512));
        Audio x = spread(randomAudio(3000, static_cast<uint64_t>(rate)), kind().channels);
        std::vector<Change> changes = randomChanges(r, x[0].size(), 12, true);
        Audio y = throughPlugin(in, x, changes, {512});
        EXPECT_TRUE(clean(y)) << "finite, no subnormal";
        EXPECT_TRUE(sameBits(y, reference(x, rate, 1.0f, 0.0f, changes))) << "the engine's bits";
    }
}

TEST_P(Process, BlockSizes1To16384)
{
    std::vector<float> mono = randomAudio(20000, 3);
    Random r{5};
    std::vector<Change> changes = randomChanges(r, mono.size(), 40, false);
    Audio x = spread(mono, kind().channels);
    // Computed once over the whole length. A shorter run can be checked against its start because
    // a sample's output cannot depend on later samples or changes.
    Audio want = reference(x, 48000.0, 1.0f, 0.0f, changes);
    for (uint32_t max : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 64u, 100u, 512u, 1000u, 4096u, 16384u}) {
        std::vector<uint32_t> fixed{max}, random;
        // From 1 to max inclusive, since no block may exceed the maximum given to activate.
        for (int i = 0; i < 64; ++i)
            random.push_back(1 + r.below(max));
        for (const auto* sizes : {&fixed, &random}) {
            SCOPED_TRACE((sizes == &fixed ? "blocks of " : "random blocks up to ") + std::to_string(max));
            Instance in(kind());
            ASSERT_TRUE(in);
            ASSERT_TRUE(in.activate(48000.0, max));
            // At least 4000 samples and two full blocks, within the 20000 there are: max 100 gives
            // 4000, 4096 gives 8192, and 16384 is held to 20000, one full block and 3616 samples.
            size_t n = std::min<size_t>(mono.size(), std::max<size_t>(4000, 2 * size_t(max)));
            Audio part, wantPart;
            for (size_t c = 0; c < x.size(); ++c) {
                part.emplace_back(x[c].begin(), x[c].begin() + n);
                wantPart.emplace_back(want[c].begin(), want[c].begin() + n);
            }
            EXPECT_TRUE(sameBits(throughPlugin(in, part, changes, *sizes), wantPart));
        }
    }
}

TEST_P(Process, InPlaceGivesTheOutOfPlaceBits)
{
    Audio x = spread(randomAudio(6000, 17), kind().channels);
    Random r{19};
    std::vector<Change> changes = randomChanges(r, x[0].size(), 20, true);
    Instance a(kind()), b(kind());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a.activate(44100.0) && b.activate(44100.0));
    Audio apart = throughPlugin(a, x, changes, {256, 7, 1000});
    Audio same = throughPlugin(b, x, changes, {256, 7, 1000}, true);
    EXPECT_TRUE(sameBits(apart, same));
    EXPECT_TRUE(clean(apart));
}

TEST_P(Process, NonFiniteInputGivesFiniteOutput)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    ASSERT_TRUE(in.activate(48000.0));
    std::vector<float> x = randomAudio(2000, 23);
    // At 64 samples a block, the NaN and the two infinities fall in separate blocks: 1, 7 and 14,
    // counted from 0. The two huge samples are neighbours of opposite sign, and their difference,
    // 6e38, is beyond the largest float, about 3.4e38. 1.0e-42f is subnormal.
    x[100] = NAN;
    x[500] = INFINITY;
    x[900] = -INFINITY;
    x[1300] = 3.0e38f;
    x[1301] = -3.0e38f;
    x[1500] = 1.0e-42f;
    EXPECT_TRUE(clean(in.run(spread(x, kind().channels), {64}))) << "for NaN, infinite and huge input";
}

TEST_P(Process, ResetAndReactivationSettleAtTheCurrentValues)
{
    Audio x = spread(randomAudio(3000, 29), kind().channels);
    Instance fresh(kind());
    ASSERT_TRUE(fresh);
    // Values set before activation, so this run starts settled and serves as the expected output
    // for both paths below.
    settle(fresh, 4.0f, -0.7f);
    ASSERT_TRUE(fresh.activate(44100.0));
    Audio want = fresh.run(x, {128});

    Instance in(kind());
    // Starts at another rate and changes values inside a block, so the second activation has a
    // different rate, old audio and just-changed values to clear away.
    ASSERT_TRUE(in.activate(96000.0));
    Events e;
    e.add(10, gainId, 4.0).add(20, biasId, -0.7);
    Audio scratch = x;
    in.block(x, scratch, 0, 512, &e);
    in.deactivate();
    ASSERT_TRUE(in.activate(44100.0)) << "re-activate";
    EXPECT_TRUE(sameBits(in.run(x, {128}), want)) << "re-activation";

    // Leaves audio history behind, so that reset has something to clear.
    in.run(x, {300});
    in.p->reset(in.p);
    EXPECT_TRUE(sameBits(in.run(x, {128}), want)) << "reset";
}

// One event inside a block against the engine split there; two at one time:
// the later wins; one beyond the block's end: at its end.
TEST_P(Process, EventsAtTheirOwnSamples)
{
    Audio x = spread(randomAudio(1024, 41), kind().channels);
    // Bias changes at 300 and gain at 301, so one segment is a single sample long.
    std::vector<Change> changes = {{100, gainId, 7.0}, {300, biasId, 1.0}, {300, biasId, -1.5}, {301, gainId, 0.5}};
    Instance in(kind());
    ASSERT_TRUE(in);
    ASSERT_TRUE(in.activate(48000.0));
    EXPECT_TRUE(sameBits(throughPlugin(in, x, changes, {1024}), reference(x, 48000.0, 1.0f, 0.0f, changes)));
    EXPECT_EQ(in.value(biasId), -1.5) << "the later of two events at one sample wins";

    Instance late(kind());
    ASSERT_TRUE(late.activate(48000.0));
    Events e;
    e.add(5000, gainId, 3.0);
    Audio head;
    for (const auto& c : x)
        head.emplace_back(c.begin(), c.begin() + 512);
    Audio y = head;
    late.block(head, y, 0, 512, &e);
    EXPECT_TRUE(sameBits(y, reference(head, 48000.0, 1.0f, 0.0f, {}))) << "an event beyond the block leaves it alone";
    EXPECT_EQ(late.value(gainId), 3.0) << "and applies at its end";
}

TEST_P(Process, FuzzedValuesAndBlocks)
{
    Random r{43};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Odd rounds are very quiet, even ones loud. With the rate switching at round 3, both
        // levels meet both rates: 0 to 2 run at 44.1 kHz, 3 to 5 at 192 kHz.
        Audio x = spread(randomAudio(8000, 100 + round, round % 2 ? 1e-30f : 8.0f), kind().channels);
        std::vector<Change> changes = randomChanges(r, x[0].size(), 200, true);
        std::vector<uint32_t> sizes;
        for (int i = 0; i < 50; ++i)
            sizes.push_back(1 + r.below(700));
        Instance in(kind());
        ASSERT_TRUE(in);
        double rate = round < 3 ? 44100.0 : 192000.0;
        ASSERT_TRUE(in.activate(rate, 700));
        Audio y = throughPlugin(in, x, changes, sizes);
        EXPECT_TRUE(clean(y)) << "finite, no subnormal";
        EXPECT_TRUE(sameBits(y, reference(x, rate, 1.0f, 0.0f, changes))) << "the engine's bits";
        for (clap_id id : {gainId, biasId}) {
            const ParamExpect& p = paramOf(id);
            double v = in.value(id);
            // The limits are cast since the stored value is a float: 0.1 as a float is slightly
            // above the double 0.1.
            EXPECT_TRUE(v >= static_cast<float>(p.min) && v <= static_cast<float>(p.max)) << "values in range";
        }
    }
}

// Buffers that do not match the ports: one channel too few on the input or
// on the output gives silence on every output channel given (nothing of the
// plug-in's runs); one too many on each side: the port's channels as always,
// silence on the extra output.
TEST_P(Process, ChannelCountsThatDoNotMatchThePorts)
{
    const uint32_t c = kind().channels;
    struct Case {
        const char* what;
        uint32_t inputs, outputs;
        bool runs;
    };
    const Case cases[] = {
        {"one input channel too few", c - 1, c, false},
        {"one output channel too few", c, c - 1, false},
        {"one channel too many each way", c + 1, c + 1, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Instance in(kind());
        ASSERT_TRUE(in);
        ASSERT_TRUE(in.activate(48000.0));
        Audio x = spread(randomAudio(300, 83), c + 1);
        // 7.0 marks samples that nobody wrote, which tells an untouched channel from a silent one.
        Audio y(c + 1, std::vector<float>(300, 7.0f));
        std::vector<float*> inCh, outCh;
        // Pointers for c + 1 channels exist in each case, whatever count the buffer declares, so a
        // write past the declared count lands in real memory and shows as a lost 7.0.
        for (uint32_t k = 0; k < c + 1; ++k) {
            inCh.push_back(x[k].data());
            outCh.push_back(y[k].data());
        }
        clap_audio_buffer_t inBuf{inCh.data(), nullptr, t.inputs, 0, 0};
        clap_audio_buffer_t outBuf{outCh.data(), nullptr, t.outputs, 0, 0};
        Events none;
        clap_process_t proc{};
        // -1 is CLAP's value for a steady time that is not available.
        proc.steady_time = -1;
        proc.frames_count = 300;
        proc.audio_inputs = &inBuf;
        proc.audio_outputs = &outBuf;
        proc.audio_inputs_count = 1;
        proc.audio_outputs_count = 1;
        proc.in_events = &none.in;
        proc.out_events = &noOutput;
        EXPECT_EQ(in.p->process(in.p, &proc), CLAP_PROCESS_CONTINUE);
        Audio want = reference(Audio(x.begin(), x.begin() + c), 48000.0, 1.0f, 0.0f, {});
        for (uint32_t k = 0; k < c + 1; ++k) {
            const std::vector<float> unwritten(300, 7.0f), silence(300, 0.0f);
            // Traced for two channels: one input too few gives silence, silence, unwritten; one
            // output too few gives silence, unwritten, unwritten; one too many gives the engine's
            // output twice, then silence.
            const std::vector<float>& expected =
                k >= t.outputs ? unwritten : t.runs && k < c ? want[k] : silence;
            EXPECT_TRUE(sameBits({y[k]}, {expected})) << "output channel " << k;
        }
    }
}

// Hosts may hand one buffer to more than one port channel: a mono source on
// both inputs, an output on the other channel's input. Each channel still
// gives what the engine gives on its input as it was before the block, in
// blocks of any length, with or without a sample the engine counts as
// silence.
TEST_P(Process, SharedBuffersGiveEachChannelItsOwnInput)
{
    if (kind().channels < 2)
        GTEST_SKIP() << "one channel: in place is all a host can share";
    const uint32_t n = testhost::sharedFrames;
    for (bool bad : {false, true}) {
        for (const testhost::SharedBuffers& t : testhost::sharedBufferCases) {
            SCOPED_TRACE(std::string(t.what) + (bad ? ", a NaN on the left" : ""));
            // Two buffers of audio and a spare one; the cases pick inputs and outputs by index, so
            // an output may be one of the inputs.
            Audio pool = {randomAudio(n, 91), randomAudio(n, 92), std::vector<float>(n, 7.0f)};
            if (bad)
                pool[testhost::sharedA][40] = NAN;
            // The engine takes a NaN as 0; the reference runs below its input limit.
            Audio x = {pool[t.inL], pool[t.inR]};
            // x was copied before any block ran, since the plug-in may write over the pool's
            // inputs.
            for (std::vector<float>& ch : x)
                std::replace_if(ch.begin(), ch.end(), [](float v) { return std::isnan(v); }, 0.0f);
            Instance in(kind());
            ASSERT_TRUE(in);
            ASSERT_TRUE(in.activate(48000.0));
            for (uint32_t done = 0, k = 0; done < n; ++k) {
                const uint32_t m = testhost::sharedBlock(k, n - done);
                // Input and output move on by the same done, so a block overwrites just its own m
                // frames and later input is still intact.
                ASSERT_EQ(in.process({pool[t.inL].data() + done, pool[t.inR].data() + done},
                                     {pool[t.outL].data() + done, pool[t.outR].data() + done}, m),
                          CLAP_PROCESS_CONTINUE);
                done += m;
            }
            EXPECT_TRUE(sameBits({pool[t.outL], pool[t.outR]}, reference(x, 48000.0, 1.0f, 0.0f, {})));
        }
    }
}

CLAP_EACH_PLUGIN(Process);

} // namespace
