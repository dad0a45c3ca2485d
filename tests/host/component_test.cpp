// The component through the SDK's IComponent, IAudioProcessor and
// IProcessContextRequirements classes: interfaces and reference counts, life
// cycle, buses, arrangements, set-up and activation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/host.h"
#include "tests/support/records.h"
#include "tests/support/reference.h"

using namespace Steinberg;
using testhost::allBytes;
using testhost::fillBytes;

namespace {

// Drives the module's component through raw interface pointers and checks its result codes, stored
// values and rendered samples. This guard owns the two references that most tests work with, and
// each test makes its own component, so no values carry over. State travels as two floats, gain
// then bias, through memory streams. Sound comes from processBlock, whose output starts as a
// non-zero marker, so zeros in it were written by the component. The order that gives sound is
// activateBus for both buses, then setActive(true), then process.
struct Component {
    Vst::IComponent* comp = nullptr;
    Vst::IAudioProcessor* proc = nullptr;

    // If creation fails, the query is skipped and both pointers stay null. Tests therefore check
    // ok() before they use either pointer.
    Component()
    {
        comp = testhost::create<Vst::IComponent>(testhost::pluginCID, Vst::IComponent_iid);
        if (comp)
            proc = testhost::query<Vst::IAudioProcessor>(comp, Vst::IAudioProcessor_iid);
    }
    ~Component()
    {
        // Each pointer is tested by itself, because creation can succeed while the query for the
        // processor fails.
        if (proc)
            proc->release();
        if (comp)
            comp->release();
    }
    // A copy would release the same two references a second time, so helpers such as switchOn take
    // the component by reference.
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    bool ok() const { return comp && proc; }
};

// An empty vector stands for a failed getState or a state that is not exactly 8 bytes. It compares
// unequal to any expected pair, so the caller's check fails without missing bytes being read.
std::vector<float> stateOf(Vst::IComponent* comp)
{
    testhost::MemoryStream s;
    if (comp->getState(&s) != kResultOk || s.data.size() != 8)
        return {};
    std::vector<float> v(2);
    // Copying the bytes avoids reading floats through a byte pointer, which alignment and aliasing
    // rules do not allow in general.
    std::memcpy(v.data(), s.data.data(), 8);
    return v;
}

// Writes the 8 bytes in the order stateOf reads them, so a load followed by a save can be compared
// value by value. The result is handed back for the caller to judge.
tresult setStateValues(Vst::IComponent* comp, float gain, float bias)
{
    float v[2] = {gain, bias};
    testhost::MemoryStream s(v, sizeof v);
    return comp->setState(&s);
}

// One block through the component, the output pre-filled with a marker.
std::vector<float> processBlock(Vst::IAudioProcessor* proc, int n, float marker = 0.75f)
{
    // The marker must not be zero: with 0.75 in place, a process call that returned success
    // without writing would fail an allZero check.
    std::vector<float> in(n), out(n, marker);
    // One cycle takes about 126 samples (2 pi / 0.05), so a block of 64 holds roughly the first
    // half cycle. The first sample is exactly 0, and the rest give the non-silent input the sound
    // checks rely on.
    for (int i = 0; i < n; ++i)
        in[i] = 0.8f * std::sin(0.05f * i);
    testhost::MonoBlock block(in.data(), out.data(), n);
    block.data.processMode = Vst::kRealtime;
    block.data.symbolicSampleSize = Vst::kSample32;
    // EXPECT is needed here because a fatal ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(proc->process(block.data), kResultOk);
    return out;
}

// Negative zero passes as silence, while a NaN compares unequal to zero and counts as sound. An
// empty vector gives true.
bool allZero(const std::vector<float>& v)
{
    for (float x : v)
        if (x != 0.0f)
            return false;
    return true;
}

// Uses raw pointers, since the exact return values of addRef and release are what is checked.
// Creation gives 1 and the two queries 2 and 3; the later addRef and releases then run 4, 3, 2, 1,
// 0 through different interfaces.
TEST(Component, QueryAcrossTheThreeInterfacesSharesOneCount)
{
    auto* comp = testhost::create<Vst::IComponent>(testhost::pluginCID, Vst::IComponent_iid);
    ASSERT_NE(comp, nullptr);
    void* procPtr = nullptr;
    void* ctxPtr = nullptr;
    ASSERT_EQ(comp->queryInterface(Vst::IAudioProcessor_iid, &procPtr), kResultOk); // 2
    auto* proc = static_cast<Vst::IAudioProcessor*>(procPtr);
    ASSERT_EQ(proc->queryInterface(Vst::IProcessContextRequirements_iid, &ctxPtr), kResultOk); // 3
    auto* ctx = static_cast<Vst::IProcessContextRequirements*>(ctxPtr);
    // The interfaces sit at different addresses within one object, so a pointer to another
    // interface has to come from queryInterface, not from a cast through void*.
    EXPECT_NE(procPtr, static_cast<void*>(comp));
    EXPECT_NE(ctxPtr, procPtr);

    // The same answers whichever interface is asked.
    testhost::expectQueries(
        {
            {"IAudioProcessor via requirements", ctx, Vst::IAudioProcessor_iid, procPtr},
            {"IComponent via processor", proc, Vst::IComponent_iid, comp},
            {"FUnknown via requirements", ctx, FUnknown_iid, comp},
            {"IPluginBase via processor", proc, IPluginBase_iid, comp},
            {"requirements via component", comp, Vst::IProcessContextRequirements_iid, ctxPtr},
            {"requirements via itself", ctx, Vst::IProcessContextRequirements_iid, ctxPtr},
        },
        3u);

    // Refused: null out pointer, count unchanged.
    const TUID* refused[] = {&Vst::IEditController_iid, &Vst::IMidiMapping_iid, &IPluginFactory_iid};
    for (const TUID* iid : refused) {
        // Starting from a non-null pointer shows that the refused query itself wrote the null.
        void* obj = procPtr;
        EXPECT_EQ(ctx->queryInterface(*iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    // Reading 4 here proves that the queries above, granted and refused, left the count at 3.
    EXPECT_EQ(proc->addRef(), 4u);
    EXPECT_EQ(ctx->release(), 3u);

    // Three releases through three different interfaces; the last frees.
    EXPECT_EQ(ctx->release(), 2u);
    EXPECT_EQ(proc->release(), 1u);
    EXPECT_EQ(comp->release(), 0u);
}

TEST(Component, InitializeTwiceTerminateAndAgainRestoresDefaults)
{
    Component c;
    ASSERT_TRUE(c.ok());
    testhost::FakeComponentHandler context; // any host object will do
    ASSERT_EQ(c.comp->initialize(&context), kResultOk);
    EXPECT_EQ(stateOf(c.comp), (std::vector<float>{1.0f, 0.0f}));

    // Both values differ from the defaults 1 and 0, so an initialize that reset them would show
    // below.
    ASSERT_EQ(setStateValues(c.comp, 2.0f, -1.0f), kResultOk);
    EXPECT_EQ(stateOf(c.comp), (std::vector<float>{2.0f, -1.0f}));

    EXPECT_EQ(c.comp->initialize(&context), kResultFalse);
    EXPECT_EQ(stateOf(c.comp), (std::vector<float>{2.0f, -1.0f})) << "a refused initialize changed the values";

    // Terminate clears the initialised mark, which is why the next initialize is accepted and
    // writes the defaults again.
    EXPECT_EQ(c.comp->terminate(), kResultOk);
    EXPECT_EQ(c.comp->initialize(&context), kResultOk);
    EXPECT_EQ(stateOf(c.comp), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(c.comp->terminate(), kResultOk);

    // The context is neither counted nor called.
    EXPECT_EQ(context.addRefCalls, 0);
    EXPECT_EQ(context.releaseCalls, 0);
}

// A null context is accepted and sets the defaults, but does not mark the component as
// initialised. So the second null call succeeds as well and turns 3, 1 back into 1, 0.
TEST(Component, NullContextLeavesTheComponentUninitialised)
{
    Component c;
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.comp->initialize(nullptr), kResultOk);
    ASSERT_EQ(setStateValues(c.comp, 3.0f, 1.0f), kResultOk);
    EXPECT_EQ(c.comp->initialize(nullptr), kResultOk); // still counts as not initialised
    EXPECT_EQ(stateOf(c.comp), (std::vector<float>{1.0f, 0.0f}));
    testhost::FakeComponentHandler context;
    EXPECT_EQ(c.comp->initialize(&context), kResultOk);
    // After a real context has been taken, any further initialize is refused, a null one included.
    EXPECT_EQ(c.comp->initialize(nullptr), kResultFalse);
    c.comp->terminate();
}

// The final release has to destroy the object by itself. Its return value of 0 is needed, so the
// test holds the raw pointer instead of the guard.
TEST(Component, ReleaseWithoutTerminateFreesAnInitialisedComponent)
{
    auto* comp = testhost::create<Vst::IComponent>(testhost::pluginCID, Vst::IComponent_iid);
    ASSERT_NE(comp, nullptr);
    testhost::FakeComponentHandler context;
    ASSERT_EQ(comp->initialize(&context), kResultOk);
    EXPECT_EQ(comp->release(), 0u);
    EXPECT_EQ(context.releaseCalls, 0);
}

TEST(Component, BusCounts)
{
    Component c;
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.comp->initialize(nullptr), kResultOk);
    // Directions 2 and -1 and media types 2 and -1 lie outside the SDK's values. They give a count
    // of 0, as the event buses do.
    struct Case {
        Vst::MediaType type;
        Vst::BusDirection dir;
        int32 count;
    } cases[] = {
        {Vst::kAudio, Vst::kInput, 1}, {Vst::kAudio, Vst::kOutput, 1}, {Vst::kEvent, Vst::kInput, 0},
        {Vst::kEvent, Vst::kOutput, 0}, {Vst::kAudio, 2, 0},          {Vst::kAudio, -1, 0},
        {2, Vst::kInput, 0},           {-1, Vst::kOutput, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.comp->getBusCount(k.type, k.dir), k.count) << k.type << "/" << k.dir;
}

// The component is not initialised here: the bus descriptions do not depend on it. Filling the
// record first means a field left unwritten would keep the pattern and fail its check.
TEST(Component, BusInfoIsWrittenWhole)
{
    Component c;
    ASSERT_TRUE(c.ok());
    struct Case {
        Vst::BusDirection dir;
        const char16_t* name;
    } cases[] = {{Vst::kInput, u"Input"}, {Vst::kOutput, u"Output"}};
    for (const Case& k : cases) {
        Vst::BusInfo info;
        fillBytes(info);
        ASSERT_EQ(c.comp->getBusInfo(Vst::kAudio, k.dir, 0, info), kResultOk);
        EXPECT_EQ(info.mediaType, Vst::kAudio);
        EXPECT_EQ(info.direction, k.dir);
        EXPECT_EQ(info.channelCount, 1);
        // The rest of the name array must be zeros too, not just the first terminator.
        EXPECT_TRUE(testhost::textWZeroFilled(info.name, k.name));
        EXPECT_EQ(info.busType, Vst::kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(Vst::BusInfo::kDefaultActive));
    }
}

// The indexes 1 and -1 lie on either side of the one valid index, 0. activateBus has to refuse the
// same triples as getBusInfo.
TEST(Component, BadBusQueriesLeaveTheRecordUntouched)
{
    Component c;
    ASSERT_TRUE(c.ok());
    struct Case {
        Vst::MediaType type;
        Vst::BusDirection dir;
        int32 index;
    } cases[] = {
        {Vst::kAudio, Vst::kInput, 1}, {Vst::kAudio, Vst::kOutput, -1}, {Vst::kEvent, Vst::kInput, 0},
        {Vst::kEvent, Vst::kOutput, 0}, {Vst::kAudio, 2, 0},            {7, Vst::kInput, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << "/" << k.dir << "/" << k.index);
        Vst::BusInfo info;
        fillBytes(info);
        EXPECT_EQ(c.comp->getBusInfo(k.type, k.dir, k.index, info), kInvalidArgument);
        EXPECT_TRUE(allBytes(info));
        EXPECT_EQ(c.comp->activateBus(k.type, k.dir, k.index, true), kInvalidArgument);
    }
    // Valid calls come last, to show that the refusals came from the arguments and that both on
    // and off are accepted.
    EXPECT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    EXPECT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kOutput, 0, false), kResultOk);
}

// Two kinds of refusal are told apart. A well-formed request for another layout gives
// kResultFalse; a negative count, or a null array with a count of 1, gives kInvalidArgument. Null
// arrays with counts of 0 are well formed, so "no buses" gives kResultFalse.
TEST(Component, BusArrangements)
{
    Component c;
    ASSERT_TRUE(c.ok());
    using namespace Vst::SpeakerArr;
    Vst::SpeakerArrangement mono = kMono, stereo = kStereo;
    Vst::SpeakerArrangement two[2] = {kMono, kMono};
    struct Case {
        const char* what;
        Vst::SpeakerArrangement* ins;
        int32 numIns;
        Vst::SpeakerArrangement* outs;
        int32 numOuts;
        tresult expected;
    } cases[] = {
        {"mono/mono", &mono, 1, &mono, 1, kResultOk},
        {"mono in, stereo out", &mono, 1, &stereo, 1, kResultFalse},
        {"stereo in, mono out", &stereo, 1, &mono, 1, kResultFalse},
        {"stereo/stereo", &stereo, 1, &stereo, 1, kResultFalse},
        {"two inputs", two, 2, &mono, 1, kResultFalse},
        {"two outputs", &mono, 1, two, 2, kResultFalse},
        {"no buses", nullptr, 0, nullptr, 0, kResultFalse},
        {"input count -1", &mono, -1, &mono, 1, kInvalidArgument},
        {"output count -1", &mono, 1, &mono, -1, kInvalidArgument},
        {"null input array", nullptr, 1, &mono, 1, kInvalidArgument},
        {"null output array", &mono, 1, nullptr, 1, kInvalidArgument},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.proc->setBusArrangements(k.ins, k.numIns, k.outs, k.numOuts), k.expected) << k.what;

    // Nothing was stored: the buses are still mono.
    struct Query {
        Vst::BusDirection dir;
        int32 index;
        tresult expected;
    } queries[] = {
        {Vst::kInput, 0, kResultOk}, {Vst::kOutput, 0, kResultOk}, {Vst::kOutput, 1, kInvalidArgument},
        {Vst::kInput, -1, kInvalidArgument}, {2, 0, kInvalidArgument},
    };
    for (const Query& q : queries) {
        // An arbitrary start value that is not kMono: a refused query must leave it as it is, a
        // successful one must replace it.
        Vst::SpeakerArrangement arr = 0x1234;
        EXPECT_EQ(c.proc->getBusArrangement(q.dir, q.index, arr), q.expected) << q.dir << "/" << q.index;
        EXPECT_EQ(arr, q.expected == kResultOk ? kMono : 0x1234u) << q.dir << "/" << q.index;
    }
    EXPECT_EQ(kMono, 0x80000u);
}

TEST(Component, ProcessorQueriesAndDeclinedCalls)
{
    Component c;
    ASSERT_TRUE(c.ok());
    struct Size {
        int32 size;
        tresult expected;
    } sizes[] = {{Vst::kSample32, kResultOk}, {Vst::kSample64, kNotImplemented}, {2, kNotImplemented},
                 {-1, kNotImplemented}};
    for (const Size& s : sizes)
        EXPECT_EQ(c.proc->canProcessSampleSize(s.size), s.expected) << s.size;
    EXPECT_EQ(c.proc->getLatencySamples(), 0u);
    EXPECT_EQ(c.proc->getTailSamples(), 0u);
    // Both directions answer kNotImplemented, so a caller must not read that as a failed switch.
    // Switching goes through setActive, and switchOn leaves this call out.
    EXPECT_EQ(c.proc->setProcessing(true), kNotImplemented);
    EXPECT_EQ(c.proc->setProcessing(false), kNotImplemented);
    EXPECT_EQ(c.comp->setIoMode(Vst::kSimple), kNotImplemented);
    EXPECT_EQ(c.comp->setIoMode(Vst::kOfflineProcessing), kNotImplemented);

    // Declining must also mean not writing: both records have to keep their fill pattern.
    Vst::RoutingInfo in, out;
    fillBytes(in);
    fillBytes(out);
    EXPECT_EQ(c.comp->getRoutingInfo(in, out), kNotImplemented);
    EXPECT_TRUE(allBytes(in));
    EXPECT_TRUE(allBytes(out));

    // The query adds a reference that the guard does not know of, hence the separate release
    // below.
    auto* req = testhost::query<Vst::IProcessContextRequirements>(c.comp, Vst::IProcessContextRequirements_iid);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->getProcessContextRequirements(), 0u);
    req->release();
}

TEST(Component, ControllerClassId)
{
    Component c;
    ASSERT_TRUE(c.ok());
    TUID cid;
    // No byte of the expected id is 0xFF, so a byte left unwritten would show.
    std::memset(cid, 0xFF, sizeof cid);
    EXPECT_EQ(c.comp->getControllerClassId(cid), kResultOk);
    EXPECT_EQ(testhost::hex16(cid), "442600725f304e6a9d07783b04446e48");
    // Ties the id to the constant the tests create controllers with, so the two cannot drift
    // apart.
    EXPECT_EQ(std::memcmp(cid, testhost::controllerCID, 16), 0);
    // Null gives kResultFalse here, not the kInvalidArgument that bad bus arguments get.
    EXPECT_EQ(c.comp->getControllerClassId(nullptr), kResultFalse);
}

// A component switched on with both buses active, ready to process.
void switchOn(Component& c, double rate, bool input = true, bool output = true)
{
    // A failed ASSERT returns from this helper alone, not from the calling test.
    ASSERT_EQ(c.comp->initialize(nullptr), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, rate};
    ASSERT_EQ(c.proc->setupProcessing(setup), kResultOk);
    ASSERT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kInput, 0, input), kResultOk);
    ASSERT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kOutput, 0, output), kResultOk);
    // Has to follow the activateBus calls, because the bus flags take effect at the switch-on.
    ASSERT_EQ(c.comp->setActive(true), kResultOk);
}

