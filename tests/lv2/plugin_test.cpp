// The LV2 plug-in driven as an LV2 host drives it: the descriptor, instances
// made without any host feature, the fixed sessions whose output hashes are
// known, lifecycles a host may choose (activate and deactivate again, run(0),
// ports left unconnected), control values a host may send (out of range, not
// finite, changed every block) and the bits against the VST 3 module fed the
// same values at the same block starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/support/component_rig.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/fp_traps.h"
#include "tests/support/golden.h"

namespace {

using lv2host::Instance;

// -------------------------------------------------------------- sessions

// Control values from a sample on; each span is run in blocks of the sizes
// given in turn, which must not change the output.
struct Span {
    size_t from;
    float gain;
    float bias;
};

// A fixed session as an LV2 host plays it: the control ports hold the values
// the changes left, from each change's sample on. A settled session's values
// are there from the first run; otherwise the first run is run(0) at the
// defaults, and every span then glides.
std::vector<Span> spansOf(const golden::Session& g)
{
    std::vector<Span> spans;
    float gain = lv2host::defaultGain, bias = lv2host::defaultBias;
    for (size_t k = 0; k < g.changeCount; ++k) {
        (g.changes[k].index == 0 ? gain : bias) = g.changes[k].value;
        if (k + 1 == g.changeCount || g.changes[k + 1].at != g.changes[k].at)
            spans.push_back({g.changes[k].at, gain, bias});
    }
    return spans;
}

std::vector<float> render(const golden::Session& g, const std::vector<float>& in, const std::vector<uint32_t>& blocks)
{
    Instance p(g.rate);
    EXPECT_TRUE(p.ok());
    std::vector<float> out(in.size());
    if (!g.settled)
        p.run(in.data(), out.data(), 0);
    const std::vector<Span> spans = spansOf(g);
    size_t b = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
        size_t end = k + 1 < spans.size() ? spans[k + 1].from : g.n;
        p.gain = spans[k].gain;
        p.bias = spans[k].bias;
        for (size_t at = spans[k].from; at < end;) {
            uint32_t m = static_cast<uint32_t>(std::min<size_t>(blocks[b++ % blocks.size()], end - at));
            p.run(in.data() + at, out.data() + at, m);
            at += m;
        }
    }
    return out;
}

TEST(Lv2Sessions, GiveTheKnownOutputInAnyBlockSizes)
{
    const std::vector<std::vector<uint32_t>> blockings = {{4096}, {1, 15, 16, 17, 333}, {64}, {7}};
    for (const golden::Session& s : golden::sessions) {
        std::vector<float> in = golden::input(s);
        ASSERT_EQ(golden::fnv1a(in), s.inputHash) << s.name << ": the input generator is wrong";
        for (const auto& blocks : blockings) {
            std::vector<float> out = render(s, in, blocks);
            EXPECT_EQ(golden::fnv1a(out), s.outputHash) << s.name << " in blocks of " << blocks[0] << "...";
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(testhost::bitsOf(out[i]), s.first[i]) << s.name << " sample " << i;
            EXPECT_EQ(testhost::bitsOf(out.back()), s.last) << s.name << " last sample";
        }
    }
}

// -------------------------------------------------------------- descriptor

TEST(Lv2Descriptor, TheMonoDescriptorFirstWithTheUri)
{
    lv2host::Library& lib = lv2host::sharedLibrary();
    ASSERT_TRUE(lib.entry) << lib.error;
    const LV2_Descriptor* d = lib.descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, "urn:vexmoor:ostrilo");
    for (uint32_t index : {2u, 0xffffffffu})
        EXPECT_EQ(lib.descriptor(index), nullptr) << index;
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/options#interface"), nullptr);
}

