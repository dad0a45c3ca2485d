// Parameter lookup and the mapping between normalised and plain values, over
// the plug-in's own two entries and over entries with every flag.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <set>
#include <string>

#include "data/parameters.h"
#include "vst3/vst3_records.h"

namespace {

// The tests first pin the lookup by ID, the tables it indexes and the plug-in's defaults, then
// check the three value functions against fixed results. For the mapping, a table row names an
// entry, an operation and an input; run() calls the function for that operation, and the row's
// match mode decides how the result is compared. Gain and Bias are read from the plug-in's own
// tables, while the flagged entries are built here. The tests share nothing but constants, so
// their order doesn't matter.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ParameterFind, KnowsExactlyTheTwoIds)
{
    // Both known IDs come with their neighbours one below and one above, so a lookup that accepts
    // a near match fails. An unknown ID gives -1.
    struct Case {
        vst3::ParamID id;
        int position;
    } cases[] = {
        {0x686AF6FF, 0},  {0x03B15D59, 1},  {0, -1},          {0xFFFFFFFF, -1},
        {0x686AF6FE, -1}, {0x686AF700, -1}, {0x03B15D58, -1}, {0x03B15D5A, -1},
        {0xFF6A6A68, -1}, // the Gain ID byte-swapped
        {1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parameterFind(c.id), c.position) << std::hex << c.id;
}

TEST(ParameterFind, FoundPositionLeadsToTheMatchingEntry)
{
    // Addresses are compared, not contents: the lookup has to lead to the table element itself,
    // and a copy with equal fields would fail.
    EXPECT_EQ(&parameterEntry(parameterFind(0x686AF6FF)), &parameterInData[0]);
    EXPECT_EQ(&parameterEntry(parameterFind(0x03B15D59)), &parameterInData[1]);
    EXPECT_EQ(parameterInfo[0].id, 0x686AF6FFu);
    EXPECT_EQ(parameterInfo[1].id, 0x03B15D59u);
}

TEST(ParameterTables, EntriesKeepTheirInvariants)
{
    // insert().second is false when the ID is already in the set, which is how a duplicate shows.
    std::set<vst3::ParamID> ids;
    for (size_t i = 0; i < parameterCount; ++i) {
        const vst3::ParameterInfo& info = parameterInfo[i];
        EXPECT_TRUE(ids.insert(info.id).second) << "duplicate id at " << i;
        // Fatal, because the next line indexes with this value.
        ASSERT_LT(parameterInfoToDataIndex[i], parameterCount);
        const ParameterData& d = parameterInData[parameterInfoToDataIndex[i]];
        // Strictly less: unmapping divides by max - min, or by ln(max / min) for a log entry, and
        // both are zero when the bounds are equal.
        EXPECT_LT(d.min, d.max) << i;
        EXPECT_GE(d.defaultValue, d.min) << i;
        EXPECT_LE(d.defaultValue, d.max) << i;
        // Only the low four bits may carry flags.
        EXPECT_EQ(d.flags & ~uint32_t{15}, 0u) << i;
        if (d.flags & PARAM_LOG_MAP) {
            // The ratio and its logarithm need a positive minimum; 20 to 20000, for example, gives
            // ln(1000), about 6.908.
            EXPECT_GT(d.min, 0.0) << i;
            EXPECT_DOUBLE_EQ(d.logFactor, std::log(d.max / d.min)) << i;
        } else {
            EXPECT_EQ(d.logFactor, 0.0) << i;
        }
        // Bit for bit: hosts compare the default against what they compute.
        EXPECT_EQ(std::bit_cast<uint64_t>(info.defaultNormalizedValue),
                  std::bit_cast<uint64_t>(parameterUnmap(d, d.defaultValue)))
            << i;
    }
}

// The plug-in's own entries as every caller reaches them: by their IDs.
const ParameterData& gainEntry = parameterEntry(parameterFind(0x686AF6FF));
// The mapping rows below rely on the ranges: -2.5 to 2.5 here and 0.1 to 10 for the gain.
const ParameterData& biasEntry = parameterEntry(parameterFind(0x03B15D59));

std::u16string title(const vst3::ParameterInfo& info)
{
    // Copies up to the terminating zero, so the title must have one within its array.
    return std::u16string(reinterpret_cast<const char16_t*>(info.title));
}

// What the host and the engine see of each: the engine parameter it drives,
// its name, and its default through the host's own normalised default.
TEST(ParameterTables, PluginEntriesBehave)
{
    struct Case {
        vst3::ParamID id;
        const char16_t* title;
        uint64_t engineIndex;
        double defaultNormalized, defaultPlain;
    };
    // The normalised defaults follow from the ranges: (1 - 0.1) / (10 - 0.1) = 0.0909... for the
    // gain and (0 + 2.5) / 5 = 0.5 for the bias.
    const Case cases[] = {
        {0x686AF6FF, u"Gain", 0, 0.09090909090909091, 1.0},
        {0x03B15D59, u"Bias", 1, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        const int position = parameterFind(c.id);
        // Stops here on -1, which would otherwise index in front of the tables.
        ASSERT_GE(position, 0) << std::hex << c.id;
        const vst3::ParameterInfo& info = parameterInfo[position];
        const ParameterData& d = parameterEntry(position);
        EXPECT_EQ(title(info), c.title);
        EXPECT_EQ(d.index, c.engineIndex);
        EXPECT_EQ(info.defaultNormalizedValue, c.defaultNormalized);
        // Compared without tolerance: the round trip through the normalised default must give back
        // exactly 1.0 and 0.0.
        EXPECT_EQ(parameterMap(d, info.defaultNormalizedValue), c.defaultPlain);
        EXPECT_EQ(parameterAdjust(d, c.defaultPlain), c.defaultPlain);
    }
}

// Entries with the other flags, built here: the plug-in itself has none.
const ParameterData onOff01 = {2, 0.0, 1.0, 0.0, PARAM_ON_OFF, 0.0};
const ParameterData toggle01 = {2, 0.0, 1.0, 0.0, PARAM_TOGGLE, 0.0};
const ParameterData twoStateInt01 = {2, 0.0, 1.0, 0.0, PARAM_ON_OFF | PARAM_TOGGLE | PARAM_INTEGER, 0.0};
// The wide range tells the two rules apart. With a maximum of 1, an input of 7 ends at 1 under
// either of them.
const ParameterData toggleInt0to10 = {2, 0.0, 10.0, 0.0, PARAM_TOGGLE | PARAM_INTEGER, 0.0};
// Neither state lies in this range, so both end at 2. Clamping first would turn 9 into 5 and then
// into 1, outside the range.
const ParameterData onOff2to5 = {2, 2.0, 5.0, 2.0, PARAM_ON_OFF, 0.0};
// Here state 1 lies above the maximum: 0.7 becomes 1, then 0.5. State 0 is inside and stays.
const ParameterData onOffBelowOne = {2, -1.0, 0.5, 0.0, PARAM_ON_OFF, 0.0};
const ParameterData integer10 = {3, -10.0, 10.0, 0.0, PARAM_INTEGER, 0.0};
// The log factor is ln(20000 / 20) = ln(1000); that the default is also 1000 is a coincidence.
const ParameterData logFreq = {4, 20.0, 20000.0, 1000.0, PARAM_LOG_MAP, std::log(1000.0)};
// Shows that the integer flag acts in adjust alone: 632.4 adjusts to 632, while mapping 0.5 still
// gives 632.4555...
const ParameterData logFreqInt = {4, 20.0, 20000.0, 1000.0, PARAM_LOG_MAP | PARAM_INTEGER, std::log(1000.0)};

enum class Op { Map, Unmap, Adjust };
// NaN needs its own mode because it compares unequal even to itself.
enum class Match { Bits, Close, IsNaN };

struct Case {
    const char* what;
    const ParameterData* entry;
    Op op;
    double in;
    double expected;
    // A row that names no mode gets the strictest one.
    Match match = Match::Bits;
};

const Case mappingCases[] = {
    // Gain: linear, not clamped by the mapping.
    {"gain map 0", &gainEntry, Op::Map, 0.0, 0.1},
    {"gain map 1", &gainEntry, Op::Map, 1.0, 10.0},
    {"gain map 0.5", &gainEntry, Op::Map, 0.5, 5.05},
    {"gain map 1.5", &gainEntry, Op::Map, 1.5, 14.950000000000001},
    {"gain map 2", &gainEntry, Op::Map, 2.0, 19.900000000000002},
    {"gain map -1", &gainEntry, Op::Map, -1.0, -9.8},
    {"gain map default", &gainEntry, Op::Map, 0.09090909090909091, 1.0},
    {"gain unmap 1", &gainEntry, Op::Unmap, 1.0, 0.09090909090909091},
    {"gain unmap 100", &gainEntry, Op::Unmap, 100.0, 10.090909090909092},
    {"gain unmap 0.1", &gainEntry, Op::Unmap, 0.1, 0.0},
    {"gain unmap 10", &gainEntry, Op::Unmap, 10.0, 1.0},
    {"gain unmap 0", &gainEntry, Op::Unmap, 0.0, -0.010101010101010102},
    {"gain map NaN", &gainEntry, Op::Map, nan, nan, Match::IsNaN},

    // Bias.
    {"bias map 0", &biasEntry, Op::Map, 0.0, -2.5},
    {"bias map 0.5", &biasEntry, Op::Map, 0.5, 0.0},
    {"bias map 1", &biasEntry, Op::Map, 1.0, 2.5},
    {"bias map 0.25", &biasEntry, Op::Map, 0.25, -1.25},
    {"bias map -1", &biasEntry, Op::Map, -1.0, -7.5},
    {"bias unmap 0", &biasEntry, Op::Unmap, 0.0, 0.5},
    {"bias unmap -1.5", &biasEntry, Op::Unmap, -1.5, 0.2},
    {"bias unmap 2.5", &biasEntry, Op::Unmap, 2.5, 1.0},
    {"bias unmap 5", &biasEntry, Op::Unmap, 5.0, 1.5},

    // Plain flags-0 adjust: clamp only.
    {"gain adjust 12", &gainEntry, Op::Adjust, 12.0, 10.0},
    {"gain adjust 0.05", &gainEntry, Op::Adjust, 0.05, 0.1},
    {"gain adjust 3.3", &gainEntry, Op::Adjust, 3.3, 3.3},
    {"gain adjust -inf", &gainEntry, Op::Adjust, -HUGE_VAL, 0.1},
    {"gain adjust +inf", &gainEntry, Op::Adjust, HUGE_VAL, 10.0},
    {"gain adjust NaN passes", &gainEntry, Op::Adjust, nan, nan, Match::IsNaN},
    {"bias adjust -7", &biasEntry, Op::Adjust, -7.0, -2.5},
    {"bias adjust 1.2345", &biasEntry, Op::Adjust, 1.2345, 1.2345},

    // Two-state: 0 or 1, from 0.5 up.
    {"on/off 0.4999", &onOff01, Op::Adjust, 0.4999, 0.0},
    {"on/off 0.5", &onOff01, Op::Adjust, 0.5, 1.0},
    {"on/off 7", &onOff01, Op::Adjust, 7.0, 1.0},
    {"on/off -3", &onOff01, Op::Adjust, -3.0, 0.0},
    {"on/off NaN", &onOff01, Op::Adjust, nan, 0.0},
    {"toggle 0.4999", &toggle01, Op::Adjust, 0.4999, 0.0},
    {"toggle 0.5", &toggle01, Op::Adjust, 0.5, 1.0},
    {"toggle 7", &toggle01, Op::Adjust, 7.0, 1.0},
    {"toggle -3", &toggle01, Op::Adjust, -3.0, 0.0},
    {"toggle NaN", &toggle01, Op::Adjust, nan, 0.0},
    {"both+integer 0.4999", &twoStateInt01, Op::Adjust, 0.4999, 0.0},
    {"both+integer 0.5", &twoStateInt01, Op::Adjust, 0.5, 1.0},
    {"both+integer 7", &twoStateInt01, Op::Adjust, 7.0, 1.0},
    // Two-state wins over integer: 2.7 rounds to 3 as an integer, but is 1 here.
    {"toggle+integer 2.7 in [0,10]", &toggleInt0to10, Op::Adjust, 2.7, 1.0},
    {"toggle+integer 0.3 in [0,10]", &toggleInt0to10, Op::Adjust, 0.3, 0.0},
    // Quantised first, then bounded by the range.
    {"on/off 0.7 in [2,5]", &onOff2to5, Op::Adjust, 0.7, 2.0},
    {"on/off 9 in [2,5]", &onOff2to5, Op::Adjust, 9.0, 2.0},
    {"on/off 0.7 in [-1,0.5]", &onOffBelowOne, Op::Adjust, 0.7, 0.5},
    {"on/off 0.2 in [-1,0.5]", &onOffBelowOne, Op::Adjust, 0.2, 0.0},

    // Integer: halves away from zero, then clamp.
    {"integer 2.5", &integer10, Op::Adjust, 2.5, 3.0},
    {"integer -2.5", &integer10, Op::Adjust, -2.5, -3.0},
    {"integer 2.49", &integer10, Op::Adjust, 2.49, 2.0},
    {"integer 2.4", &integer10, Op::Adjust, 2.4, 2.0},
    {"integer -2.49", &integer10, Op::Adjust, -2.49, -2.0},
    {"integer 11.7", &integer10, Op::Adjust, 11.7, 10.0},
    {"integer -10.6", &integer10, Op::Adjust, -10.6, -10.0},
    {"integer 0.5", &integer10, Op::Adjust, 0.5, 1.0},
    {"integer -0.5", &integer10, Op::Adjust, -0.5, -1.0},
    {"integer -0.4 is +0", &integer10, Op::Adjust, -0.4, 0.0},
    {"integer 7", &integer10, Op::Adjust, 7.0, 7.0},

    // Logarithmic mapping: exp for map, ln for unmap, neither bounded.
    {"log map 0", &logFreq, Op::Map, 0.0, 20.0},
    {"log map 1", &logFreq, Op::Map, 1.0, 20000.0, Match::Close},
    {"log map 0.5", &logFreq, Op::Map, 0.5, 632.45553203367586, Match::Close},
    {"log map 2", &logFreq, Op::Map, 2.0, 2.0e7, Match::Close},
    {"log unmap 20", &logFreq, Op::Unmap, 20.0, 0.0},
    {"log unmap 20000", &logFreq, Op::Unmap, 20000.0, 1.0, Match::Close},
    {"log unmap 632.455", &logFreq, Op::Unmap, 632.45553203367586, 0.5, Match::Close},
    {"log unmap 2", &logFreq, Op::Unmap, 2.0, -1.0 / 3.0, Match::Close},
    // Adjust never maps: a log entry clamps in plain values.
    {"log adjust 5", &logFreq, Op::Adjust, 5.0, 20.0},
    {"log adjust 632.4", &logFreq, Op::Adjust, 632.4, 632.4},
    {"log+integer adjust 632.4", &logFreqInt, Op::Adjust, 632.4, 632.0},
    {"log+integer map 0.5", &logFreqInt, Op::Map, 0.5, 632.45553203367586, Match::Close},
};

double run(const Case& c)
{
    switch (c.op) {
    case Op::Map: return parameterMap(*c.entry, c.in);
    case Op::Unmap: return parameterUnmap(*c.entry, c.in);
    case Op::Adjust: return parameterAdjust(*c.entry, c.in);
    }
    // Reached only if op holds none of the three enumerators.
    return 0;
}

TEST(ParameterMapping, Cases)
{
    for (const Case& c : mappingCases) {
        double got = run(c);
        switch (c.match) {
        case Match::Bits:
            // Comparing bits tells -0 from +0, which == does not: rounding -0.4 must end at +0.
            // Seventeen digits are printed so that two different doubles never look alike in the
            // message.
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.expected))
                << c.what << ": got " << std::setprecision(17) << got << ", expected " << c.expected;
            break;
        case Match::Close:
            // Within four units in the last place, since exp and log may round differently from
            // one math library to another.
            EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
            break;
        case Match::IsNaN:
            EXPECT_TRUE(std::isnan(got)) << c.what << ": got " << got;
            break;
        }
    }
}

TEST(ParameterMapping, UnmapInvertsMapAcrossTheRange)
{
    const ParameterData* entries[] = {&gainEntry, &biasEntry, &logFreq};
    for (const ParameterData* e : entries)
        for (int i = 0; i <= 20; ++i) {
            // Steps of 0.05 with both ends included.
            double x = i / 20.0;
            // The tolerance is absolute, so it also works at x = 0, where a relative one would
            // shrink to nothing.
            EXPECT_NEAR(parameterUnmap(*e, parameterMap(*e, x)), x, 1e-12) << "x " << x;
        }
}

} // namespace
