// The component's state through the loaded module: the 8 bytes it writes,
// what it accepts and stores, what it refuses without changing anything, and
// how loaded values reach the next block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

constexpr float finf = std::numeric_limits<float>::infinity();

// Takes raw bit patterns so that a NaN reaches the stream with its exact payload, which a trip
// through a float could alter. The bytes are in the machine's own order: on a little-endian host
// 0x3F800000 becomes 00 00 80 3F, the order the literal default bytes below expect.
std::vector<uint8_t> pairBytes(uint32_t gainBits, uint32_t biasBits)
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &gainBits, 4);
    std::memcpy(b.data() + 4, &biasBits, 4);
    return b;
}
// Floats go through their bits too, so comparing two results tells -0.0 from 0.0, which a float
// comparison would not.
std::vector<uint8_t> pairBytes(float gain, float bias) { return pairBytes(bitsOf(gain), bitsOf(bias)); }

// Cuts the bytes or pads them with 0x11. Length 9 gives a valid state and one stray byte; length 7
// loses the last byte of the bias.
std::vector<uint8_t> withLength(std::vector<uint8_t> b, size_t n)
{
    b.resize(n, 0x11);
    return b;
}

// A memory stream that can also lie: claim a length of its own from tell,
// fail only the seek of one mode, or report a result that contradicts the
// count it moved.
class ScriptedStream : public MemoryStream {
public:
    bool claimLength = false;
    int64_t claimedLength = 0;
    // -1 is none of the interface's seek modes, so by default no seek fails here.
    int32 failSeekMode = -1;
    bool readSaysFalse = false;  // moves the bytes, reports the count, returns kResultFalse
    bool writeSaysFalse = false; // the same for write

    using MemoryStream::MemoryStream;

    tresult PLUGIN_API seek(int64 offset, int32 mode, int64* result) override
    {
        // The refused seek is counted here because the base class, which would move the position,
        // is not reached.
        if (mode == failSeekMode) {
            ++seekCalls;
            return kResultFalse;
        }
        return MemoryStream::seek(offset, mode, result);
    }
    tresult PLUGIN_API tell(int64* p) override
    {
        tresult r = MemoryStream::tell(p);
        // The lie is told only with the position at the end of the data, which is where a caller
        // stands when it measures the length by seeking to the end. Elsewhere tell stays truthful.
        if (r == kResultOk && claimLength && pos == static_cast<int64_t>(data.size()))
            *p = claimedLength;
        return r;
    }
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        tresult r = MemoryStream::read(buffer, numBytes, numBytesRead);
        // The base class has already done the read, so the buffer and the count are genuine and
        // only the returned code is false.
        return readSaysFalse ? kResultFalse : r;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        tresult r = MemoryStream::write(buffer, numBytes, numBytesWritten);
        return writeSaysFalse ? kResultFalse : r;
    }
};

// Values loaded before each case and still pending (no process call yet),
// so that a failing call that touched the hand-over would show.
const StatePair prior{2.5f, 0.75f};

// One byte sequence given to setState. For refused cases `stored` is left empty and not looked at,
// since the earlier values must survive.
struct SetStateCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    StatePair stored; // when accepted
};