TEST(Lv2Instantiate, NeedsNoFeatureAndRefusesRatesThatAreNoRate)
{
    const LV2_Descriptor* d = lv2host::sharedLibrary().descriptor(0);
    ASSERT_NE(d, nullptr);
    // A null feature list, as some hosts pass, and an empty one.
    static const LV2_Feature* const none[] = {nullptr};
    for (const LV2_Feature* const* features : {static_cast<const LV2_Feature* const*>(nullptr), none}) {
        LV2_Handle h = d->instantiate(d, 48000.0, "/nowhere/", features);
        ASSERT_NE(h, nullptr);
        d->cleanup(h);
    }
    struct Case {
        double rate;
        bool accepted;
    };
    const Case cases[] = {
        {1.0, true},     {22050.0, true}, {192000.0, true}, {0.0, false}, {-48000.0, false},
        {1e300, false},  {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},    {1e-50, false},
        // The engine's highest rate, and rates past it at which the smoothers
        // gave NaN (3e38 Hz), ran to infinity after a gain step (1980136192
        // and 5714449920 Hz) or never moved (2842170943 Hz).
        {1e8, true},     {std::nextafter(1e8, 2e8), false}, {3e38, false},
        {1980136192.0, false}, {5714449920.0, false}, {2842170943.0, false},
    };
    for (const Case& c : cases) {
        LV2_Handle h = d->instantiate(d, c.rate, "", none);
        EXPECT_EQ(h != nullptr, c.accepted) << "rate " << c.rate;
        if (h)
            d->cleanup(h);
    }
}

// -------------------------------------------------------------- lifecycle

std::vector<float> settledAt(float gain, float bias, const std::vector<float>& in, double rate = 48000.0)
{
    Instance p(rate);
    p.gain = gain;
    p.bias = bias;
    return p.run(in);
}

TEST(Lv2Lifecycle, EveryActivateStartsSettledAtTheControls)
{
    std::vector<float> in = testhost::testSignal(700, 3);
    std::vector<float> want = settledAt(4.0f, -0.7f, in);
    Instance p;
    p.gain = 0.5f;
    p.run(in);
    for (int cycle = 0; cycle < 3; ++cycle) {
        p.d->deactivate(p.h);
        p.gain = 4.0f;
        p.bias = -0.7f;
        p.d->activate(p.h);
        EXPECT_TRUE(testhost::sameBits(p.run(in), want)) << "cycle " << cycle;
    }
}

TEST(Lv2Lifecycle, RunBeforeAnyActivateIsAFreshStart)
{
    std::vector<float> in = testhost::testSignal(300, 4);
    Instance p(48000.0, false);
    p.gain = 4.0f;
    p.bias = -0.7f;
    EXPECT_TRUE(testhost::sameBits(p.run(in), settledAt(4.0f, -0.7f, in)));
}

TEST(Lv2Lifecycle, RunOfNothingTouchesNoSampleAndKeepsTheSignal)
{
    std::vector<float> in = testhost::testSignal(400, 5);
    Instance a, b;
    a.gain = b.gain = 3.0f;
    std::vector<float> wantFirst = a.run(std::vector<float>(in.begin(), in.begin() + 200));
    std::vector<float> wantRest = a.run(std::vector<float>(in.begin() + 200, in.end()));

    std::vector<float> out(400, 7.0f);
    b.run(in.data(), out.data(), 0);
    EXPECT_EQ(out[0], 7.0f) << "run(0) wrote a sample";
    b.run(in.data(), out.data(), 200);
    for (int i = 0; i < 5; ++i)
        b.run(in.data() + 200, out.data() + 200, 0);
    EXPECT_EQ(out[200], 7.0f);
    b.run(in.data() + 200, out.data() + 200, 200);
    EXPECT_TRUE(testhost::sameBits(std::vector<float>(out.begin(), out.begin() + 200), wantFirst));
    EXPECT_TRUE(testhost::sameBits(std::vector<float>(out.begin() + 200, out.end()), wantRest));
}

TEST(Lv2Lifecycle, InPlaceGivesTheSameBits)
{
    std::vector<float> in = testhost::testSignal(1000, 6);
    std::vector<float> want = settledAt(6.0f, 1.2f, in);
    Instance p;
    p.gain = 6.0f;
    p.bias = 1.2f;
    std::vector<float> buf = in;
    p.run(buf.data(), buf.data(), static_cast<uint32_t>(buf.size()));
    EXPECT_TRUE(testhost::sameBits(buf, want));
}

