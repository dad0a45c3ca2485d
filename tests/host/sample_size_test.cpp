// 32-bit samples only: a set-up for 64-bit samples is refused and changes
// nothing, and a process call in 64-bit samples gives its outputs silence
// and leaves the engine, the parameters and the inputs alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

constexpr int32 n = 300;

TEST(SampleSize, CanProcessOnly32Bits)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    EXPECT_EQ(plugin.proc->canProcessSampleSize(Vst::kSample32), kResultOk);
    EXPECT_EQ(plugin.proc->canProcessSampleSize(Vst::kSample64), kNotImplemented);
}

// The refused set-up asked for 96 kHz: the component still runs at the rate
// of the last set-up it took, which the reference at 48 kHz shows bit for bit.
TEST(SampleSize, SetupFor64BitsIsRefusedAndKeepsTheRate)
{
    Component plugin(true, true, false);
    ASSERT_TRUE(plugin.ok());
    struct Case {
        int32 size;
        tresult result;
    } cases[] = {{Vst::kSample64, kResultFalse}, {2, kResultFalse}, {-1, kResultFalse}, {Vst::kSample32, kResultOk}};
    for (const Case& c : cases) {
        Vst::ProcessSetup setup{Vst::kRealtime, c.size, 4096, 96000.0};
        EXPECT_EQ(plugin.proc->setupProcessing(setup), c.result) << c.size;
        if (c.size == Vst::kSample32)
            break;
        plugin.comp->setActive(true);
        std::vector<float> in = testSignal(n, 3), out = plugin.run(in), want(n);
        plugin.comp->setActive(false);
        ReferenceEngine ref(48000.0);
        ref.process(in.data(), want.data(), n);
        EXPECT_EQ(std::memcmp(out.data(), want.data(), n * sizeof(float)), 0) << c.size;
    }
}

// Buses of 64-bit channels, each channel filled with a pattern first.
struct Buses64 {
    std::vector<std::vector<std::vector<double>>> data;
    std::vector<std::vector<double*>> ptrs;
    std::vector<Vst::AudioBusBuffers> buses;
    Buses64(std::initializer_list<int32> channels, double fill)
    {
        for (int32 c : channels) {
            data.emplace_back(static_cast<size_t>(c), std::vector<double>(n, fill));
            ptrs.emplace_back();
        }
        buses.resize(data.size());
        for (size_t b = 0; b < data.size(); ++b) {
            for (auto& ch : data[b])
                ptrs[b].push_back(ch.data());
            buses[b].numChannels = static_cast<int32>(data[b].size());
            buses[b].channelBuffers64 = ptrs[b].data();
        }
    }
    bool all(double v) const
    {
        for (const auto& bus : data)
            for (const auto& ch : bus)
                for (double x : ch)
                    if (std::memcmp(&x, &v, sizeof v) != 0)
                        return false;
        return true;
    }
};

// A call in 64-bit samples: every output channel holds n zeros, the inputs
// are as they were, a Gain change in the call is not taken, and the engine
// has not moved: the next 32-bit block is the one a fresh component gives.
TEST(SampleSize, ProcessIn64BitsGivesSilenceAndLeavesTheEngineAlone)
{
    struct Case {
        const char* name;
        std::initializer_list<int32> outputs;
    } cases[] = {{"one mono bus", {1}}, {"two buses", {1, 2}}, {"a bus of no channels first", {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Component plugin;
        ASSERT_TRUE(plugin.ok());
        Buses64 ins({1}, 0.75), outs(c.outputs, 1234.5);
        ParamQueue gain(gainId, {{0, 0.9}});
        ParamChanges changes{&gain};
        Vst::ProcessData d;
        d.symbolicSampleSize = Vst::kSample64;
        d.numSamples = n;
        d.numInputs = 1;
        d.inputs = ins.buses.data();
        d.numOutputs = static_cast<int32>(outs.buses.size());
        d.outputs = outs.buses.data();
        d.inputParameterChanges = &changes;
        EXPECT_EQ(plugin.proc->process(d), kResultOk);
        EXPECT_TRUE(outs.all(0.0));
        EXPECT_TRUE(ins.all(0.75));
        EXPECT_EQ(plugin.state().gain, 1.0f);

        std::vector<float> in = testSignal(n, 9), out = plugin.run(in), want(n);
        ReferenceEngine ref;
        ref.process(in.data(), want.data(), n);
        EXPECT_EQ(std::memcmp(out.data(), want.data(), n * sizeof(float)), 0);
    }
}

// A sample size the interface does not define says nothing about the
// buffers, not even their length: nothing is written.
TEST(SampleSize, ProcessInAnUnknownSizeWritesNothing)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    Buses64 ins({1}, 0.75), outs({1}, 1234.5);
    Vst::ProcessData d;
    d.symbolicSampleSize = 7;
    d.numSamples = n;
    d.numInputs = 1;
    d.inputs = ins.buses.data();
    d.numOutputs = 1;
    d.outputs = outs.buses.data();
    EXPECT_EQ(plugin.proc->process(d), kResultOk);
    EXPECT_TRUE(outs.all(1234.5));
}

} // namespace