TEST(Component, ProcessesOnlyWithBothBusesActive)
{
    struct Case {
        const char* what;
        bool input, output, sound;
    } cases[] = {
        {"both", true, true, true},
        {"output only", false, true, false},
        {"input only", true, false, false},
        {"neither", false, false, false},
    };
    for (const Case& k : cases) {
        // A fresh component for each case keeps one case's bus flags out of the next.
        Component c;
        ASSERT_TRUE(c.ok());
        switchOn(c, 48000.0, k.input, k.output);
        std::vector<float> out = processBlock(c.proc, 128);
        EXPECT_EQ(!allZero(out), k.sound) << k.what;
        c.comp->setActive(false);
        c.comp->terminate();
    }
}

TEST(Component, BusActivationCountsFromTheNextSwitchOn)
{
    Component c;
    ASSERT_TRUE(c.ok());
    // Starts with the input off, so the first block is silent and any later sound must come from
    // the changed flag.
    switchOn(c, 48000.0, false, true);
    // Activated while on: not seen until the component is switched on again.
    ASSERT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    EXPECT_TRUE(allZero(processBlock(c.proc, 64)));
    ASSERT_EQ(c.comp->setActive(false), kResultOk);
    ASSERT_EQ(c.comp->setActive(true), kResultOk);
    EXPECT_FALSE(allZero(processBlock(c.proc, 64)));
    // Switching off changes nothing else: process still runs the engine.
    ASSERT_EQ(c.comp->setActive(false), kResultOk);
    EXPECT_FALSE(allZero(processBlock(c.proc, 64)));
    c.comp->terminate();
}