TEST(Lv2Ports, UnconnectedPortsGiveSilenceOrDefaultsAndNoCrash)
{
    const LV2_Descriptor* d = lv2host::sharedLibrary().descriptor(0);
    ASSERT_NE(d, nullptr);
    std::vector<float> in = testhost::testSignal(256, 7);
    // Controls never connected: the defaults.
    LV2_Handle h = d->instantiate(d, 48000.0, "", nullptr);
    ASSERT_NE(h, nullptr);
    d->activate(h);
    std::vector<float> out(256);
    d->connect_port(h, lv2host::portIn, in.data());
    d->connect_port(h, lv2host::portOut, out.data());
    d->run(h, 256);
    EXPECT_TRUE(testhost::sameBits(out, settledAt(1.0f, 0.0f, in)));
    // No input: silence. No output: nothing written anywhere. An unknown port
    // index changes nothing.
    d->connect_port(h, lv2host::portIn, nullptr);
    d->run(h, 256);
    EXPECT_TRUE(testhost::sameBits(out, std::vector<float>(256, 0.0f)));
    d->connect_port(h, lv2host::portOut, nullptr);
    d->connect_port(h, lv2host::portIn, in.data());
    d->run(h, 256);
    float junk = 1.0f;
    d->connect_port(h, 4, &junk);
    d->connect_port(h, 0xffffffffu, &junk);
    d->run(h, 256);
    d->deactivate(h);
    d->cleanup(h);
}

// The caller's flush bits come back as they were, whichever they were; on
// x86 the exception flags the run raised stay raised.
#if defined(__x86_64__)
TEST(Lv2Run, GivesTheCallerItsControlRegisterBack)
{
    const unsigned flush = 0x8040u, inexact = 0x20u;
    std::vector<float> in = testhost::testSignal(256, 10), out(256);
    Instance p;
    p.gain = 5.0f;
    testsupport::ControlScope control;
    const unsigned saved = control.saved();
    for (unsigned entry : {0u, flush}) {
        control.set((saved & ~flush & ~0x3fu) | entry);
        p.run(in.data(), out.data(), 256);
        const unsigned after = testsupport::readControl();
        EXPECT_EQ(after & flush, entry);
        EXPECT_NE(after & inexact, 0u) << "the flags the run raised were cleared";
        EXPECT_EQ(after & ~flush & ~0x3fu, saved & ~flush & ~0x3fu) << "another bit changed";
    }
}
#elif defined(__aarch64__)
TEST(Lv2Run, GivesTheCallerItsControlRegisterBack)
{
    const uint64_t fz = uint64_t(1) << 24;
    std::vector<float> in = testhost::testSignal(256, 10), out(256);
    Instance p;
    testsupport::ControlScope control;
    const uint64_t saved = control.saved();
    for (uint64_t entry : {uint64_t(0), fz}) {
        control.set((saved & ~fz) | entry);
        p.run(in.data(), out.data(), 256);
        EXPECT_EQ(testsupport::readControl(), (saved & ~fz) | entry);
    }
}
#endif

#if defined(TEST_FP_TRAPS)
// A host thread with floating-point exceptions unmasked: no trap, the
// engine's bits (settled, then gliding to a new gain) and the control word
// back as it was, raised flags aside.
class Lv2UnderTraps : public ::testing::TestWithParam<testsupport::TrapCase> {};

TEST_P(Lv2UnderTraps, NoTrapSameBitsControlWordBack)
{
    const std::vector<float> in = testsupport::trapSignal(std::get<1>(GetParam()), 256);
    testhost::ReferenceEngine ref;
    const std::vector<float> want1 = ref.run(in);
    ref.setGain(2.5f);
    const std::vector<float> want2 = ref.run(in);

    Instance p;
    ASSERT_TRUE(p.ok());
    std::vector<float> out1(256), out2(256);
    const auto run = testsupport::runUnderTrapWord(std::get<0>(GetParam()).word, [&] {
        p.run(in.data(), out1.data(), 256);
        p.gain = 2.5f;
        p.run(in.data(), out2.data(), 256);
    });
    ASSERT_TRUE(testsupport::cameBackClean(run));
    EXPECT_TRUE(testhost::sameBits(out1, want1));
    EXPECT_TRUE(testhost::sameBits(out2, want2));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2UnderTraps, testsupport::trapCases(), testsupport::trapCaseName);
#endif

// -------------------------------------------------------------- controls

