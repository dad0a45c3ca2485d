// Call orders that real hosts make, usual or not: each row is a script of
// calls with the result every call must give and what each process call must
// output; rows with a twin script must produce bit for bit the same audio as
// the twin, a host that gets there in a more usual way. Every process
// call gets the same input, so a script can also compare its own blocks: an
// engine reset shows as a block equal to the first one.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

constexpr float sentinel = 777.0f;
constexpr double noChange = NAN;

enum class Do {
    Init,     // initialize with a host context
    InitNull, // initialize with a null context
    Terminate,
    BusIn,  // activateBus(kAudio, kInput, 0, true)
    BusOut, // activateBus(kAudio, kOutput, 0, true)
    Setup,  // setupProcessing at rate a
    On,
    Off,
    Process,  // a samples (mono in and out), with a Gain change to b at offset 0 unless b is NaN
    Flush,    // numSamples 0, no buffers at all, a Gain change to a at offset 0
    SetState, // Gain a, Bias b
    GetState, // must read Gain a, Bias b
};

enum class Out {
    None,
    Silence,   // every sample +0.0
    Audio,     // finite, not all zero
    Untouched, // the output buffer as the host left it
    Same,      // bit for bit the block number `ref` of this script
    Differs,   // not the same as block number `ref`
};

struct Step {
    Do what;
    double a = 0.0;
    double b = noChange;
    tresult expect = kResultOk;
    Out out = Out::None;
    int ref = -1;
};

Step process(int n, Out out = Out::Audio, double gain = noChange, int ref = -1)
{
    return {Do::Process, double(n), gain, kResultOk, out, ref};
}
Step same(int ref) { return process(64, Out::Same, noChange, ref); }
Step differs(int ref) { return process(64, Out::Differs, noChange, ref); }
Step setup(double rate, tresult expect = kResultOk) { return {Do::Setup, rate, noChange, expect}; }
Step getState(float gain, float bias) { return {Do::GetState, gain, bias}; }
Step setState(float gain, float bias) { return {Do::SetState, gain, bias}; }
Step init(tresult expect = kResultOk) { return {Do::Init, 0, noChange, expect}; }

const Step usualStart[] = {{Do::Init}, setup(48000.0), {Do::BusIn}, {Do::BusOut}, {Do::On}};

struct Row {
    const char* name;
    std::vector<Step> script;
    std::vector<Step> twin; // empty: no twin
};

std::vector<Step> usual(std::initializer_list<Step> rest)
{
    std::vector<Step> s(std::begin(usualStart), std::end(usualStart));
    s.insert(s.end(), rest);
    return s;
}

