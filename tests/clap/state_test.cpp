// The state: its 16 bytes, what a load refuses (changing nothing), loads in
// pieces and out of range, a load while processing, and one state between
// the plug-ins: a state saved by either loads in the other.
#include <cmath>
#include <iterator>

#include "tests/clap/clap_rig.h"

using namespace claprig;

namespace {

// Drives save and load through in-memory streams whose step sets how many bytes one call moves.
// Results are judged by the bytes of a second save, by the values read back and, where sound
// matters, by bit-for-bit comparison with a reference rendering. The State tests run for each
// plug-in kind through CLAP_EACH_PLUGIN, while the last test pairs the kinds itself. Each test
// makes its own instances, so no loaded value carries over from one test to another.
class State : public EachPlugin {};

TEST_P(State, SaveGivesTheDefaultsBytes)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    // Tag, then version 1, Gain and Bias, each four bytes with the lowest first: Gain 1.0f is
    // 0x3F800000, hence 00 00 80 3F, and Bias 0.0f is four zeros.
    const std::vector<uint8_t> fresh = {'O', 'S', 'T', 'R', 1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0};
    std::vector<uint8_t> a = saved(in), b = saved(in), oneByte = saved(in, 1);
    EXPECT_EQ(a, fresh) << "the defaults' state bytes";
    EXPECT_TRUE(a == b && a == oneByte) << "saving twice, or one byte a write, gives the same bytes";
    Stream refusing;
    // Save must report failure here; one that kept retrying a write of nothing would never return.
    refusing.step = 0;
    EXPECT_FALSE(in.state->save(in.p, &refusing.out)) << "a stream that takes nothing";
}

TEST_P(State, LoadRefusesBadStatesAndChangesNothing)
{
    const char wrong[4] = {'O', 'S', 'T', 'Q'};
    std::vector<uint8_t> shortState = stateBytes(stateTag, 1, 2.0f, 0.5f);
    // 15 bytes: Gain is complete and only the last byte of Bias is missing, so a load that stored
    // Gain before it had Bias would show.
    shortState.pop_back();
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"an empty stream", {}},
        {"a wrong tag", stateBytes(wrong, 1, 2.0f, 0.5f)},
        {"version 0", stateBytes(stateTag, 0, 2.0f, 0.5f)},
        {"version 2", stateBytes(stateTag, 2, 2.0f, 0.5f)},
        {"a short stream", shortState},
        {"a NaN Gain", stateBytes(stateTag, 1, NAN, 0.5f)},
        {"a NaN Bias", stateBytes(stateTag, 1, 2.0f, -NAN)},
        {"the VST 3 state", {0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
    };
    Instance in(kind());
    ASSERT_TRUE(in);
    // Differs from both the defaults (1, 0) and the 2.0 and 0.5 in the cases, so a reset and a
    // half-applied load both change the saved bytes.
    settle(in, 3.0f, 1.0f);
    std::vector<uint8_t> before = saved(in);
    for (auto& c : cases) {
        Stream s;
        s.bytes = c.bytes;
        EXPECT_FALSE(in.state->load(in.p, &s.in)) << c.what;
        EXPECT_EQ(saved(in), before) << "and changes nothing: " << c.what;
    }
    Random r{53};
    for (int i = 0; i < 3; ++i) {
        Stream s;
        s.bytes.resize(1 << 20);
        for (auto& b : s.bytes)
            b = static_cast<uint8_t>(r.next());
        EXPECT_FALSE(in.state->load(in.p, &s.in)) << "1 MB of random bytes";
        EXPECT_EQ(saved(in), before) << "changes nothing";
    }
}

