// Host parameter changes in process calls: which point of a queue is taken
// before and after the block, what a value becomes, and what is ignored. The
// block's audio is compared bit for bit with the engine driven directly, so
// a value that reaches the engine at the wrong time shows in the output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

// A NaN compares unequal to everything, itself included, so a plain range comparison cannot be
// relied on to filter it out. The tables below therefore give it its own rows.
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int32 block = 256;

// Copies the bit pattern unchanged, so a table can name one exact NaN. In 0x7FF0000000000001 the
// exponent is all ones, the top fraction bit is clear and the fraction is not zero, which makes it
// a signalling NaN; arithmetic would normally yield a quiet one.
double doubleOf(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

struct SelectionCase {
    // Becomes the last part of the generated test name, so it must be unique within its table and
    // hold only letters, digits and underscores.
    const char* name;
    Vst::ParamID id;
    std::vector<ParamPoint> points;
    // When set, the queue still counts the calls and records the indexes asked for, so the row
    // expects two getPoint calls although neither point is taken.
    bool failGetPoint;
    // Plain values in force during the block and after the call.
    StatePair during;
    StatePair after;
    int idCalls; // getParameterId is asked once per accepted point
};

// What a fresh component holds: Gain 1 and Bias 0. Rows use it wherever no change may have taken
// effect yet.
const StatePair defaults{1.0f, 0.0f};

// The first point counts before the block only at offset 0, and the last counts after it only at
// an offset above 0. So {0, 0.3}, {100, 0.6}, {200, 0.9} runs the block at 0.3 and leaves 0.9,
// while {0, 0.3}, {0, 0.6} stays at 0.3 because the last point fits neither rule. A single point
// is both first and last, yet its offset lets it through just once.
const SelectionCase selectionCases[] = {
    {"first_before_last_after_middle_never", gainId, {{0, 0.3}, {100, 0.6}, {200, 0.9}}, false,
     {gainPlain(0.3), 0.0f}, {gainPlain(0.9), 0.0f}, 2},
    {"single_point_at_37_after_only", gainId, {{37, 0.6}}, false, defaults, {gainPlain(0.6), 0.0f}, 1},
    {"single_point_at_0_once_before", gainId, {{0, 0.6}}, false, {gainPlain(0.6), 0.0f}, {gainPlain(0.6), 0.0f}, 1},
    {"first_point_not_at_0_not_taken_before", gainId, {{10, 0.3}, {20, 0.6}}, false, defaults,
     {gainPlain(0.6), 0.0f}, 1},
    {"last_point_at_0_not_taken_after", gainId, {{0, 0.3}, {0, 0.6}}, false, {gainPlain(0.3), 0.0f},
     {gainPlain(0.3), 0.0f}, 1},
    {"negative_offset_never", gainId, {{-5, 0.3}}, false, defaults, defaults, 0},
    {"failing_getPoint_never", gainId, {{0, 0.3}, {50, 0.6}}, true, defaults, defaults, 0},
    {"empty_queue", gainId, {}, false, defaults, defaults, 0},
    {"nan_first_point_skipped_last_taken", gainId, {{0, qnan}, {50, 0.6}}, false, defaults,
     {gainPlain(0.6), 0.0f}, 1},
    {"nan_last_point_skipped", gainId, {{0, 0.3}, {50, qnan}}, false, {gainPlain(0.3), 0.0f},
     {gainPlain(0.3), 0.0f}, 1},
    {"bias_first_before_last_after", biasId, {{0, 0.2}, {64, 0.5}, {128, 0.9}}, false,
     {1.0f, biasPlain(0.2)}, {1.0f, biasPlain(0.9)}, 2},
    {"bias_single_point_at_37", biasId, {{37, 0.8}}, false, defaults, {1.0f, biasPlain(0.8)}, 1},
};

class ParamsPointSelection : public ::testing::TestWithParam<SelectionCase> {};

// Two blocks are needed: a value taken after the first call cannot be heard in that call's output,
// only in the next one.
TEST_P(ParamsPointSelection, AppliesTheRightPointAtTheRightTime)
{
    const SelectionCase& c = GetParam();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ParamQueue q;
    q.id = c.id;
    q.points = c.points;
    q.failGetPoint = c.failGetPoint;
    ParamChanges changes{&q};

    std::vector<float> in1 = testSignal(block, 1), in2 = testSignal(block, 2);
    std::vector<float> out1 = plugin.run(in1, &changes);
    // Read before the second run, so that it shows what the first call alone left behind.
    StatePair afterCall = plugin.state();
    std::vector<float> out2 = plugin.run(in2);

    // One engine runs both blocks, because its memory carries over from the first to the second.
    // The new values are set between the runs, just where the component should take them.
    ReferenceEngine ref;
    ref.set(c.during.gain, c.during.bias);
    std::vector<float> ref1 = ref.run(in1);
    ref.set(c.after.gain, c.after.bias);
    std::vector<float> ref2 = ref.run(in2);

    EXPECT_TRUE(sameBits(out1, ref1)) << "block with the changes";
    EXPECT_TRUE(sameBits(out2, ref2)) << "next block";
    EXPECT_EQ(bitsOf(afterCall.gain), bitsOf(c.after.gain));
    EXPECT_EQ(bitsOf(afterCall.bias), bitsOf(c.after.bias));
    EXPECT_EQ(q.getIdCalls, c.idCalls);
    if (c.points.empty()) {
        EXPECT_EQ(q.getPointCalls, 0);
    } else {
        // One point per queue and call: the first before, the last after.
        ASSERT_EQ(q.getPointCalls, 2);
        EXPECT_EQ(q.askedIndex[0], 0);
        // For a queue with a single point this is index 0 again: the same point is asked for
        // twice, once in each pass.
        EXPECT_EQ(q.askedIndex[1], static_cast<int32>(c.points.size()) - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsPointSelection, ::testing::ValuesIn(selectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes that must leave everything as it was: the same value again, IDs
// that are not parameters, values that are not numbers. The component starts
// gliding from Gain 10 (exact in float), so any disturbance of the engine
// would show in the following blocks.
struct NoEffectCase {
    const char* name;
    Vst::ParamID id;
    double value;
    // 2 where both points carry a number, even for an unknown ID, which has to be asked for before
    // it can be turned down. 0 for a NaN, which is dropped before the ID is looked at.
    int idCalls;
};

// Numbers that map to the value already held count as no change: Bias 0.5 gives -2.5 + 5 * 0.5 =
// 0, and Gain 1.7 gives 0.1 + 9.9 * 1.7 = 16.93, which is clamped to the current 10.
const NoEffectCase noEffectCases[] = {
    {"bias_half_is_current_zero", biasId, 0.5, 2},
    {"gain_one_is_current_ten", gainId, 1.0, 2},
    {"gain_above_range_clamps_to_current_ten", gainId, 1.7, 2},
    {"unknown_id_zero", 0u, 0.3, 2},
    {"unknown_id_all_ones", 0xFFFFFFFFu, 0.3, 2},
    {"unknown_id_next_to_gain", gainId + 1, 0.3, 2},
    {"unknown_id_next_to_bias", biasId - 1, 0.3, 2},
    {"gain_quiet_nan", gainId, qnan, 0},
    {"gain_negative_nan", gainId, -qnan, 0},
    {"gain_signalling_nan", gainId, doubleOf(0x7FF0000000000001ull), 0},
    {"bias_nan_all_ones", biasId, doubleOf(0xFFFFFFFFFFFFFFFFull), 0},
    {"bias_quiet_nan", biasId, qnan, 0},
};

class ParamsNoEffect : public ::testing::TestWithParam<NoEffectCase> {};

TEST_P(ParamsNoEffect, OutputAndStateAsWithoutTheChange)
{
    const NoEffectCase& c = GetParam();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ParamQueue start(gainId, {{0, 1.0}});
    ParamChanges startChanges{&start};
    // The same value at offset 0 and at offset 20, so that both the pass before the block and the
    // one after it have to leave the engine alone.
    ParamQueue q(c.id, {{0, c.value}, {20, c.value}});
    ParamChanges changes{&q};

    std::vector<float> in1 = testSignal(64, 3), in2 = testSignal(block, 4), in3 = testSignal(block, 5);
    std::vector<float> out1 = plugin.run(in1, &startChanges);
    std::vector<float> out2 = plugin.run(in2, &changes);
    std::vector<float> out3 = plugin.run(in3);

    ReferenceEngine ref;
    // Set once and never repeated: the reference hears nothing of the second call's changes, so a
    // component that passed them on and disturbed its engine would differ from here on.
    ref.setGain(10.0f);
    std::vector<float> ref1 = ref.run(in1), ref2 = ref.run(in2), ref3 = ref.run(in3);

    EXPECT_TRUE(sameBits(out1, ref1));
    EXPECT_TRUE(sameBits(out2, ref2));
    EXPECT_TRUE(sameBits(out3, ref3));
    // Equal bits alone would also hold if both sides had turned into the same NaN.
    EXPECT_TRUE(allFinite(out2) && allFinite(out3));
    StatePair s = plugin.state();
    EXPECT_EQ(bitsOf(s.gain), bitsOf(10.0f));
    EXPECT_EQ(bitsOf(s.bias), bitsOf(0.0f));
    EXPECT_EQ(q.getIdCalls, c.idCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsNoEffect, ::testing::ValuesIn(noEffectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Normalised values outside [0, 1] are mapped and then clamped to the range.
struct ClampCase {
    const char* name;
    Vst::ParamID id;
    double normalized;
    float plain;
};

// Gain 1.5 maps to 14.95 and is held at 10, and -0.5 maps to -4.85 and is held at 0.1. Infinities
// are clamped like large numbers, unlike NaN, which is ignored. The rows inside the range show
// that clamping leaves ordinary values alone.
const ClampCase clampCases[] = {
    {"gain_plus_inf", gainId, inf, 10.0f},
    {"gain_minus_inf", gainId, -inf, 0.1f},
    {"gain_1_5", gainId, 1.5, 10.0f},
    {"gain_minus_0_5", gainId, -0.5, 0.1f},
    {"gain_0", gainId, 0.0, 0.1f},
    {"gain_half", gainId, 0.5, 5.05f},
    {"bias_plus_inf", biasId, inf, 2.5f},
    {"bias_minus_inf", biasId, -inf, -2.5f},
    {"bias_2", biasId, 2.0, 2.5f},
    {"bias_minus_1", biasId, -1.0, -2.5f},
    {"bias_0_75", biasId, 0.75, 1.25f},
};

class ParamsClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ParamsClamp, StoresAndAppliesTheClampedPlainValue)
{
    const ClampCase& c = GetParam();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    // At offset 0 the value is in force for this very block, so one call checks both the sound and
    // the stored state.
    ParamQueue q(c.id, {{0, c.normalized}});
    ParamChanges changes{&q};
    std::vector<float> in = testSignal(block, 6);
    std::vector<float> out = plugin.run(in, &changes);

    ReferenceEngine ref;
    if (c.id == gainId)
        ref.setGain(c.plain);
    else
        ref.setBias(c.plain);
    EXPECT_TRUE(sameBits(out, ref.run(in)));
    EXPECT_TRUE(allFinite(out));
    StatePair s = plugin.state();
    EXPECT_EQ(bitsOf(c.id == gainId ? s.gain : s.bias), bitsOf(c.plain));
    // The parameter that was not addressed must still have its default, 0 for Bias or 1 for Gain.
    EXPECT_EQ(bitsOf(c.id == gainId ? s.bias : s.gain), bitsOf(c.id == gainId ? 0.0f : 1.0f));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsClamp, ::testing::ValuesIn(clampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All points sit at offset 0, so the order of the queues alone decides: Gain goes to 2.08 with the
// first queue and ends at 4.06 with the last.
TEST(ParamsQueues, TakenInOrderSkippingNullAndUnknownAndNothingWrittenBack)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ParamQueue gain1(gainId, {{0, 0.2}});
    ParamQueue unknown(0x12345678u, {{0, 0.9}});
    ParamQueue bias(biasId, {{0, 0.9}});
    ParamQueue gain2(gainId, {{0, 0.4}}); // a later queue for the same ID wins
    ParamChanges changes{&gain1, nullptr, &unknown, &bias, &gain2};
    ParamChanges output;

    std::vector<float> in = testSignal(block, 7), out(block);
    // The block is built by hand here because the output change list has to be attached to the
    // process data before the call.
    MonoBlock b(in.data(), out.data(), block, &changes);
    b.data.outputParameterChanges = &output;
    ASSERT_EQ(plugin.proc->process(b.data), kResultOk);

    ReferenceEngine ref;
    ref.set(gainPlain(0.4), biasPlain(0.9));
    EXPECT_TRUE(sameBits(out, ref.run(in)));
    StatePair s = plugin.state();
    EXPECT_EQ(bitsOf(s.gain), bitsOf(gainPlain(0.4)));
    EXPECT_EQ(bitsOf(s.bias), bitsOf(biasPlain(0.9)));
    // The count once per parameter pass, every index once per pass.
    EXPECT_EQ(changes.getCountCalls, 2);
    // Five entries in each of two passes; the null and the unknown queue do not cut a pass short.
    EXPECT_EQ(changes.getDataCalls, 10);
    // No call of any kind on the host's output list, not even to ask for its count.
    EXPECT_EQ(output.getCountCalls + output.getDataCalls + output.addDataCalls, 0);
}

TEST(ParamsQueues, CountOfZeroOrLessReadsNoQueue)
{
    // The smallest int32 is included because it has no positive counterpart and would become a
    // huge count if read as unsigned.
    for (int32 count : {0, -1, std::numeric_limits<int32>::min()}) {
        SCOPED_TRACE(count);
        Component plugin;
        ASSERT_TRUE(plugin.ok());
        // A point that would move Gain to 9.01 if the queue were read, so reading it would show in
        // the sound and the state as well as in the counters.
        ParamQueue q(gainId, {{0, 0.9}});
        ParamChanges changes{&q};
        // The list really holds one queue; only the count it reports is replaced.
        changes.overrideCount = true;
        changes.countToReport = count;
        std::vector<float> in = testSignal(64, 8);
        std::vector<float> out = plugin.run(in, &changes);
        ReferenceEngine ref;
        EXPECT_TRUE(sameBits(out, ref.run(in)));
        EXPECT_EQ(changes.getDataCalls, 0);
        EXPECT_EQ(q.getPointCalls, 0);
        EXPECT_EQ(bitsOf(plugin.state().gain), bitsOf(1.0f));
    }
}

} // namespace