// Accepted values are clamped to 0.1..10 for gain and -2.5..2.5 for bias. Infinities clamp like
// other values out of range, but a NaN in either half refuses the whole pair. A NaN has all
// exponent bits set and a nonzero fraction, so 0x7F800001 is one while 0x7F800000 is plus
// infinity. Values in range, including negative zero and the smallest denormal, must keep their
// bits.
const SetStateCase setStateCases[] = {
    {"defaults", {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}, true, {1.0f, 0.0f}},
    {"in_range_kept", pairBytes(3.25f, -1.5f), true, {3.25f, -1.5f}},
    {"gain_20_to_10", pairBytes(20.0f, 0.5f), true, {10.0f, 0.5f}},
    {"gain_0_to_0_1", pairBytes(0.0f, 0.5f), true, {0.1f, 0.5f}},
    {"gain_plus_inf_to_10", pairBytes(finf, 0.0f), true, {10.0f, 0.0f}},
    {"gain_minus_inf_to_0_1", pairBytes(-finf, 0.0f), true, {0.1f, 0.0f}},
    {"bias_minus_inf_to_minus_2_5", pairBytes(1.0f, -finf), true, {1.0f, -2.5f}},
    {"bias_plus_inf_to_2_5", pairBytes(1.0f, finf), true, {1.0f, 2.5f}},
    {"bias_3_to_2_5", pairBytes(1.0f, 3.0f), true, {1.0f, 2.5f}},
    {"bias_negative_zero_kept", pairBytes(0x3F800000u, 0x80000000u), true, {1.0f, -0.0f}},
    {"bias_denormal_kept", pairBytes(0x3F800000u, 0x00000001u), true, {1.0f, floatOf(1)}},
    {"gain_quiet_nan", pairBytes(0x7FC00000u, 0x00000000u), false, {}},
    {"gain_negative_nan", pairBytes(0xFFC00000u, 0x00000000u), false, {}},
    {"gain_signalling_nan", pairBytes(0x7F800001u, 0x00000000u), false, {}},
    {"gain_nan_all_ones", pairBytes(0xFFFFFFFFu, 0x3F000000u), false, {}},
    {"bias_quiet_nan", pairBytes(0x3F800000u, 0x7FC00000u), false, {}},
    {"bias_signalling_nan", pairBytes(0x40000000u, 0x7FBFFFFFu), false, {}},
    {"both_nan", pairBytes(0x7FC00001u, 0xFF800001u), false, {}},
    {"empty", {}, false, {}},
    {"one_byte", withLength(pairBytes(3.0f, 1.0f), 1), false, {}},
    {"seven_bytes", withLength(pairBytes(3.0f, 1.0f), 7), false, {}},
    // Longer than a state, though it starts with one.
    {"nine_bytes", withLength(pairBytes(3.0f, 1.0f), 9), false, {}},
    {"sixteen_bytes", withLength(pairBytes(3.0f, 1.0f), 16), false, {}},
};

// The parameterised tests run under the suite name Cases/StateSet, so the plain TEST of the same
// name further down forms a separate suite.
class StateSet : public ::testing::TestWithParam<SetStateCase> {};

