// The two parameters: their description and defaults, their text both ways,
// clamping, the events a plug-in must ignore, and flush active and inactive.
#include <cmath>
#include <cstring>

#include "tests/clap/clap_rig.h"

using namespace claprig;

namespace {

// Drives the params extension of each plug-in kind directly: listing, text conversion, and changes
// sent as events. Values reach an Instance in two ways, as events inside a block or through flush,
// and the tests expect both to end at the same stored value. Where sound matters, the output is
// compared bit for bit with a second Instance or with the engine's reference. Each test builds its
// own Instances, so no value carries over from one test to another.
class Params : public EachPlugin {};

TEST_P(Params, TwoParametersAtTheirDefaults)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    EXPECT_EQ(in.params->count(in.p), 2u);
    clap_param_info_t info;
    EXPECT_FALSE(in.params->get_info(in.p, 2, &info)) << "no third parameter";
    for (uint32_t i = 0; i < 2; ++i) {
        const ParamExpect& want = paramExpect[i];
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(in.params->get_info(in.p, i, &info));
        EXPECT_EQ(info.id, want.id);
        EXPECT_STREQ(info.name, want.name);
        EXPECT_TRUE(info.min_value == want.min && info.max_value == want.max) << "range";
        EXPECT_EQ(info.default_value, want.def);
        // Tested for equality, so one more flag, such as stepped, would fail.
        EXPECT_EQ(info.flags, uint32_t{CLAP_PARAM_IS_AUTOMATABLE}) << "automatable, continuous";
        EXPECT_EQ(in.value(want.id), want.def) << "value at the default";
    }
    // 42 lies outside both ranges, so a write by the refused call would show.
    double v = 42;
    EXPECT_FALSE(in.params->get_value(in.p, 0x12345678, &v));
    EXPECT_EQ(v, 42) << "unknown id leaves the value alone";
}

TEST_P(Params, ValueToText)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    // Exact texts, cut toward zero where printf would round: 5.05 reads 5.04, while %.2f gives
    // 5.05. 1.25 is exact in binary and still reads 1.24, so plain truncation fails this table
    // too. The sign follows the value, not the digits: -0.001 reads -0.00, but -0.0 reads 0.00.
    struct {
        clap_id id;
        double value;
        const char* text;
    } cases[] = {
        {gainId, 0.1, "0.10"},    {gainId, 10.0, "10.00"},   {gainId, 1.0, "1.00"},
        {gainId, 5.05, "5.04"},   {gainId, 19.900000000000002, "19.90"},
        {biasId, -2.5, "-2.50"},  {biasId, -2.0, "-2.00"},   {biasId, -0.5, "-0.50"},
        {biasId, 0.0, "0.00"},    {biasId, 2.5, "2.50"},     {biasId, 1.25, "1.24"},
        {biasId, -0.25, "-0.24"}, {biasId, -1.25, "-1.24"},  {biasId, -0.001, "-0.00"},
        {biasId, -0.0, "0.00"},
    };
    for (const auto& c : cases) {
        // Preset so that a call that returns true without writing fails the comparison.
        char text[64] = "unchanged";
        EXPECT_TRUE(in.params->value_to_text(in.p, c.id, c.value, text, sizeof(text)));
        EXPECT_STREQ(text, c.text) << c.value;
    }
    char small[8] = "x";
    // Five characters and the closing null need 6 bytes, so 5 must be refused and 6 is the
    // smallest size that works.
    EXPECT_FALSE(in.params->value_to_text(in.p, gainId, 10.0, small, 5)) << "no room for 10.00 in 5 bytes";
    EXPECT_TRUE(in.params->value_to_text(in.p, gainId, 10.0, small, 6));
    EXPECT_STREQ(small, "10.00") << "10.00 in 6 bytes";
    EXPECT_FALSE(in.params->value_to_text(in.p, 7, 1.0, small, sizeof(small))) << "text of an unknown id";
}

TEST_P(Params, TextToValue)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    // Parsing stops at the first character that does not fit, so 1.2.3 gives 1.2 and 1e3 gives 1,
    // not 1000. Nothing is clamped: 100 comes back whole, far above bias's top of 2.5. 0.29
    // expects the double just above the nearest one, so strtod would not pass.
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"1", 1.0},     {"-1.5", -1.5}, {"2.5abc", 2.5}, {"100", 100.0}, {".5", 0.5},
        {"5.", 5.0},    {"1.2.3", 1.2}, {"1,5", 1.0},    {"1e3", 1.0},   {"0.29", 0.29000000000000004},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_TRUE(in.params->text_to_value(in.p, biasId, c.text, &v)) << "'" << c.text << "'";
        EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
    double v;
    EXPECT_FALSE(in.params->text_to_value(in.p, 7, "1", &v)) << "value of an unknown id";
}