// A host that skips initialize and setupProcessing meets a component that is
// already given its defaults: silent with the buses off, finite with them on.
TEST(Component, CallsBeforeInitializeAreSafe)
{
    {
        // Both buses start inactive, so switching on without activateBus gives written zeros.
        Component c;
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(stateOf(c.comp), (std::vector<float>{1.0f, 0.0f}));
        ASSERT_EQ(c.comp->setActive(true), kResultOk);
        EXPECT_TRUE(allZero(processBlock(c.proc, 64)));
    }
    {
        Component c;
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kInput, 0, true), kResultOk);
        ASSERT_EQ(c.comp->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
        ASSERT_EQ(c.comp->setActive(true), kResultOk);
        std::vector<float> out = processBlock(c.proc, 64);
        // The finite check is needed beside the sound check, since a NaN would also count as not
        // zero.
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_FALSE(allZero(out));
        c.comp->setActive(false);
    }
}

// The sample rate shows in how fast the parameters glide after a state load.
std::vector<float> glideAt(double rate, const double* secondRate = nullptr, tresult secondResult = kResultOk)
{
    Component c;
    // The function returns a value, so it reports with EXPECT and leaves by hand. Callers assert
    // that their reference render is not empty, since two empty vectors would compare equal.
    EXPECT_TRUE(c.ok());
    if (!c.ok())
        return {};
    EXPECT_EQ(c.comp->initialize(nullptr), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, rate};
    EXPECT_EQ(c.proc->setupProcessing(setup), kResultOk);
    // The second set-up comes before the switch-on and differs from the first in its rate alone,
    // so a changed output can be put down to the rate.
    if (secondRate) {
        Vst::ProcessSetup again{Vst::kRealtime, Vst::kSample32, 256, *secondRate};
        EXPECT_EQ(c.proc->setupProcessing(again), secondResult);
    }
    c.comp->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    c.comp->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    c.comp->setActive(true);
    // Loading after the switch-on puts the move from 1, 0 to 6, 0.7 inside the rendered block,
    // where its speed can be seen.
    EXPECT_EQ(setStateValues(c.comp, 6.0f, 0.7f), kResultOk);
    // 256 samples last about 5.3 ms at 48000 but 2.7 ms at 96000, so the glide gets a different
    // distance within the block.
    std::vector<float> out = processBlock(c.proc, 256);
    c.comp->setActive(false);
    c.comp->terminate();
    return out;
}