const Row rows[] = {
    {"flush_without_buffers_delivers_parameters",
     usual({{Do::Flush, 0.5}, getState(5.05f, 0.0f), process(64)}),
     usual({process(64, Out::Audio, 0.5)})},
    {"flush_while_switched_off",
     {{Do::Init}, setup(48000.0), {Do::Flush, 1.0}, getState(10.0f, 0.0f), {Do::BusIn}, {Do::BusOut}, {Do::On},
      process(64)},
     {{Do::Init}, setup(48000.0), {Do::BusIn}, {Do::BusOut}, process(64, Out::Silence, 1.0), {Do::On}, process(64)}},
    {"set_active_true_twice_resets_each_time",
     usual({{Do::On}, process(64), differs(0), {Do::On}, same(0), {Do::On}, {Do::On}, same(0)}),
     {}},
    {"set_active_without_setup_runs_at_44100",
     {{Do::Init}, {Do::BusIn}, {Do::BusOut}, {Do::On}, process(64, Out::Audio, 0.5)},
     {{Do::Init}, setup(44100.0), {Do::BusIn}, {Do::BusOut}, {Do::On}, process(64, Out::Audio, 0.5)}},
    {"setup_while_active_waits_for_the_next_switch_on",
     usual({setup(96000.0), setup(0.0, kInvalidArgument), process(64, Out::Audio, 0.5), {Do::Off}, {Do::On},
            process(64, Out::Audio, 0.25)}),
     usual({process(64, Out::Audio, 0.5), setup(96000.0), {Do::On}, process(64, Out::Audio, 0.25)})},
    {"process_before_set_active_is_silent_but_takes_changes",
     {{Do::Init}, setup(48000.0), {Do::BusIn}, {Do::BusOut}, process(64, Out::Silence, 0.5), getState(5.05f, 0.0f),
      {Do::On}, process(64)},
     {}},
    {"state_calls_before_initialize",
     {getState(1.0f, 0.0f), setState(2.0f, -1.0f), getState(2.0f, -1.0f), process(16, Out::Silence),
      getState(2.0f, -1.0f), {Do::Init}, getState(1.0f, 0.0f)},
     {}},
    {"initialize_twice_keeps_the_state",
     {{Do::Init}, setState(2.0f, -1.0f), init(kResultFalse), getState(2.0f, -1.0f)},
     {}},
    {"initialize_with_null_context_stays_uninitialised",
     {{Do::InitNull}, {Do::InitNull}, {Do::Init}, init(kResultFalse), {Do::Terminate}, {Do::Init}},
     {}},
    {"terminate_without_set_active_false",
     usual({process(64), {Do::Terminate}, {Do::Init}, getState(1.0f, 0.0f), process(64, Out::Silence),
            {Do::BusIn}, {Do::BusOut}, {Do::On}, same(0)}),
     {}},
    {"terminate_twice_and_process_after_it",
     usual({process(64), {Do::Terminate}, {Do::Terminate}, differs(0)}),
     {}},
    {"last_release_without_terminate_while_active",
     usual({process(64, Out::Audio, 0.5)}),
     {}},
    {"last_release_before_initialize",
     {},
     {}},
    {"set_active_false_then_process_still_runs",
     usual({process(64), {Do::Off}, differs(0), {Do::Off}, {Do::On}, same(0)}),
     {}},
    {"bus_activated_after_switch_on_counts_from_the_next",
     {{Do::Init}, setup(48000.0), {Do::BusOut}, {Do::On}, {Do::BusIn}, process(64, Out::Silence), {Do::On},
      process(64)},
     {}},
    {"zero_samples_with_buffers_touches_nothing",
     usual({process(0, Out::Untouched, 0.5), getState(5.05f, 0.0f), process(64)}),
     usual({process(64, Out::Audio, 0.5)})},
};

class Script {
public:
    std::vector<std::vector<float>> blocks; // every process call's output, in order
    std::vector<std::vector<float>> audio;  // those of the calls that ran the engine

    Script()
    {
        comp_ = create<Vst::IComponent>(pluginCID, Vst::IComponent_iid);
        if (comp_)
            proc_ = query<Vst::IAudioProcessor>(comp_, Vst::IAudioProcessor_iid);
    }
    ~Script()
    {
        // Hosts do not always switch off or terminate: the rows say what they
        // do; here only the references are given back, the last one freeing.
        if (proc_)
            proc_->release();
        if (comp_) {
            EXPECT_EQ(comp_->release(), 0u);
        }
    }
    bool ok() const { return comp_ && proc_; }

    void run(const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            step(steps[i]);
        }
    }