TEST(Lv2Controls, OutOfRangeIsClampedAndNotFiniteIsIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float gain, bias;       // sent on the second run
        float wantGain, wantBias; // what that run must sound like
    };
    // The first run is at Gain 2, Bias 0.5.
    const Case cases[] = {
        {12.0f, 0.5f, 10.0f, 0.5f},  {0.0f, 0.5f, 0.1f, 0.5f},   {-5.0f, -9.0f, 0.1f, -2.5f},
        {2.0f, 3.0f, 2.0f, 2.5f},    {nan, 0.5f, 2.0f, 0.5f},    {2.0f, nan, 2.0f, 0.5f},
        {inf, -inf, 2.0f, 0.5f},     {-nan, 1.0f, 2.0f, 1.0f},   {3.3f, -1.25f, 3.3f, -1.25f},
    };
    std::vector<float> in = testhost::testSignal(600, 8);
    std::vector<float> first(in.begin(), in.begin() + 100), second(in.begin() + 100, in.end());
    for (const Case& c : cases) {
        Instance got, want;
        got.gain = want.gain = 2.0f;
        got.bias = want.bias = 0.5f;
        got.run(first);
        want.run(first);
        got.gain = c.gain;
        got.bias = c.bias;
        want.gain = c.wantGain;
        want.bias = c.wantBias;
        EXPECT_TRUE(testhost::sameBits(got.run(second), want.run(second)))
            << "sent Gain " << c.gain << ", Bias " << c.bias;
    }
}

TEST(Lv2Controls, NotFiniteOnTheFirstRunLeavesTheDefaults)
{
    std::vector<float> in = testhost::testSignal(300, 9);
    Instance p;
    p.gain = std::numeric_limits<float>::quiet_NaN();
    p.bias = -std::numeric_limits<float>::infinity();
    EXPECT_TRUE(testhost::sameBits(p.run(in), settledAt(1.0f, 0.0f, in)));
}

// A change glides: right after it the output is still close to the old
// setting's, far from where the new one settles; it gets there later.
TEST(Lv2Controls, AChangeGlidesInsteadOfStepping)
{
    const size_t n = 48000;
    std::vector<float> in(n, 0.4f);
    Instance p;
    p.gain = 1.0f;
    std::vector<float> before = p.run(std::vector<float>(2000, 0.4f));
    p.gain = 10.0f; // 0.4 * 10 clips: the settled output is 1 / 10 = 0.1
    std::vector<float> after = p.run(in);
    std::vector<float> settled = settledAt(10.0f, 0.0f, in);
    EXPECT_NEAR(before.back(), 0.4f, 1e-3f);
    EXPECT_NEAR(settled.back(), 0.1f, 1e-3f);
    EXPECT_NEAR(after[0], before.back(), 0.01f) << "the change stepped";
    EXPECT_NEAR(after[8], before.back(), 0.02f) << "the change stepped";
    EXPECT_NEAR(after.back(), 0.1f, 1e-3f) << "the change never arrived";
    for (size_t i = 1; i < n; ++i)
        ASSERT_LT(std::fabs(after[i] - after[i - 1]), 0.01f) << "a jump at sample " << i;
}

// A host's automation at its worst: a new value every block, over the whole
// range and beyond, not finite now and then, in blocks of any size, for a
// minute of audio. The output stays finite and bounded, and never jumps the
// way a step of the settings would make it.
TEST(Lv2Controls, ChangedEveryBlockForALongRunStaysFiniteAndGlides)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Instance p(48000.0);
    uint32_t r = 99u;
    auto next = [&r] { return golden::lcgStep(r); };
    auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    std::vector<float> in(256), out(256);
    double maxAbs = 0.0, maxStep = 0.0;
    float last = 0.0f;
    size_t done = 0;
    bool finite = true;
    while (done < 48000u * 60u) {
        uint32_t m = 1 + next() % 256;
        for (uint32_t i = 0; i < m; ++i)
            in[i] = 0.5f * std::sin(0.01f * static_cast<float>(done + i));
        p.gain = (next() & 63) == 0 ? nan : -1.0f + 12.0f * unit();
        p.bias = (next() & 63) == 1 ? nan : -3.0f + 6.0f * unit();
        p.run(in.data(), out.data(), m);
        for (uint32_t i = 0; i < m; ++i) {
            finite = finite && std::isfinite(out[i]);
            maxAbs = std::max(maxAbs, static_cast<double>(std::fabs(out[i])));
            maxStep = std::max(maxStep, static_cast<double>(std::fabs(out[i] - last)));
            last = out[i];
        }
        done += m;
    }
    EXPECT_TRUE(finite);
    // Clipped to 1 and compensated by at least 1 / 10, the offset removed.
    EXPECT_LT(maxAbs, 12.0);
    // A slow sine of 0.5 moves by at most 0.005 a sample; the glides add
    // little to that, a step from one extreme setting to the other far more.
    EXPECT_LT(maxStep, 0.2);
}

