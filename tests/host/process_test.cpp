// The process call through the loaded module: output bit for bit as the
// engine's own, silence when not active, calls without samples, buses and
// channels beyond the one mono pair, missing buffers, and the thread's
// floating-point control and flags.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"
#include "tests/support/denormal_mode.h"

using namespace Steinberg;
using namespace testhost;

namespace {

constexpr float marker = 12345.0f;

// Buses with any number of channels, each channel its own buffer of `length`
// samples. A bus with a channel count of 0 or less still gets one buffer
// behind its pointer array, which must never be touched.
struct BusSet {
    std::vector<std::vector<std::vector<float>>> data; // [bus][channel][sample]
    std::vector<std::vector<float*>> ptrs;
    std::vector<Vst::AudioBusBuffers> buses;

    BusSet(const std::vector<int32>& channels, size_t length, bool signal, uint32_t seed = 0)
        : data(channels.size()), ptrs(channels.size()), buses(channels.size())
    {
        for (size_t b = 0; b < channels.size(); ++b) {
            int32 n = channels[b] > 0 ? channels[b] : 1;
            for (int32 c = 0; c < n; ++c)
                data[b].push_back(signal ? testSignal(length, seed + static_cast<uint32_t>(10 * b + c) + 1)
                                         : std::vector<float>(length, marker));
            for (auto& ch : data[b])
                ptrs[b].push_back(ch.data());
            buses[b].numChannels = channels[b];
            buses[b].channelBuffers32 = ptrs[b].data();
        }
    }
    int32 count() const { return static_cast<int32>(buses.size()); }
    Vst::AudioBusBuffers* get() { return buses.empty() ? nullptr : buses.data(); }
};

Vst::ProcessData makeData(BusSet* in, BusSet* out, int32 n, Vst::IParameterChanges* changes = nullptr)
{
    Vst::ProcessData d;
    d.numSamples = n;
    if (in) {
        d.numInputs = in->count();
        d.inputs = in->get();
    }
    if (out) {
        d.numOutputs = out->count();
        d.outputs = out->get();
    }
    d.inputParameterChanges = changes;
    return d;
}

bool allEqual(const float* p, size_t n, float v)
{
    for (size_t i = 0; i < n; ++i)
        if (bitsOf(p[i]) != bitsOf(v))
            return false;
    return true;
}

// ---- Output against the engine, any block split, in place or not.

struct SplitCase {
    const char* name;
    std::vector<int32> blocks;
};

const SplitCase splitCases[] = {
    {"one_block_40", {40}},
    {"blocks_7_16_17", {7, 16, 17}},
    {"blocks_16_16_8", {16, 16, 8}},
    {"blocks_1_1_38", {1, 1, 38}},
    {"empty_block_between", {7, 0, 16, 17}},
};

class ProcessOutput : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ProcessOutput, MatchesTheEngineBitForBitSeparateOrInPlace)
{
    const SplitCase& c = GetParam();
    std::vector<float> in = testSignal(40, 21);
    ReferenceEngine ref;
    ref.set(gainPlain(0.8), biasPlain(0.7));
    std::vector<float> want = ref.run(in); // one block of 40 with the changes before it

    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        Component plugin;
        ASSERT_TRUE(plugin.ok());
        ParamQueue gain(gainId, {{0, 0.8}});
        ParamQueue bias(biasId, {{0, 0.7}});
        ParamChanges first{&gain, &bias};
        std::vector<float> buf = in, out(in.size(), marker);
        size_t at = 0;
        bool firstBlock = true;
        for (int32 n : c.blocks) {
            float* o = inPlace ? buf.data() + at : out.data() + at;
            ASSERT_EQ(plugin.process(buf.data() + at, o, n, firstBlock ? &first : nullptr), kResultOk);
            firstBlock = false;
            at += static_cast<size_t>(n);
        }
        EXPECT_TRUE(sameBits(inPlace ? buf : out, want));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessOutput, ::testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Not active: zeros on every output channel, parameters still taken.

struct InactiveCase {
    const char* name;
    bool inputBus, outputBus, switchOn;
};

const InactiveCase inactiveCases[] = {
    {"only_output_bus_active", false, true, true},
    {"only_input_bus_active", true, false, true},
    {"no_bus_active", false, false, true},
    {"never_switched_on", true, true, false},
};

class ProcessInactive : public ::testing::TestWithParam<InactiveCase> {};

TEST_P(ProcessInactive, ZerosOnEveryChannelOfEveryOutputBus)
{
    const InactiveCase& c = GetParam();
    Component plugin(c.inputBus, c.outputBus, c.switchOn);
    ASSERT_TRUE(plugin.ok());
    constexpr int32 n = 50;
    ParamQueue gain(gainId, {{0, 0.3}});
    ParamQueue bias(biasId, {{25, 0.9}});
    ParamChanges changes{&gain, &bias};

    for (bool withInputs : {true, false}) {
        SCOPED_TRACE(withInputs ? "inputs given" : "inputs null");
        BusSet in({1}, n, true);
        BusSet out({3, 3}, n + 8, false);
        Vst::ProcessData d = makeData(withInputs ? &in : nullptr, &out, n, &changes);
        ASSERT_EQ(plugin.proc->process(d), kResultOk);
        for (auto& bus : out.data)
            for (auto& ch : bus) {
                EXPECT_TRUE(allEqual(ch.data(), n, 0.0f));
                EXPECT_TRUE(allEqual(ch.data() + n, 8, marker)); // nothing past numSamples
            }
        EXPECT_TRUE(sameBits(in.data[0][0], testSignal(n, 1)));
    }
    StatePair s = plugin.state();
    EXPECT_EQ(bitsOf(s.gain), bitsOf(gainPlain(0.3)));
    EXPECT_EQ(bitsOf(s.bias), bitsOf(biasPlain(0.9)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessInactive, ::testing::ValuesIn(inactiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Calls that carry no samples: nothing filled, nothing run, changes taken.

struct CountCase {
    const char* name;
    int32 numSamples;
    bool active;
    bool buffers; // real buffers (filled with the marker) or none at all
};

const CountCase countCases[] = {
    {"zero_active_no_buffers", 0, true, false},
    {"zero_active_buffers", 0, true, true},
    {"zero_inactive_buffers", 0, false, true},
    {"minus_one_active", -1, true, true},
    {"minus_one_inactive", -1, false, true},
    {"int_min_active", INT_MIN, true, true},
    {"int_min_inactive", INT_MIN, false, true},
    {"minus_one_active_no_buffers", -1, true, false},
};

class ProcessNoSamples : public ::testing::TestWithParam<CountCase> {};

TEST_P(ProcessNoSamples, TouchesNoBufferAndKeepsTheEngineButTakesChanges)
{
    const CountCase& c = GetParam();
    Component plugin(true, c.active, true);
    ASSERT_TRUE(plugin.ok());
    std::vector<float> in0 = testSignal(64, 22), in2 = testSignal(64, 23);
    std::vector<float> out0 = plugin.run(in0);

    ParamQueue gain(gainId, {{0, 0.6}});
    ParamQueue bias(biasId, {{9, 0.2}}); // after the (empty) block
    ParamChanges changes{&gain, &bias};
    BusSet in({1}, 32, false), out({2}, 32, false);
    Vst::ProcessData d = makeData(c.buffers ? &in : nullptr, c.buffers ? &out : nullptr, c.numSamples, &changes);
    ASSERT_EQ(plugin.proc->process(d), kResultOk);
    for (BusSet* set : {&in, &out})
        for (auto& bus : set->data)
            for (auto& ch : bus)
                EXPECT_TRUE(allEqual(ch.data(), ch.size(), marker));

    StatePair s = plugin.state();
    EXPECT_EQ(bitsOf(s.gain), bitsOf(gainPlain(0.6)));
    EXPECT_EQ(bitsOf(s.bias), bitsOf(biasPlain(0.2)));

    if (c.active) {
        // The engine's memory did not move: the next block continues from out0.
        std::vector<float> out2 = plugin.run(in2);
        ReferenceEngine ref;
        EXPECT_TRUE(sameBits(out0, ref.run(in0)));
        ref.set(gainPlain(0.6), biasPlain(0.2));
        EXPECT_TRUE(sameBits(out2, ref.run(in2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessNoSamples, ::testing::ValuesIn(countCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- More buses or channels than the one mono pair: the engine reads the
// first channel of the first input bus that has one and writes the first
// channel of the first such output bus; every other output channel gets
// silence, and no input is written.

struct GatherCase {
    const char* name;
    std::vector<int32> inChannels, outChannels;
    size_t inBus, outBus; // channel 0 of these
};

const GatherCase gatherCases[] = {
    {"mono_pair", {1}, {1}, 0, 0},
    {"three_channels_each", {3}, {3}, 0, 0},
    {"two_buses_of_three", {3, 3}, {3, 3}, 0, 0},
    {"first_buses_empty", {0, 1}, {0, 2}, 1, 1},
    {"first_buses_negative", {-1, 2}, {-3, 1, 2}, 1, 1},
    {"three_output_buses", {1}, {2, 2, 2}, 0, 0},
};

class ProcessGather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(ProcessGather, OneChannelProcessedTheOtherOutputsSilent)
{
    const GatherCase& c = GetParam();
    constexpr int32 n = 40;
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    BusSet in(c.inChannels, n, true, 100), out(c.outChannels, n + 4, false);
    BusSet inCopy(c.inChannels, n, true, 100);
    Vst::ProcessData d = makeData(&in, &out, n);
    ASSERT_EQ(plugin.proc->process(d), kResultOk);

    ReferenceEngine ref;
    std::vector<float> want = ref.run(in.data[c.inBus][0]);
    for (size_t b = 0; b < out.data.size(); ++b)
        for (size_t ch = 0; ch < out.data[b].size(); ++ch) {
            SCOPED_TRACE("output bus " + std::to_string(b) + " channel " + std::to_string(ch));
            const std::vector<float>& o = out.data[b][ch];
            if (static_cast<int32>(ch) >= out.buses[b].numChannels) {
                EXPECT_TRUE(allEqual(o.data(), o.size(), marker)); // behind a count of 0 or less
                continue;
            }
            if (b == c.outBus && ch == 0)
                EXPECT_TRUE(sameBits(std::vector<float>(o.begin(), o.begin() + n), want));
            else
                EXPECT_TRUE(allEqual(o.data(), n, 0.0f));
            EXPECT_TRUE(allEqual(o.data() + n, 4, marker));
        }
    for (size_t b = 0; b < in.data.size(); ++b)
        for (size_t ch = 0; ch < in.data[b].size(); ++ch)
            EXPECT_TRUE(sameBits(in.data[b][ch], inCopy.data[b][ch]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessGather, ::testing::ValuesIn(gatherCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hosts that process in place may hand the input buffer, or the one output
// buffer, again as an extra output channel: the extra channel is silenced
// only after the engine has read the input, and never over the engine's output.
TEST(ProcessGather, ExtraChannelsSharingTheInputOrTheOutput)
{
    constexpr int32 n = 40;
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    BusSet in({1}, n, true, 100), out({3}, n, false);
    const std::vector<float> input = in.data[0][0];
    out.ptrs[0][1] = in.ptrs[0][0];
    out.ptrs[0][2] = out.ptrs[0][0];
    Vst::ProcessData d = makeData(&in, &out, n);
    ASSERT_EQ(plugin.proc->process(d), kResultOk);

    ReferenceEngine ref;
    EXPECT_TRUE(sameBits(out.data[0][0], ref.run(input)));
    EXPECT_TRUE(allEqual(in.data[0][0].data(), n, 0.0f));
    EXPECT_TRUE(allEqual(out.data[0][1].data(), n, marker));
    EXPECT_TRUE(allEqual(out.data[0][2].data(), n, marker));
}

// ---- Active but without an input or an output channel in this call: the
// engine does not run (and never on the previous call's pointers); whatever
// output the call did supply gets silence.

struct MissingCase {
    const char* name;
    void (*breakIt)(Vst::ProcessData& d, BusSet& in, BusSet& out);
    bool outputSupplied; // out bus 0 channel 0 is still a buffer of this call
};

const MissingCase missingCases[] = {
    {"inputs_null", [](Vst::ProcessData& d, BusSet&, BusSet&) { d.inputs = nullptr; }, true},
    {"no_input_bus", [](Vst::ProcessData& d, BusSet&, BusSet&) { d.numInputs = 0; }, true},
    {"input_bus_without_channels", [](Vst::ProcessData&, BusSet& in, BusSet&) { in.buses[0].numChannels = 0; },
     true},
    {"input_channel_array_null",
     [](Vst::ProcessData&, BusSet& in, BusSet&) { in.buses[0].channelBuffers32 = nullptr; }, true},
    {"input_channel_null", [](Vst::ProcessData&, BusSet& in, BusSet&) { in.ptrs[0][0] = nullptr; }, true},
    {"outputs_null", [](Vst::ProcessData& d, BusSet&, BusSet&) { d.outputs = nullptr; }, false},
    {"no_output_bus", [](Vst::ProcessData& d, BusSet&, BusSet&) { d.numOutputs = 0; }, false},
    {"output_bus_without_channels",
     [](Vst::ProcessData&, BusSet&, BusSet& out) { out.buses[0].numChannels = 0; }, false},
    {"output_channel_array_null",
     [](Vst::ProcessData&, BusSet&, BusSet& out) { out.buses[0].channelBuffers32 = nullptr; }, false},
    {"output_channel_null", [](Vst::ProcessData&, BusSet&, BusSet& out) { out.ptrs[0][0] = nullptr; }, false},
    {"everything_null",
     [](Vst::ProcessData& d, BusSet&, BusSet&) {
         d.inputs = nullptr;
         d.outputs = nullptr;
     },
     false},
};

class ProcessMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ProcessMissing, SilenceForWhatWasSuppliedAndTheEngineStands)
{
    const MissingCase& c = GetParam();
    constexpr int32 n = 32;
    Component plugin;
    ASSERT_TRUE(plugin.ok());

    // A normal call first, so that the component has seen other pointers.
    std::vector<float> in1 = testSignal(n, 31), out1(n);
    ASSERT_EQ(plugin.process(in1.data(), out1.data(), n), kResultOk);
    std::vector<float> in1Copy = in1;
    std::fill(out1.begin(), out1.end(), marker);

    BusSet in({1}, n, true, 40), out({2}, n + 4, false);
    Vst::ProcessData d = makeData(&in, &out, n);
    c.breakIt(d, in, out);
    ASSERT_EQ(plugin.proc->process(d), kResultOk);

    EXPECT_TRUE(sameBits(in1, in1Copy));
    EXPECT_TRUE(allEqual(out1.data(), n, marker)) << "earlier call's output written";
    bool outputsSupplied = d.outputs != nullptr && d.numOutputs > 0;
    for (size_t b = 0; b < out.data.size(); ++b)
        for (size_t ch = 0; ch < out.data[b].size(); ++ch) {
            SCOPED_TRACE("output bus " + std::to_string(b) + " channel " + std::to_string(ch));
            const std::vector<float>& o = out.data[b][ch];
            bool supplied = outputsSupplied && out.buses[b].channelBuffers32 &&
                            static_cast<int32>(ch) < out.buses[b].numChannels && out.ptrs[b][ch];
            EXPECT_TRUE(allEqual(o.data(), n, supplied ? 0.0f : marker));
            EXPECT_TRUE(allEqual(o.data() + n, 4, marker));
        }
    if (c.outputSupplied) {
        EXPECT_TRUE(allEqual(out.data[0][0].data(), n, 0.0f));
    }

    // The engine did not run: the next block continues from the first.
    std::vector<float> in3 = testSignal(n, 32);
    std::vector<float> out3 = plugin.run(in3);
    ReferenceEngine ref;
    ref.run(in1);
    EXPECT_TRUE(sameBits(out3, ref.run(in3)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessMissing, ::testing::ValuesIn(missingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The thread's floating-point environment: flushing on for the whole
// call, the flush bits given back as the thread had them; rounding mode, other
// controls and raised flags left alone. One word per processor: MXCSR on x86;
// on aarch64 FPCR and FPSR side by side (their bits do not overlap), FPSR
// holding the flags.
#if defined(TEST_DENORMAL_MODE)
#define OSTRILO_TEST_FP_ENV 1
using FpWord = testsupport::ControlWord;
FpWord readFp() { return testsupport::readEnvironment(); }
void writeFp(FpWord w) { testsupport::writeEnvironment(w); }

struct FpCase {
    const char* name;
    FpWord entry;
};
#endif

#if defined(__SSE__)
constexpr FpWord ftz = 0x8000, daz = 0x40;
constexpr FpWord flushBits = ftz | daz, flagBits = 0x3F, overflowFlag = 0x08;

const FpCase fpCases[] = {
    {"default", 0x1F80},
    {"ftz_and_daz_set", 0x1F80 | ftz | daz},
    {"ftz_only", 0x1F80 | ftz},
    {"daz_only", 0x1F80 | daz},
    {"round_toward_zero", 0x7F80},
    {"round_down_with_ftz", 0x3F80 | ftz},
    {"round_up_with_daz", 0x5F80 | daz},
    {"all_flags_already_raised", 0x1F80 | flagBits},
};
#elif defined(__aarch64__)
constexpr FpWord fz = FpWord(1) << 24, dn = FpWord(1) << 25, ahp = FpWord(1) << 26;
constexpr FpWord roundUp = FpWord(1) << 22, roundDown = FpWord(2) << 22, roundTowardZero = FpWord(3) << 22;
// FPSR's cumulative flags: invalid, divide by zero, overflow, underflow,
// inexact, input denormal.
constexpr FpWord flushBits = fz, flagBits = 0x9F, overflowFlag = 0x04;

const FpCase fpCases[] = {
    {"default", 0},
    {"fz_set", fz},
    {"round_toward_zero", roundTowardZero},
    {"round_down_with_fz", roundDown | fz},
    {"round_up", roundUp},
    {"default_nan_and_alternative_half_with_fz", dn | ahp | fz},
    {"all_flags_already_raised", flagBits},
    {"all_flags_raised_with_fz", flagBits | fz},
};
#endif

#if defined(OSTRILO_TEST_FP_ENV)
class ProcessFpEnv : public ::testing::TestWithParam<FpCase> {};

TEST_P(ProcessFpEnv, FlushBitsForTheCallOnlyOtherBitsUntouched)
{
    const FpCase& c = GetParam();
    const FpWord original = readFp();
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        Component plugin(true, active, true);
        ASSERT_TRUE(plugin.ok());
        FpWord seen[2] = {0, 0};
        int calls = 0;
        ParamQueue q(gainId, {{0, 0.4}, {10, 0.5}});
        q.onGetPoint = [&] {
            if (calls < 2)
                seen[calls] = readFp();
            ++calls;
            // A flag raised during the call must still be raised after it.
            volatile float big = 3.0e38f;
            volatile float over = big * 10.0f;
            (void)over;
        };
        ParamChanges changes{&q};
        std::vector<float> in = testSignal(64, 41), out(64);

        writeFp(c.entry);
        plugin.process(in.data(), out.data(), 64, &changes);
        FpWord after = readFp();
        writeFp(original);

        ASSERT_EQ(calls, 2);
        for (FpWord s : seen) {
            EXPECT_EQ(s & flushBits, flushBits);
            EXPECT_EQ(s & ~(flushBits | flagBits), c.entry & ~(flushBits | flagBits)); // rounding and masks
        }
        EXPECT_EQ(after & ~flagBits, c.entry & ~flagBits) << std::hex << after;
        EXPECT_EQ(after & c.entry & flagBits, c.entry & flagBits) << std::hex << after;
        EXPECT_NE(after & overflowFlag, 0u) << std::hex << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessFpEnv, ::testing::ValuesIn(fpCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
