// The stereo LV2 plug-in (the bundle's second descriptor) as a host drives
// it: each channel gives, bit for bit, what the mono plug-in gives run on
// that channel alone with the same controls at the same block starts, for
// any block sizes and control changes; the golden sessions on each channel;
// in place; ports left unconnected; the same rates refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/support/golden.h"
#include "tests/support/reference.h"
#include "tests/support/shared_buffers.h"

namespace {

// The stereo plug-in's ports as its description lists them.
constexpr char stereoUri[] = "urn:vexmoor:ostrilo#stereo";
constexpr uint32_t inL = 0, inR = 1, outL = 2, outR = 3, gainPort = 4, biasPort = 5;

const LV2_Descriptor* stereoDescriptor()
{
    const LV2_Descriptor* d = lv2host::sharedLibrary().descriptor(1);
    return d && std::string(d->URI) == stereoUri ? d : nullptr;
}

// A stereo instance with its controls held here; audio connected per call.
struct Stereo {
    const LV2_Descriptor* d = stereoDescriptor();
    LV2_Handle h = nullptr;
    float gain = lv2host::defaultGain;
    float bias = lv2host::defaultBias;

    explicit Stereo(double rate = 48000.0)
    {
        if (!d)
            return;
        h = d->instantiate(d, rate, "", nullptr);
        if (!h)
            return;
        d->connect_port(h, gainPort, &gain);
        d->connect_port(h, biasPort, &bias);
        d->activate(h);
    }
    ~Stereo()
    {
        if (h) {
            d->deactivate(h);
            d->cleanup(h);
        }
    }
    Stereo(const Stereo&) = delete;
    Stereo& operator=(const Stereo&) = delete;
    bool ok() const { return h != nullptr; }

    void run(const float* l, const float* r, float* yl, float* yr, uint32_t n)
    {
        d->connect_port(h, inL, const_cast<float*>(l));
        d->connect_port(h, inR, const_cast<float*>(r));
        d->connect_port(h, outL, yl);
        d->connect_port(h, outR, yr);
        d->run(h, n);
    }
};

// Control values from a sample on.
struct Span {
    size_t from;
    float gain, bias;
};

// The signal in blocks of the sizes given in turn, each span's values set
// before its first block (a block never crosses a span's start). fromDefaults:
// a run(0) at the defaults first, so that even the first span glides.
template <typename Run>
void inBlocks(size_t n, const std::vector<Span>& spans, const std::vector<uint32_t>& sizes, Run run)
{
    size_t b = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
        const size_t end = k + 1 < spans.size() ? spans[k + 1].from : n;
        for (size_t at = spans[k].from; at < end;) {
            const uint32_t m = static_cast<uint32_t>(std::min<size_t>(sizes[b++ % sizes.size()], end - at));
            run(spans[k], at, m);
            at += m;
        }
    }
}

struct Pair {
    std::vector<float> l, r;
};

Pair throughStereo(double rate, const Pair& x, const std::vector<Span>& spans, const std::vector<uint32_t>& sizes,
                   bool fromDefaults, bool inPlace)
{
    Stereo p(rate);
    EXPECT_TRUE(p.ok());
    Pair y = x;
    if (!p.ok())
        return y;
    if (fromDefaults)
        p.run(x.l.data(), x.r.data(), y.l.data(), y.r.data(), 0);
    inBlocks(x.l.size(), spans, sizes, [&](const Span& s, size_t at, uint32_t m) {
        p.gain = s.gain;
        p.bias = s.bias;
        const Pair& src = inPlace ? y : x;
        p.run(src.l.data() + at, src.r.data() + at, y.l.data() + at, y.r.data() + at, m);
    });
    return y;
}

std::vector<float> throughMono(double rate, const std::vector<float>& x, const std::vector<Span>& spans,
                               const std::vector<uint32_t>& sizes, bool fromDefaults)
{
    lv2host::Instance p(rate);
    EXPECT_TRUE(p.ok());
    std::vector<float> y(x.size());
    if (!p.ok())
        return y;
    if (fromDefaults)
        p.run(x.data(), y.data(), 0);
    inBlocks(x.size(), spans, sizes, [&](const Span& s, size_t at, uint32_t m) {
        p.gain = s.gain;
        p.bias = s.bias;
        p.run(x.data() + at, y.data() + at, m);
    });
    return y;
}