private:
    Vst::IComponent* comp_ = nullptr;
    Vst::IAudioProcessor* proc_ = nullptr;
    FUnknown* context_ = reinterpret_cast<FUnknown*>(&context_); // never called, only held

    void step(const Step& s)
    {
        switch (s.what) {
        case Do::Init: EXPECT_EQ(comp_->initialize(context_), s.expect); break;
        case Do::InitNull: EXPECT_EQ(comp_->initialize(nullptr), s.expect); break;
        case Do::Terminate: EXPECT_EQ(comp_->terminate(), s.expect); break;
        case Do::BusIn: EXPECT_EQ(comp_->activateBus(Vst::kAudio, Vst::kInput, 0, true), s.expect); break;
        case Do::BusOut: EXPECT_EQ(comp_->activateBus(Vst::kAudio, Vst::kOutput, 0, true), s.expect); break;
        case Do::Setup: {
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 4096, s.a};
            EXPECT_EQ(proc_->setupProcessing(setup), s.expect);
            break;
        }
        case Do::On: EXPECT_EQ(comp_->setActive(true), s.expect); break;
        case Do::Off: EXPECT_EQ(comp_->setActive(false), s.expect); break;
        case Do::Process: processBlock(s); break;
        case Do::Flush: {
            ParamQueue gain(gainId, {{0, s.a}});
            ParamChanges changes{&gain};
            Vst::ProcessData d; // numSamples 0, no buses, no buffers
            d.inputParameterChanges = &changes;
            EXPECT_EQ(proc_->process(d), s.expect);
            break;
        }
        case Do::SetState: {
            float v[2] = {static_cast<float>(s.a), static_cast<float>(s.b)};
            MemoryStream stream(v, sizeof v);
            EXPECT_EQ(comp_->setState(&stream), s.expect);
            break;
        }
        case Do::GetState: {
            MemoryStream stream;
            EXPECT_EQ(comp_->getState(&stream), s.expect);
            ASSERT_EQ(stream.data.size(), 8u);
            float v[2];
            std::memcpy(v, stream.data.data(), 8);
            EXPECT_EQ(bitsOf(v[0]), bitsOf(static_cast<float>(s.a))) << "Gain " << v[0];
            EXPECT_EQ(bitsOf(v[1]), bitsOf(static_cast<float>(s.b))) << "Bias " << v[1];
            break;
        }
        }
    }

    void processBlock(const Step& s)
    {
        int n = static_cast<int>(s.a);
        std::vector<float> in = testSignal(n > 0 ? n : 1, 1);
        std::vector<float> out(in.size(), sentinel);
        ParamQueue gain(gainId, {{0, s.b}});
        ParamChanges changes{&gain};
        EXPECT_EQ(process(in.data(), out.data(), n, std::isnan(s.b) ? nullptr : &changes), s.expect);
        if (n <= 0)
            out.clear();
        check(s, out);
        blocks.push_back(out);
        if (s.out == Out::Audio || s.out == Out::Same || s.out == Out::Differs)
            audio.push_back(out);
    }

    tresult process(const float* in, float* out, int32 n, Vst::IParameterChanges* changes)
    {
        MonoBlock block(in, out, n, changes);
        tresult r = proc_->process(block.data);
        if (n <= 0) { // nothing may have been written, not even the first sample
            EXPECT_EQ(bitsOf(out[0]), bitsOf(sentinel));
        }
        return r;
    }

    void check(const Step& s, const std::vector<float>& out)
    {
        switch (s.out) {
        case Out::None: break;
        case Out::Silence:
            for (float v : out)
                ASSERT_EQ(bitsOf(v), 0u);
            break;
        case Out::Audio: {
            bool sound = false;
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_NE(bitsOf(v), bitsOf(sentinel));
                sound |= v != 0.0f;
            }
            EXPECT_TRUE(sound);
            break;
        }
        case Out::Untouched: break; // n <= 0: checked in process()
        case Out::Same:
            ASSERT_LT(static_cast<size_t>(s.ref), blocks.size());
            EXPECT_TRUE(sameBits(out, blocks[static_cast<size_t>(s.ref)]));
            break;
        case Out::Differs:
            ASSERT_LT(static_cast<size_t>(s.ref), blocks.size());
            EXPECT_FALSE(sameBits(out, blocks[static_cast<size_t>(s.ref)]));
            break;
        }
    }
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CallOrder : public ::testing::TestWithParam<Row> {};