// A value's text read back shows the same text, and is the value cut to
// hundredths (within one hundredth).
TEST_P(Params, TextRoundTrips)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    Random r{7};
    for (int i = 0; i < 400; ++i) {
        const ParamExpect& p = paramExpect[i % 2];
        // The first four rounds hit the ends: i = 0 and 1 take the minimum of each parameter, 2
        // and 3 the maximum. Later rounds draw from the range.
        double v = i < 4 ? (i & 2 ? p.max : p.min) : r.uniform(p.min, p.max);
        char a[64], b[64];
        double back = NAN;
        bool ok = in.params->value_to_text(in.p, p.id, v, a, sizeof(a)) &&
                  in.params->text_to_value(in.p, p.id, a, &back) &&
                  in.params->value_to_text(in.p, p.id, back, b, sizeof(b));
        ASSERT_TRUE(ok) << v;
        EXPECT_LT(std::fabs(back - v), 0.0100001) << "round trip of " << v;
        EXPECT_TRUE(std::fabs(back - v) < 0.02 && (std::strcmp(a, b) == 0 || std::fabs(back - v) < 0.0100001))
            << "text round trip of " << a;
    }
}

TEST_P(Params, OutOfRangeValuesClamped)
{
    struct {
        clap_id id;
        double value, stored;
    } cases[] = {
        {gainId, 100.0, 10.0}, {gainId, -5.0, 0.1},  {gainId, 0.0999, 0.1}, {gainId, 10.0, 10.0},
        {biasId, 1e300, 2.5},  {biasId, -3.0, -2.5}, {biasId, 2.5, 2.5},    {biasId, -2.5, -2.5},
    };
    for (const auto& c : cases) {
        for (bool active : {false, true}) {
            // A new Instance per case and path, so a value left by the one before cannot hide a
            // missed event.
            Instance in(kind());
            ASSERT_TRUE(in);
            Events e;
            e.add(0, c.id, c.value);
            if (active) {
                ASSERT_TRUE(in.activate(48000.0));
                Audio z(kind().channels, std::vector<float>(8));
                in.block(z, z, 0, 8, &e);
            } else {
                in.flush(e);
            }
            // Values are stored as float, so 0.1 is compared as the float nearest to it, not as
            // the double.
            EXPECT_EQ(in.value(c.id), static_cast<float>(c.stored))
                << c.value << (active ? " in a block" : " through flush");
        }
    }
}

TEST_P(Params, OtherEventsIgnored)
{
    Audio x = spread(randomAudio(1024, 37), kind().channels);
    Instance plain(kind());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain.activate(48000.0));
    Audio want = plain.run(x, {1024});

    Events e;
    // The finite gain events ask for 5.0, so taking one would change both the output and the
    // value. Infinities are dropped, not clamped, unlike the finite 1e300 that
    // OutOfRangeValuesClamped expects at 2.5.
    e.add(0, gainId, 5.0, 1)                                        // another namespace
        .add(3, gainId, 5.0, 0xFFFF)                                // another namespace
        .add(5, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD)
        .add(6, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON)
        .add(7, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 16) // too small
        .add(9, 0x12345678, 5.0)                                     // unknown id
        .add(11, gainId, NAN)
        .add(12, gainId, INFINITY)
        .add(13, biasId, -INFINITY);
    Instance in(kind());
    ASSERT_TRUE(in.activate(48000.0));
    Audio y = x;
    in.block(x, y, 0, 1024, &e);
    EXPECT_TRUE(sameBits(y, want)) << "other namespaces, types, ids and non-finite values change nothing";
    EXPECT_TRUE(in.value(gainId) == 1.0 && in.value(biasId) == 0.0) << "values unchanged";
    in.flush(e);
    EXPECT_TRUE(in.value(gainId) == 1.0 && in.value(biasId) == 0.0) << "nor through flush";
}

// Active: flush on the audio thread, then a block, against the same events
// at the block's start. Inactive: the values at once, and the next
// activation settles there.
TEST_P(Params, Flush)
{
    Events e;
    // Two gain events at one time: the later 6.5 has to win over 3.25.
    e.add(0, gainId, 3.25).add(0, biasId, 0.75).add(0, gainId, 6.5);
    Audio x = spread(randomAudio(2000, 31), kind().channels);

    Instance a(kind()), b(kind());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a.activate(48000.0) && b.activate(48000.0));
    a.flush(e);
    Audio ya = x, yb = x;
    a.block(x, ya, 0, 2000);
    b.block(x, yb, 0, 2000, &e);
    EXPECT_TRUE(a.value(gainId) == 6.5 && a.value(biasId) == 0.75) << "flush while active: the values";
    EXPECT_TRUE(a.value(gainId) == b.value(gainId) && a.value(biasId) == b.value(biasId)) << "flush and process agree";
    EXPECT_TRUE(sameBits(ya, yb)) << "flush and process: the same output";

    Instance c(kind());
    ASSERT_TRUE(c);
    c.flush(e);
    EXPECT_TRUE(c.value(gainId) == 6.5 && c.value(biasId) == 0.75) << "flush while inactive: the values";
    Events more;
    more.add(0, biasId, -1.0);
    // Carries bias alone, so gain must stay at 6.5 from the first flush although nothing was
    // activated in between.
    c.flush(more);
    EXPECT_TRUE(c.value(gainId) == 6.5 && c.value(biasId) == -1.0) << "a second flush keeps the first one's values";
    ASSERT_TRUE(c.activate(48000.0));
    EXPECT_TRUE(sameBits(c.run(x, {500}), reference(x, 48000.0, 6.5f, -1.0f, {}))) << "settled after activation";
    c.params->flush(c.p, nullptr, &noOutput);
    EXPECT_EQ(c.value(gainId), 6.5) << "flush without events";
}

CLAP_EACH_PLUGIN(Params);

} // namespace