// Loads `prior`, offers the case's bytes on top, then checks the result twice: through getState
// and through the sound of the next block. For gain 20 with bias 0.5 both must show 10 and 0.5;
// for a refused NaN both must still show 2.5 and 0.75.
TEST_P(StateSet, StoresClampedValuesOrChangesNothing)
{
    const SetStateCase& c = GetParam();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(prior.gain, prior.bias), kResultOk);

    ScriptedStream s(c.bytes);
    EXPECT_EQ(plugin.comp->setState(&s), c.accepted ? kResultOk : kResultFalse);
    EXPECT_EQ(s.refs, 0); // no reference kept

    StatePair want = c.accepted ? c.stored : prior;
    EXPECT_EQ(plugin.stateBytes(), pairBytes(want.gain, want.bias));

    // The next block runs with the stored (or the earlier pending) values.
    std::vector<float> in = testSignal(128, 11);
    std::vector<float> out = plugin.run(in);
    // A fresh reference engine given the wanted values before its first sample matches bit for bit
    // only if the plugin had them from the first sample too.
    ReferenceEngine ref;
    ref.set(want.gain, want.bias);
    EXPECT_TRUE(sameBits(out, ref.run(in)));
    // Read again after the block, because handing the values to the engine must not change what
    // getState reports.
    EXPECT_EQ(plugin.stateBytes(), pairBytes(want.gain, want.bias));
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StateSet, ::testing::ValuesIn(setStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams that misbehave around a valid 8-byte state.
struct StreamCase {
    const char* name;
    // Called once the stream holds a valid state, so each case only describes what goes wrong. A
    // plain function pointer is enough because the lambdas capture nothing.
    void (*arrange)(ScriptedStream&);
    bool accepted;
};

// The cases follow the steps of a load: measuring the length, returning to the start, reading. A
// claimed length other than 8 is refused even though 8 valid bytes are there. With 6 bytes claimed
// to be 8, the length looks right and only the read can show that two are missing.
const StreamCase streamCases[] = {
    {"every_seek_fails", [](ScriptedStream& s) { s.failSeek = true; }, false},
    {"seek_to_end_fails", [](ScriptedStream& s) { s.failSeekMode = IBStream::kIBSeekEnd; }, false},
    {"seek_to_start_fails", [](ScriptedStream& s) { s.failSeekMode = IBStream::kIBSeekSet; }, false},
    {"tell_fails", [](ScriptedStream& s) { s.failTell = true; }, false},
    {"tell_negative", [](ScriptedStream& s) { s.claimLength = true, s.claimedLength = -8; }, false},
    {"tell_huge", [](ScriptedStream& s) { s.claimLength = true, s.claimedLength = int64_t{1} << 40; }, false},
    {"tell_max", [](ScriptedStream& s) { s.claimLength = true, s.claimedLength = INT64_MAX; }, false},
    {"tell_nine", [](ScriptedStream& s) { s.claimLength = true, s.claimedLength = 9; }, false},
    {"read_fails", [](ScriptedStream& s) { s.failRead = true; }, false},
    {"read_short_4", [](ScriptedStream& s) { s.readLimit = 4; }, false},
    {"read_nothing", [](ScriptedStream& s) { s.readLimit = 0; }, false},
    {"read_past_the_data", [](ScriptedStream& s) { s.data.resize(6); s.claimLength = true, s.claimedLength = 8; },
     false},
    // Only the reported count counts, not the result code.
    {"read_full_count_but_false", [](ScriptedStream& s) { s.readSaysFalse = true; }, true},
};

class StateSetStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StateSetStream, FailuresChangeNothing)
{
    const StreamCase& c = GetParam();
    const StatePair sent{4.0f, -2.0f};
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(prior.gain, prior.bias), kResultOk);

    ScriptedStream s(pairBytes(sent.gain, sent.bias));
    c.arrange(s);
    EXPECT_EQ(plugin.comp->setState(&s), c.accepted ? kResultOk : kResultFalse);
    StatePair want = c.accepted ? sent : prior;
    EXPECT_EQ(plugin.stateBytes(), pairBytes(want.gain, want.bias));
    std::vector<float> in = testSignal(64, 12);
    ReferenceEngine ref;
    ref.set(want.gain, want.bias);
    EXPECT_TRUE(sameBits(plugin.run(in), ref.run(in)));
}

INSTANTIATE_TEST_SUITE_P(Cases, StateSetStream, ::testing::ValuesIn(streamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Wherever the host left the stream's position, the state is the whole
// stream from its start: a valid state read from the middle is taken, and a
// state that only follows other bytes is not one.
TEST(StateSet, TheStateIsTheWholeStreamWhereverItsPositionIs)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t pos;
        bool accepted;
    };
    // Both halves of the 16-byte stream are valid states with different values in range, so a load
    // that started at position 8 would succeed and report 9 and -2 instead of being refused.
    std::vector<uint8_t> after = pairBytes(9.0f, -2.0f);
    std::vector<uint8_t> behind = pairBytes(3.0f, 1.0f);
    behind.insert(behind.end(), after.begin(), after.end());
    const Case cases[] = {
        {"at the start", pairBytes(3.0f, 1.0f), 0, true},
        {"in the middle", pairBytes(3.0f, 1.0f), 5, true},
        {"at the end", pairBytes(3.0f, 1.0f), 8, true},
        {"8 valid bytes after 8 others", behind, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Component plugin;
        ASSERT_TRUE(plugin.ok());
        ScriptedStream s(c.bytes);
        // Set directly, as if the host had already read or written up to there.
        s.pos = c.pos;
        EXPECT_EQ(plugin.comp->setState(&s), c.accepted ? kResultOk : kResultFalse);
        // Nothing was loaded before, so a refusal leaves the defaults 1 and 0.
        EXPECT_EQ(plugin.stateBytes(), c.accepted ? pairBytes(3.0f, 1.0f) : pairBytes(1.0f, 0.0f));
        EXPECT_EQ(s.data, c.bytes); // the host's stream is read, never written
    }
}

// The state must be readable both before and after the component is switched on. The expected
// bytes are spelled out instead of built with pairBytes, which pins the stored byte order as well
// as the values.
TEST(StateGet, AfterInitialisationWritesTheDefaultBytesInOneWrite)
{
    for (bool switchedOn : {false, true}) {
        SCOPED_TRACE(switchedOn);
        Component plugin(true, true, switchedOn);
        ASSERT_TRUE(plugin.ok());
        ScriptedStream s;
        ASSERT_EQ(plugin.comp->getState(&s), kResultOk);
        EXPECT_EQ(s.data, (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}));
        EXPECT_EQ(s.writeCalls, 1);
        EXPECT_EQ(s.refs, 0);
    }
}