TEST_P(State, LoadWholeInPiecesAndClamped)
{
    std::vector<uint8_t> bytes = stateBytes(stateTag, 1, 3.5f, -1.25f);
    Instance whole(kind());
    ASSERT_TRUE(whole);
    Stream s;
    s.bytes = bytes;
    EXPECT_TRUE(whole.state->load(whole.p, &s.in));
    EXPECT_TRUE(whole.value(gainId) == 3.5 && whole.value(biasId) == -1.25) << "the loaded values";
    EXPECT_EQ(saved(whole), bytes) << "saved as loaded";
    // A short read is not the end of the stream: at step 5, a request for 16 bytes is met by 5, 5,
    // 5 and 1.
    for (size_t step : {1, 2, 3, 5, 7, 13}) {
        Instance in(kind());
        Stream t;
        t.bytes = bytes;
        t.step = step;
        EXPECT_TRUE(in.state->load(in.p, &t.in)) << "reads of " << step << " bytes";
        EXPECT_EQ(saved(in), bytes) << "reads of " << step << " bytes as whole";
    }
    // Infinities are clamped like any number beyond the range; only NaN, which has no nearest
    // limit, is refused.
    struct {
        float gain, bias, wantGain, wantBias;
    } clamps[] = {{20.0f, 0.0f, 10.0f, 0.0f}, {0.0f, -INFINITY, 0.1f, -2.5f}, {INFINITY, 9.0f, 10.0f, 2.5f}};
    for (const auto& c : clamps) {
        Instance in(kind());
        Stream t;
        t.bytes = stateBytes(stateTag, 1, c.gain, c.bias);
        EXPECT_TRUE(in.state->load(in.p, &t.in));
        // The wanted floats widen to double here, so the lower Gain limit must read back as 0.1f
        // widened, not as the double 0.1.
        EXPECT_TRUE(in.value(gainId) == c.wantGain && in.value(biasId) == c.wantBias)
            << "out-of-range state values clamped: " << c.gain << ", " << c.bias;
    }
}

TEST_P(State, LoadWhileProcessingTakesEffectAtTheNextBlock)
{
    std::vector<uint8_t> bytes = stateBytes(stateTag, 1, 3.5f, -1.25f);
    Audio x = spread(randomAudio(2048, 59), kind().channels), y = x;
    Instance playing(kind());
    ASSERT_TRUE(playing);
    ASSERT_TRUE(playing.activate(48000.0));
    playing.block(x, y, 0, 1024);
    Stream t;
    t.bytes = bytes;
    EXPECT_TRUE(playing.state->load(playing.p, &t.in));
    EXPECT_TRUE(playing.value(gainId) == 3.5 && saved(playing) == bytes) << "shown at once";
    playing.block(x, y, 1024, 1024);
    // The reference starts at the defaults and takes both values as changes at sample 1024, so the
    // load must sound like two events at the second block's first sample.
    EXPECT_TRUE(sameBits(y, reference(x, 48000.0, 1.0f, 0.0f, {{1024, gainId, 3.5}, {1024, biasId, -1.25}})));
}

CLAP_EACH_PLUGIN(State);

// Every plug-in's saved state, loaded into every plug-in (itself included):
// the values and the bytes come across unchanged, and so does the sound.
TEST(StateAcrossPlugins, EitherLoadsTheOthers)
{
    for (const PluginKind& from : kinds) {
        for (const PluginKind& to : kinds) {
            SCOPED_TRACE(std::string(from.label) + " into " + to.label);
            Instance a(from), b(to);
            ASSERT_TRUE(a && b);
            settle(a, 6.25f, -0.875f);
            Stream s;
            s.bytes = saved(a);
            ASSERT_TRUE(b.state->load(b.p, &s.in));
            EXPECT_TRUE(b.value(gainId) == 6.25 && b.value(biasId) == -0.875);
            EXPECT_EQ(saved(b), s.bytes);
            // Activated only after the load, so the sound must start at the loaded values; the
            // reference has no changes to apply.
            ASSERT_TRUE(b.activate(44100.0));
            Audio x = spread(randomAudio(1500, 71), to.channels);
            EXPECT_TRUE(sameBits(b.run(x, {256}), reference(x, 44100.0, 6.25f, -0.875f, {})));
        }
    }
}

} // namespace