TEST_P(CallOrder, GivesTheDefinedResults)
{
    const Row& row = GetParam();
    std::vector<std::vector<float>> audio, twinAudio;
    {
        Script s;
        ASSERT_TRUE(s.ok());
        s.run(row.script);
        audio = s.audio;
    }
    if (row.twin.empty())
        return;
    {
        SCOPED_TRACE("twin");
        Script t;
        ASSERT_TRUE(t.ok());
        t.run(row.twin);
        twinAudio = t.audio;
    }
    ASSERT_EQ(audio.size(), twinAudio.size());
    for (size_t i = 0; i < audio.size(); ++i)
        EXPECT_TRUE(sameBits(audio[i], twinAudio[i])) << "block " << i << " differs from the twin's";
}

INSTANTIATE_TEST_SUITE_P(Hosts, CallOrder, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The controller before initialize, and its component state before it: the
// values are there from creation, and initialize sets the defaults again.
struct ControllerStep {
    enum { Init, Terminate, Get, Set, ComponentState } what;
    Vst::ParamID id = 0;
    double value = 0.0, second = 0.0;
    tresult expect = kResultOk;
};

struct ControllerRow {
    const char* name;
    std::vector<ControllerStep> steps;
};

const double gainDefault = 0.09090909090909091;

const ControllerRow controllerRows[] = {
    {"parameters_before_initialize",
     {{ControllerStep::Get, gainId, gainDefault},
      {ControllerStep::Get, biasId, 0.5},
      {ControllerStep::Set, gainId, 1.0},
      {ControllerStep::Get, gainId, 1.0},
      {ControllerStep::Init},
      {ControllerStep::Get, gainId, gainDefault}}},
    {"component_state_before_initialize",
     {{ControllerStep::ComponentState, 0, 2.0, -1.0},
      {ControllerStep::Get, gainId, 0.1919191919191919},
      {ControllerStep::Get, biasId, 0.3},
      {ControllerStep::Init},
      {ControllerStep::Get, gainId, gainDefault},
      {ControllerStep::Get, biasId, 0.5}}},
    {"initialize_twice_keeps_values_until_terminate",
     {{ControllerStep::Init},
      {ControllerStep::Set, biasId, 0.75},
      {ControllerStep::Init, 0, 0, 0, kResultFalse},
      {ControllerStep::Get, biasId, 0.75},
      {ControllerStep::Terminate},
      {ControllerStep::Init},
      {ControllerStep::Get, biasId, 0.5}}},
};

void PrintTo(const ControllerRow& row, std::ostream* os) { *os << row.name; }

class ControllerCallOrder : public ::testing::TestWithParam<ControllerRow> {};

TEST_P(ControllerCallOrder, GivesTheDefinedResults)
{
    auto* ctl = create<Vst::IEditController>(controllerCID, Vst::IEditController_iid);
    ASSERT_NE(ctl, nullptr);
    FUnknown* context = reinterpret_cast<FUnknown*>(&context);
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const ControllerStep& s = steps[i];
        switch (s.what) {
        case ControllerStep::Init: EXPECT_EQ(ctl->initialize(context), s.expect); break;
        case ControllerStep::Terminate: EXPECT_EQ(ctl->terminate(), s.expect); break;
        case ControllerStep::Get: {
            double v = ctl->getParamNormalized(s.id);
            EXPECT_EQ(std::memcmp(&v, &s.value, sizeof v), 0) << std::setprecision(17) << v << " for " << s.value;
            break;
        }
        case ControllerStep::Set: EXPECT_EQ(ctl->setParamNormalized(s.id, s.value), s.expect); break;
        case ControllerStep::ComponentState: {
            float v[2] = {static_cast<float>(s.value), static_cast<float>(s.second)};
            MemoryStream stream(v, sizeof v);
            EXPECT_EQ(ctl->setComponentState(&stream), s.expect);
            break;
        }
        }
    }
    // The last release, with or without terminate.
    EXPECT_EQ(ctl->release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ControllerCallOrder, ::testing::ValuesIn(controllerRows),
                         [](const ::testing::TestParamInfo<ControllerRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