struct WriteCase {
    const char* name;
    void (*arrange)(ScriptedStream&);
    tresult result;
    // How many leading bytes of the state end up in the stream, even when the call as a whole
    // fails.
    size_t bytesReached;
};

// A count below 8 is a failure however close it comes: 7 is refused like 0.
const WriteCase writeCases[] = {
    {"short_write_4", [](ScriptedStream& s) { s.writeLimit = 4; }, kResultFalse, 4},
    {"short_write_7", [](ScriptedStream& s) { s.writeLimit = 7; }, kResultFalse, 7},
    {"nothing_written", [](ScriptedStream& s) { s.writeLimit = 0; }, kResultFalse, 0},
    {"write_fails", [](ScriptedStream& s) { s.failWrite = true; }, kResultFalse, 0},
    // Only the reported count counts, not the result code.
    {"full_count_but_false", [](ScriptedStream& s) { s.writeSaysFalse = true; }, kResultOk, 8},
};

class StateGetWrite : public ::testing::TestWithParam<WriteCase> {};

// After a short write getState must give up rather than send the rest, so the call count stays at
// one and the stream keeps just the bytes that got through.
TEST_P(StateGetWrite, OneWriteAndItsCountDecides)
{
    const WriteCase& c = GetParam();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(3.0f, 1.0f), kResultOk);
    ScriptedStream s;
    c.arrange(s);
    EXPECT_EQ(plugin.comp->getState(&s), c.result);
    EXPECT_EQ(s.writeCalls, 1);
    std::vector<uint8_t> full = pairBytes(3.0f, 1.0f);
    // The expected content is a prefix of the full state: with bytesReached 4 it is the gain
    // alone, and with 0 it is empty.
    EXPECT_EQ(s.data, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(c.bytesReached)));
    // A failed write changes no value.
    EXPECT_EQ(plugin.stateBytes(), full);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateGetWrite, ::testing::ValuesIn(writeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateCalls, NullStreamIsRefused)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    EXPECT_EQ(plugin.comp->getState(nullptr), kResultFalse);
    EXPECT_EQ(plugin.comp->setState(nullptr), kResultFalse);
    EXPECT_EQ(plugin.stateBytes(), pairBytes(1.0f, 0.0f));
}

// Two loads with no block between them: the second replaces the first entirely, and getState
// reports the clamped 10 and -2.5 although no process call has taken them yet.
TEST(StateCalls, SetThenGetWithoutProcessReturnsTheLastSetValuesClamped)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(3.0f, 1.0f), kResultOk);
    ASSERT_EQ(plugin.setState(20.0f, -finf), kResultOk);
    EXPECT_EQ(plugin.stateBytes(), pairBytes(10.0f, -2.5f));
    // Reading does not undo the pending load.
    EXPECT_EQ(plugin.stateBytes(), pairBytes(10.0f, -2.5f));
    std::vector<float> in = testSignal(64, 13);
    ReferenceEngine ref;
    ref.set(10.0f, -2.5f);
    EXPECT_TRUE(sameBits(plugin.run(in), ref.run(in)));
}