TEST(Lv2Stereo, SecondDescriptorWithItsUri)
{
    lv2host::Library& lib = lv2host::sharedLibrary();
    ASSERT_TRUE(lib.entry) << lib.error;
    const LV2_Descriptor* d = lib.descriptor(1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, stereoUri);
    ASSERT_NE(lib.descriptor(0), nullptr);
    EXPECT_STREQ(lib.descriptor(0)->URI, lv2host::uri) << "the mono plug-in stays first";
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double rate : {0.0, -48000.0, 1e300, nan, 1e-50}) {
        LV2_Handle h = d->instantiate(d, rate, "", nullptr);
        EXPECT_EQ(h, nullptr) << "rate " << rate;
        if (h)
            d->cleanup(h);
    }
}

// Random spans and blocks, the channels different signals: each channel is
// the mono plug-in's output for that channel, separate buffers or in place.
TEST(Lv2Stereo, EachChannelIsTheMonoPluginOnThatChannel)
{
    uint32_t r = 4242u;
    auto next = [&r] { return golden::lcgStep(r); };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int round = 0; round < 4; ++round) {
            const size_t n = 6000;
            Pair x{testhost::testSignal(n, 20 + round), testhost::testSignal(n, 40 + round)};
            std::vector<Span> spans{{0, 1.0f + (next() >> 8) % 900 / 100.0f, -2.5f + (next() >> 8) % 500 / 100.0f}};
            while (spans.back().from + 64 < n) {
                const size_t from = spans.back().from + 1 + (next() >> 8) % 900;
                if (from >= n)
                    break;
                // Now and then out of range or not finite, as hosts send.
                const uint32_t pick = (next() >> 8) % 10;
                const float g = pick == 0 ? 40.0f : pick == 1 ? std::numeric_limits<float>::quiet_NaN()
                                                              : 0.1f + (next() >> 8) % 990 / 100.0f;
                const float b = pick == 2 ? -9.0f : -2.5f + (next() >> 8) % 500 / 100.0f;
                spans.push_back({from, g, b});
            }
            std::vector<uint32_t> sizes;
            for (int i = 0; i < 40; ++i)
                sizes.push_back(1 + (next() >> 8) % 700);
            const bool fromDefaults = round % 2 == 1;
            const std::vector<float> wantL = throughMono(rate, x.l, spans, sizes, fromDefaults);
            const std::vector<float> wantR = throughMono(rate, x.r, spans, sizes, fromDefaults);
            ASSERT_FALSE(testhost::sameBits(wantL, wantR)) << "the channels must differ to tell them apart";
            for (bool inPlace : {false, true}) {
                Pair y = throughStereo(rate, x, spans, sizes, fromDefaults, inPlace);
                EXPECT_TRUE(testhost::sameBits(y.l, wantL)) << rate << " Hz, round " << round << ", left";
                EXPECT_TRUE(testhost::sameBits(y.r, wantR)) << rate << " Hz, round " << round << ", right";
            }
        }
    }
}

// The golden sessions on both channels at once, in several blockings: a
// settled session's values are there on the first run; the other's start
// at the defaults and glide, one span per change.
TEST(Lv2Stereo, GoldenSessionsOnEachChannel)
{
    const std::vector<std::vector<uint32_t>> blockings = {{4096}, {1, 15, 16, 17, 333}, {64}};
    for (const golden::Session& s : golden::sessions) {
        const std::vector<float> in = golden::input(s);
        std::vector<Span> spans;
        float gain = lv2host::defaultGain, bias = lv2host::defaultBias;
        for (size_t c = 0; c < s.changeCount; ++c) {
            (s.changes[c].index == 0 ? gain : bias) = s.changes[c].value;
            if (c + 1 < s.changeCount && s.changes[c + 1].at == s.changes[c].at)
                continue;
            spans.push_back({s.changes[c].at, gain, bias});
        }
        for (const auto& sizes : blockings) {
            Pair y = throughStereo(s.rate, Pair{in, in}, spans, sizes, !s.settled, false);
            for (const std::vector<float>* ch : {&y.l, &y.r}) {
                const char* side = ch == &y.l ? "left" : "right";
                EXPECT_EQ(golden::fnv1a(*ch), s.outputHash) << s.name << ", " << side << ", blocks of " << sizes[0];
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(golden::word((*ch)[i]), s.first[i]) << s.name << ", " << side << ", sample " << i;
                EXPECT_EQ(golden::word(ch->back()), s.last) << s.name << ", " << side << ", the last sample";
            }
        }
    }
}