// Renders are compared for exact equality. Between 32768 and 65536 floats are 1/256 apart, about
// 0.0039; the 0.001 above 48000 is less than half a step and rounds away, while 44100.3 goes to
// 44100 + 77/256.
TEST(Component, SetupProcessingStoresTheNearestFloatRate)
{
    const std::vector<float> at48k = glideAt(48000.0);
    ASSERT_FALSE(at48k.empty());
    // Without this difference, the equalities below would prove nothing about the stored rate.
    EXPECT_NE(at48k, glideAt(96000.0)) << "the rate does not show in the output";

    // 48000.001 is not a float; its nearest float is 48000.
    EXPECT_EQ(glideAt(48000.001), at48k);
    // 44100.3 rounds to 44100.30078125.
    EXPECT_EQ(static_cast<double>(static_cast<float>(44100.3)), 44100.30078125);
    EXPECT_EQ(glideAt(44100.3), glideAt(44100.30078125));
    EXPECT_NE(glideAt(44100.3), glideAt(44100.0)) << "the fraction was dropped";
}

TEST(Component, SetupProcessingRefusesRatesOutOfRangeAndKeepsTheOldOne)
{
    const std::vector<float> at96k = glideAt(96000.0);
    ASSERT_FALSE(at96k.empty());
    // 1e-50 is positive as a double but becomes 0 as a float, so testing the sign of the double
    // would not catch it. 2.0e8 fits a float and is refused as too high.
    const double bad[] = {0.0, -48000.0, 1e-50, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 2.0e8};
    // Each rate is tried on a new component already set to 96000. Output equal to the plain 96000
    // render shows that the refused call left that rate in place.
    for (double rate : bad)
        EXPECT_EQ(glideAt(96000.0, &rate, kInvalidArgument), at96k) << rate;
    // A later valid call replaces the rate.
    const double rate48k = 48000.0;
    // Shows that the second set-up call does reach the output when valid, so the equalities above
    // are not the result of it being ignored.
    EXPECT_EQ(glideAt(96000.0, &rate48k, kResultOk), glideAt(48000.0));
}

} // namespace