// Loaded values reach the engine before the next block; a point at offset 0
// in that same call is taken after them and wins for its parameter, and a
// later point applies after the block.
struct LoadCase {
    const char* name;
    // An empty list still passes a gain queue to the call, just one without points.
    std::vector<ParamPoint> gainPoints;
    // The values the whole of the block with the points runs at; `after` holds what getState
    // reports once that call returns and what the following block uses.
    StatePair during;
    StatePair after;
};

// The bias has no points, so the loaded 1.0 stays throughout. The point at offset 30 does not
// split the 128-sample block: all of it runs at gain 5, and the new gain starts with the next
// block.
const LoadCase loadCases[] = {
    {"loaded_values_before_the_block", {}, {5.0f, 1.0f}, {5.0f, 1.0f}},
    {"offset_0_point_wins_over_loaded", {{0, 0.2}}, {gainPlain(0.2), 1.0f}, {gainPlain(0.2), 1.0f}},
    {"later_point_after_loaded", {{30, 0.2}}, {5.0f, 1.0f}, {gainPlain(0.2), 1.0f}},
};

class StateLoad : public ::testing::TestWithParam<LoadCase> {};

// Runs three blocks: one at the defaults, one with the load pending and the points attached, and
// one after. Each is compared with a reference engine whose values are set by hand between blocks.
TEST_P(StateLoad, NextProcessCallAppliesTheLoadedValues)
{
    const LoadCase& c = GetParam();
    // The second round calls getState while the load is pending, which must not use it up or
    // change the output.
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "getState between" : "no getState");
        Component plugin;
        ASSERT_TRUE(plugin.ok());
        std::vector<float> in0 = testSignal(64, 14), in1 = testSignal(128, 15), in2 = testSignal(128, 16);
        std::vector<float> out0 = plugin.run(in0); // some history in the engine
        ASSERT_EQ(plugin.setState(5.0f, 1.0f), kResultOk);
        if (readFirst) {
            EXPECT_EQ(plugin.stateBytes(), pairBytes(5.0f, 1.0f));
        }
        ParamQueue q(gainId, {});
        q.points = c.gainPoints;
        ParamChanges changes{&q};
        std::vector<float> out1 = plugin.run(in1, &changes);
        // Read before the third block runs, so a later point must already be in the reported state
        // when its own call returns.
        EXPECT_EQ(plugin.stateBytes(), pairBytes(c.after.gain, c.after.bias));
        std::vector<float> out2 = plugin.run(in2);

        // One reference engine runs all three blocks in order, because it has to carry the same
        // history as the plugin. A load that reset the engine would make the second block differ.
        ReferenceEngine ref;
        std::vector<float> ref0 = ref.run(in0);
        ref.set(c.during.gain, c.during.bias);
        std::vector<float> ref1 = ref.run(in1);
        ref.set(c.after.gain, c.after.bias);
        std::vector<float> ref2 = ref.run(in2);
        EXPECT_TRUE(sameBits(out0, ref0));
        EXPECT_TRUE(sameBits(out1, ref1));
        EXPECT_TRUE(sameBits(out2, ref2));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StateLoad, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hosts may call process with no audio just to pass on changes. Such a call between the load and
// the first real block must succeed and must not lose the values: the block after it still runs at
// 7 and -0.5.
TEST(StateLoad, AppliedByACallWithoutAudioOrChanges)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(7.0f, -0.5f), kResultOk);
    Vst::ProcessData d; // no buffers, no changes, zero samples
    ASSERT_EQ(plugin.proc->process(d), kResultOk);
    std::vector<float> in = testSignal(64, 17);
    ReferenceEngine ref;
    ref.set(7.0f, -0.5f);
    EXPECT_TRUE(sameBits(plugin.run(in), ref.run(in)));
}

} // namespace