// A channel whose input is not connected gives silence, one whose output is
// not connected is skipped; the other channel plays on with the bits it
// would have had; unknown port indices change nothing.
TEST(Lv2Stereo, UnconnectedPortsGiveSilenceOrAreSkipped)
{
    const std::vector<float> l = testhost::testSignal(512, 71), r = testhost::testSignal(512, 72);
    const std::vector<float> wantL = throughMono(48000.0, l, {{0, 1.0f, 0.0f}}, {512}, false);
    const std::vector<float> wantR = throughMono(48000.0, r, {{0, 1.0f, 0.0f}}, {512}, false);
    struct Case {
        const char* what;
        bool leftIn, rightIn, leftOut, rightOut;
    };
    const Case cases[] = {
        {"no right input", true, false, true, true},
        {"no left input", false, true, true, true},
        {"no right output", true, true, true, false},
        {"no left output", true, true, false, true},
        {"nothing connected", false, false, false, false},
    };
    for (const Case& c : cases) {
        Stereo p;
        ASSERT_TRUE(p.ok());
        std::vector<float> yl(512, 7.0f), yr(512, 7.0f);
        p.run(c.leftIn ? l.data() : nullptr, c.rightIn ? r.data() : nullptr, c.leftOut ? yl.data() : nullptr,
              c.rightOut ? yr.data() : nullptr, 512);
        const std::vector<float> untouched(512, 7.0f), silence(512, 0.0f);
        EXPECT_TRUE(testhost::sameBits(yl, !c.leftOut ? untouched : c.leftIn ? wantL : silence)) << c.what << ", left";
        EXPECT_TRUE(testhost::sameBits(yr, !c.rightOut ? untouched : c.rightIn ? wantR : silence))
            << c.what << ", right";
    }
    Stereo p;
    ASSERT_TRUE(p.ok());
    float junk = 1.0f;
    p.d->connect_port(p.h, 6, &junk);
    p.d->connect_port(p.h, 0xffffffffu, &junk);
    std::vector<float> yl(512), yr(512);
    p.run(l.data(), r.data(), yl.data(), yr.data(), 512);
    EXPECT_TRUE(testhost::sameBits(yl, wantL) && testhost::sameBits(yr, wantR)) << "after unknown ports";
}

// LV2 lets a host connect any input and any output to one buffer (the
// plug-in does not claim inPlaceBroken): a mono source on both inputs, an
// output on the other channel's input. Each channel still gives what the
// mono plug-in gives on that channel's input as it was before the run, in
// runs of any length, with or without a sample the engine counts as silence.
TEST(Lv2Stereo, SharedBuffersGiveEachChannelItsOwnInput)
{
    const uint32_t n = testhost::sharedFrames;
    for (bool bad : {false, true}) {
        for (const testhost::SharedBuffers& c : testhost::sharedBufferCases) {
            SCOPED_TRACE(std::string(c.what) + (bad ? ", a NaN on the left" : ""));
            std::vector<std::vector<float>> pool = {testhost::testSignal(n, 81), testhost::testSignal(n, 82),
                                                    std::vector<float>(n, 7.0f)};
            if (bad)
                pool[testhost::sharedA][40] = std::numeric_limits<float>::quiet_NaN();
            const std::vector<float> wantL = throughMono(48000.0, pool[c.inL], {{0, 1.0f, 0.0f}}, {n}, false);
            const std::vector<float> wantR = throughMono(48000.0, pool[c.inR], {{0, 1.0f, 0.0f}}, {n}, false);
            Stereo p;
            ASSERT_TRUE(p.ok());
            for (uint32_t done = 0, k = 0; done < n; ++k) {
                const uint32_t m = testhost::sharedBlock(k, n - done);
                p.run(pool[c.inL].data() + done, pool[c.inR].data() + done, pool[c.outL].data() + done,
                      pool[c.outR].data() + done, m);
                done += m;
            }
            EXPECT_TRUE(testhost::sameBits(pool[c.outL], wantL)) << "left";
            EXPECT_TRUE(testhost::sameBits(pool[c.outR], wantR)) << "right";
        }
    }
}

} // namespace