// Input a host should never send (NaN, infinities, huge values) still gives
// finite output, and the plug-in plays on normally afterwards: the engine's
// own guard, which the plug-in takes over as it is.
TEST(Lv2Edges, NonFiniteInputGivesFiniteOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> in = testhost::testSignal(512, 12);
    in[10] = nan;
    in[100] = inf;
    in[101] = -inf;
    in[300] = 3e38f;
    in[301] = -3e38f;
    Instance p;
    p.gain = 8.0f;
    p.bias = -0.5f;
    EXPECT_TRUE(testhost::allFinite(p.run(in)));
    std::vector<float> after = p.run(testhost::testSignal(2048, 13));
    EXPECT_TRUE(testhost::allFinite(after));
    float peak = 0.0f;
    for (size_t i = 1024; i < after.size(); ++i)
        peak = std::max(peak, std::fabs(after[i]));
    EXPECT_GT(peak, 0.05f) << "silent after the bad input";
}

// -------------------------------------------------------------- against VST 3

// The VST 3 module given normalised points at offset 0 of each block, the LV2
// plug-in the plain values the component makes of them (mapped, clamped,
// narrowed), at the same block starts, through rate changes and in-place
// runs: the same bits.
TEST(Lv2AgainstVst3, SameValuesAtTheSameBlockStartsGiveTheSameBits)
{
    using testhost::biasId;
    using testhost::gainId;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double keep = -100.0; // no point for this parameter in this block
    struct Block {
        uint32_t n;
        double gain, bias; // normalised, as the VST 3 host sends them
    };
    const Block blocks[] = {
        {64, keep, keep},  {17, 0.8, keep},    {1, keep, 0.9},   {300, 0.05, 0.2}, {0, 1.3, keep},
        {16, keep, keep},  {33, nan, 0.5},     {511, 0.99, -0.4}, {7, 0.0, 1.0},   {128, 0.5, 0.5},
        {1000, 0.3, 0.75}, {2, keep, 0.1},     {40, -0.2, 1.7},
    };
    // The plain value before the clamp, which the LV2 plug-in must do itself.
    auto plain = [](double normalized, double lo, double hi) {
        return static_cast<float>(normalized * (hi - lo) + lo);
    };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        testhost::Component vst3(true, true, true, rate);
        ASSERT_TRUE(vst3.ok());
        Instance lv2(rate);
        ASSERT_TRUE(lv2.ok());
        std::vector<float> in = testhost::testSignal(4096, static_cast<uint32_t>(rate));
        size_t at = 0;
        int k = 0;
        for (int round = 0; round < 3; ++round) {
            for (const Block& b : blocks) {
                std::vector<testhost::ParamQueue> queues;
                queues.reserve(2);
                if (b.gain != keep) {
                    queues.push_back(testhost::ParamQueue(gainId, {{0, b.gain}}));
                    lv2.gain = plain(b.gain, 0.1, 10.0);
                }
                if (b.bias != keep) {
                    queues.push_back(testhost::ParamQueue(biasId, {{0, b.bias}}));
                    lv2.bias = plain(b.bias, -2.5, 2.5);
                }
                testhost::ParamChanges changes;
                for (auto& q : queues)
                    changes.queues.push_back(&q);
                const float* src = in.data() + at % 3000;
                std::vector<float> want(b.n + 1), got(b.n + 1);
                vst3.process(src, want.data(), static_cast<Steinberg::int32>(b.n), &changes);
                if (k % 2) {
                    std::copy(src, src + b.n, got.begin());
                    lv2.run(got.data(), got.data(), b.n);
                } else {
                    lv2.run(src, got.data(), b.n);
                }
                got.resize(b.n);
                want.resize(b.n);
                ASSERT_TRUE(testhost::sameBits(got, want)) << "rate " << rate << ", block " << k;
                at += b.n;
                ++k;
            }
        }
    }
}

} // namespace
