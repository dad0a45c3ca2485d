// The edit controller through the SDK's IEditController and IMidiMapping
// classes: interfaces and counts, life cycle, the component handler, the
// declined calls, parameter access and the component's state.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <vector>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/support/host.h"
#include "tests/support/records.h"

using namespace Steinberg;
using testhost::FakeComponentHandler;
using testhost::MemoryStream;

namespace {

// These have to match the ids that getParameterInfo reports, which the ParameterInfo test checks.
constexpr Vst::ParamID gainId = 0x686AF6FF;
constexpr Vst::ParamID biasId = 0x03B15D59;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Comparing bit patterns allows no tolerance and tells 0.0 from -0.0, which == does not.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// A created and initialised controller, released at the end.
struct Controller {
    Vst::IEditController* ec = nullptr;
    // A member, so the context outlives the destructor body, where terminate and the last release
    // run.
    FakeComponentHandler context;
    // Pass false to get a controller on which initialize was not called, for tests of the life
    // cycle itself.
    explicit Controller(bool init = true)
    {
        ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
        if (ec && init) {
            EXPECT_EQ(ec->initialize(&context), kResultOk);
        }
    }
    ~Controller()
    {
        if (ec) {
            // Called even when the test never initialised the controller or has already terminated
            // it.
            ec->terminate();
            // Doubles as a leak check for each test using this holder: an interface that was
            // queried and not released leaves the count above 0 here.
            EXPECT_EQ(ec->release(), 0u);
        }
    }
    // A copy would terminate and release the same controller twice.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    double gain() { return ec->getParamNormalized(gainId); }
    double bias() { return ec->getParamNormalized(biasId); }
};

MemoryStream floats(std::initializer_list<float> values)
{
    // The vector dies on return, so the stream has to keep its own bytes. An empty list gives an
    // empty stream.
    std::vector<float> v(values);
    return MemoryStream(v.data(), v.size() * sizeof(float));
}

TEST(Controller, QueryBetweenTheTwoInterfacesSharesOneCount)
{
    // A bare pointer, since the test drives the count to 0 itself and does so through the other
    // interface.
    auto* ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
    ASSERT_NE(ec, nullptr);
    void* mmPtr = nullptr;
    ASSERT_EQ(ec->queryInterface(Vst::IMidiMapping_iid, &mmPtr), kResultOk); // 2
    auto* mm = static_cast<Vst::IMidiMapping*>(mmPtr);
    // The two interfaces have separate addresses; FUnknown and IPluginBase always come back as the
    // IEditController one in the table below.
    EXPECT_NE(mmPtr, static_cast<void*>(ec));

    testhost::expectQueries(
        {
            {"FUnknown via midi mapping", mm, FUnknown_iid, ec},
            {"IPluginBase via midi mapping", mm, IPluginBase_iid, ec},
            {"IEditController via midi mapping", mm, Vst::IEditController_iid, ec},
            {"IMidiMapping via itself", mm, Vst::IMidiMapping_iid, mmPtr},
            {"IPluginBase via controller", ec, IPluginBase_iid, ec},
            {"IMidiMapping via controller", ec, Vst::IMidiMapping_iid, mmPtr},
        },
        2u);
    const TUID* refused[] = {&Vst::IComponent_iid, &Vst::IAudioProcessor_iid, &IPluginFactory_iid};
    for (const TUID* iid : refused) {
        // Reset to a non-null value before each query, so the null has to come from the refusal.
        // Both interfaces are asked, as each has its own entry to the same lookup.
        void* obj = ec;
        EXPECT_EQ(mm->queryInterface(*iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
        obj = ec;
        EXPECT_EQ(ec->queryInterface(*iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(mm->addRef(), 3u); // refusals counted nothing
    // Two releases through one interface bring 3 down to 1, although only one reference was taken
    // through it: the count belongs to the object and not to the pointer.
    EXPECT_EQ(ec->release(), 2u);
    EXPECT_EQ(ec->release(), 1u);
    EXPECT_EQ(mm->release(), 0u); // the last reference, through IMidiMapping, frees
}

TEST(Controller, AddRefAndReleaseCount)
{
    auto* ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
    ASSERT_NE(ec, nullptr);
    // Creation hands over one reference, so the first addRef returns 2.
    EXPECT_EQ(ec->addRef(), 2u);
    EXPECT_EQ(ec->release(), 1u);
    EXPECT_EQ(ec->release(), 0u);
}

TEST(Controller, InitializeSetsDefaultsAndRefusesASecondTime)
{
    // Starts without initialize so that the values from construction can be read first.
    Controller c(false);
    ASSERT_NE(c.ec, nullptr);
    // Defaults even before initialize.
    EXPECT_EQ(bits(c.gain()), bits(0.09090909090909091));
    ASSERT_EQ(c.ec->initialize(&c.context), kResultOk);
    // Gain runs from 0.1 to 10 with default 1, so its normalised default is (1 - 0.1) / 9.9 =
    // 0.0909. Bias runs from -2.5 to 2.5 with default 0, the middle.
    EXPECT_EQ(bits(c.gain()), bits(0.09090909090909091));
    EXPECT_EQ(bits(c.bias()), bits(0.5));

    // Both parameters leave their defaults, so a reset by the refused call would show in either.
    ASSERT_EQ(c.ec->setParamNormalized(gainId, 1.0), kResultOk);
    ASSERT_EQ(c.ec->setParamNormalized(biasId, 0.75), kResultOk);
    EXPECT_EQ(c.ec->initialize(&c.context), kResultFalse);
    EXPECT_EQ(c.gain(), 1.0) << "a refused initialize reset the values";
    EXPECT_EQ(c.bias(), 0.75);

    EXPECT_EQ(c.ec->terminate(), kResultOk);
    EXPECT_EQ(c.gain(), 1.0) << "terminate keeps the values";
    // Since terminate kept the gain at 1.0, the return to the defaults is the work of this call.
    EXPECT_EQ(c.ec->initialize(&c.context), kResultOk);
    EXPECT_EQ(bits(c.gain()), bits(0.09090909090909091));
    EXPECT_EQ(bits(c.bias()), bits(0.5));
    // The context is only a mark: never counted, never called.
    EXPECT_EQ(c.context.addRefCalls, 0);
    EXPECT_EQ(c.context.releaseCalls, 0);
}

TEST(Controller, NullContextInitializeSucceedsAndLeavesItUninitialised)
{
    Controller c(false);
    ASSERT_NE(c.ec, nullptr);
    EXPECT_EQ(c.ec->initialize(nullptr), kResultOk);
    // Moves bias off its default. Reading 0.5 at the end shows that the next initialize was
    // accepted and also reset the value; had the null call counted, it would have been refused.
    ASSERT_EQ(c.ec->setParamNormalized(biasId, 1.0), kResultOk);
    EXPECT_EQ(c.ec->initialize(&c.context), kResultOk);
    EXPECT_EQ(c.bias(), 0.5);
}

TEST(Controller, ComponentHandlerIsCountedOncePerChange)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    // Declared after the controller and so destroyed before it. The handler has to be set back to
    // null before the test ends, or the controller's last release would call a dead object.
    FakeComponentHandler a, b;
    EXPECT_EQ(c.ec->setComponentHandler(&a), kResultOk);
    EXPECT_EQ(c.ec->setComponentHandler(&a), kResultOk); // the same one again changes nothing
    EXPECT_EQ(a.addRefCalls, 1);
    EXPECT_EQ(a.releaseCalls, 0);
    // A swap takes one reference on the new handler and gives back the one on the old.
    EXPECT_EQ(c.ec->setComponentHandler(&b), kResultOk);
    EXPECT_EQ(a.releaseCalls, 1);
    EXPECT_EQ(b.addRefCalls, 1);
    EXPECT_EQ(c.ec->setComponentHandler(nullptr), kResultOk);
    // Clearing twice has to release just once, as the counts below show.
    EXPECT_EQ(c.ec->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(a.addRefCalls, 1);
    EXPECT_EQ(a.releaseCalls, 1);
    EXPECT_EQ(b.addRefCalls, 1);
    EXPECT_EQ(b.releaseCalls, 1);
    // The fakes count from 0, so 0 means that every reference taken was given back.
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);

    // Parameter calls never talk to the handler.
    ASSERT_EQ(c.ec->setComponentHandler(&a), kResultOk);
    c.ec->setParamNormalized(gainId, 0.3);
    MemoryStream s = floats({2.0f, 0.0f});
    c.ec->setComponentState(&s);
    // One sum over four counters; any edit or restart call would make it non-zero.
    EXPECT_EQ(a.beginEditCalls + a.performEditCalls + a.endEditCalls + a.restartCalls, 0);
    // Lets go of the handler while it is still alive.
    ASSERT_EQ(c.ec->setComponentHandler(nullptr), kResultOk);
}

TEST(Controller, LastReleaseReleasesTheHeldHandlerOnce)
{
    auto* ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
    ASSERT_NE(ec, nullptr);
    // A second reference through the other interface, so the release of the first pointer is not
    // the last.
    auto* mm = testhost::query<Vst::IMidiMapping>(ec, Vst::IMidiMapping_iid);
    ASSERT_NE(mm, nullptr);
    FakeComponentHandler b;
    // The handler is left in place on purpose, so that freeing the controller is what gives it
    // back.
    ASSERT_EQ(ec->setComponentHandler(&b), kResultOk);
    EXPECT_EQ(ec->release(), 1u);
    EXPECT_EQ(b.releaseCalls, 0) << "released before the last reference";
    // The count reaches 0 here, and the release of the handler happens inside this call.
    EXPECT_EQ(mm->release(), 0u);
    EXPECT_EQ(b.addRefCalls, 1);
    EXPECT_EQ(b.releaseCalls, 1);
    EXPECT_EQ(b.refs, 0);
}

TEST(Controller, DeclinedCalls)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    // Bytes that setComponentState would accept, so the refusals below cannot be due to the
    // contents.
    MemoryStream s = floats({2.0f, 1.0f});
    EXPECT_EQ(c.ec->setState(&s), kNotImplemented);
    EXPECT_EQ(c.ec->getState(&s), kNotImplemented);
    EXPECT_EQ(c.ec->setState(nullptr), kNotImplemented);
    EXPECT_EQ(c.ec->getState(nullptr), kNotImplemented);
    // The stream was not even asked for an interface: both calls are declined before they look at
    // their argument, which is why null gets the same answer.
    EXPECT_EQ(s.readCalls + s.writeCalls + s.seekCalls + s.tellCalls + s.queryCalls, 0);
    EXPECT_EQ(s.addRefCalls, 0);
    EXPECT_EQ(s.data.size(), 8u);

    // The cast gives the list one element type, since a plain nullptr would not match the string
    // literals. The message replaces a null name because a null char pointer must not be streamed.
    for (const char* name : {"editor", "", "anything", static_cast<const char*>(nullptr)})
        EXPECT_EQ(c.ec->createView(name), nullptr) << (name ? name : "(null)");
}

TEST(Controller, NoMidiControllerIsMapped)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    auto* mm = testhost::query<Vst::IMidiMapping>(c.ec, Vst::IMidiMapping_iid);
    ASSERT_NE(mm, nullptr);
    // Ordinary controllers from 0 to 127, the SDK's extra numbers above them for aftertouch and
    // pitch bend, and negative values, which get the same answer as the valid ones.
    struct Case {
        int32 bus;
        int16 channel;
        Vst::CtrlNumber cc;
    } cases[] = {{0, 0, 0}, {0, 0, 7}, {0, 15, 127}, {1, 3, Vst::kPitchBend}, {-1, -1, -1}, {0, 0, Vst::kAfterTouch}};
    for (const Case& k : cases) {
        // A marker that has to survive, since a refused lookup must not write the id.
        Vst::ParamID id = 0xDEADBEEF;
        EXPECT_EQ(mm->getMidiControllerAssignment(k.bus, k.channel, k.cc, id), kInvalidArgument) << k.cc;
        EXPECT_EQ(id, 0xDEADBEEFu);
    }
    // Given back before the holder goes, whose destructor expects its own release to be the last.
    mm->release();
}

TEST(Controller, ParameterInfo)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    EXPECT_EQ(c.ec->getParameterCount(), 2);
    struct Case {
        int32 index;
        Vst::ParamID id;
        const char16_t* title;
        double defaultNormalized;
    } cases[] = {{0, gainId, u"Gain", 0.09090909090909091}, {1, biasId, u"Bias", 0.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        Vst::ParameterInfo info;
        // The pattern shows up any field left unwritten, and any garbage after the end of the
        // three strings.
        testhost::fillBytes(info);
        ASSERT_EQ(c.ec->getParameterInfo(k.index, info), kResultOk);
        EXPECT_EQ(info.id, k.id);
        EXPECT_TRUE(testhost::textWZeroFilled(info.title, k.title));
        // The short title repeats the full one.
        EXPECT_TRUE(testhost::textWZeroFilled(info.shortTitle, k.title));
        EXPECT_TRUE(testhost::textWZeroFilled(info.units, u""));
        // In the SDK a step count of 0 means a continuous parameter.
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(bits(info.defaultNormalizedValue), bits(k.defaultNormalized));
        EXPECT_EQ(info.unitId, Vst::kRootUnitId);
        EXPECT_EQ(info.flags, Vst::ParameterInfo::kCanAutomate);
    }
    // The first index past the two parameters, the first below them, and both ends of the int32
    // range. Each has to fail without touching the record.
    for (int32 index : {2, -1, 3, INT32_MIN, INT32_MAX}) {
        Vst::ParameterInfo info;
        testhost::fillBytes(info);
        EXPECT_EQ(c.ec->getParameterInfo(index, info), kResultFalse) << index;
        EXPECT_TRUE(testhost::allBytes(info)) << index;
    }
}

TEST(Controller, Conversions)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    // The map is linear: gain = 0.1 + 9.9 * n and bias = -2.5 + 5 * n. So gain 0.5 gives 5.05 and
    // bias 2.5 gives 5 / 5 = 1. Inputs outside the range run on along the line: gain 100 gives
    // 99.9 / 9.9 = 10.09.
    struct Case {
        const char* what;
        bool toPlain;
        Vst::ParamID id;
        double in;
        double expected;
    } cases[] = {
        {"gain 0.5 to plain", true, gainId, 0.5, 5.05},
        {"gain 2 to plain, unclamped", true, gainId, 2.0, 19.900000000000002},
        {"gain 0 to plain", true, gainId, 0.0, 0.1},
        {"bias 0.25 to plain", true, biasId, 0.25, -1.25},
        {"bias -1 to plain, unclamped", true, biasId, -1.0, -7.5},
        {"gain 1 to normalized", false, gainId, 1.0, 0.09090909090909091},
        {"gain 100 to normalized, unclamped", false, gainId, 100.0, 10.090909090909092},
        {"bias 2.5 to normalized", false, biasId, 2.5, 1.0},
        {"bias -1.5 to normalized", false, biasId, -1.5, 0.2},
        {"unknown id to plain", true, 0x12345678, 0.5, 0.0},
        {"unknown id to normalized", false, 0x12345678, 5.0, 0.0},
        {"id 0 to plain", true, 0, 1.0, 0.0},
    };
    for (const Case& k : cases) {
        double got = k.toPlain ? c.ec->normalizedParamToPlain(k.id, k.in) : c.ec->plainParamToNormalized(k.id, k.in);
        // Compared bit for bit, so the order of the arithmetic matters too: 19.900000000000002 is
        // expected where plain decimal arithmetic gives 19.9.
        EXPECT_EQ(bits(got), bits(k.expected)) << k.what << ": got " << std::setprecision(17) << got;
    }
    // An unknown id reads as 0.0, which is also a valid value; this call has no other way to
    // report it.
    EXPECT_EQ(c.ec->getParamNormalized(0x12345678), 0.0);
    EXPECT_EQ(c.ec->getParamNormalized(0xFFFFFFFF), 0.0);
}

TEST(Controller, SetParamNormalizedMapsAndAdjusts)
{
    // Unlike the conversions, storing clamps. Gain 1.2 maps to 0.1 + 11.88 = 11.98 and is held at
    // 10, which reads back as 1; bias -3 maps to -17.5 and is held at -2.5, which reads back as 0.
    // Infinities are clamped in the same way, not refused.
    struct Case {
        const char* what;
        Vst::ParamID id;
        double set;
        double readBack; // normalised, from the stored plain value
    } cases[] = {
        {"gain 1.2 stores 10", gainId, 1.2, 1.0},
        {"gain -0.5 stores 0.1", gainId, -0.5, 0.0},
        {"gain 0.5", gainId, 0.5, 0.5},
        {"gain 0.3", gainId, 0.3, 0.3},
        {"gain +inf stores 10", gainId, HUGE_VAL, 1.0},
        {"gain -inf stores 0.1", gainId, -HUGE_VAL, 0.0},
        {"bias 0.75 stores 1.25", biasId, 0.75, 0.75},
        {"bias 1.5 stores 2.5", biasId, 1.5, 1.0},
        {"bias -3 stores -2.5", biasId, -3.0, 0.0},
    };
    for (const Case& k : cases) {
        Controller c;
        ASSERT_NE(c.ec, nullptr);
        // Taken before the call, so that a write to the wrong parameter shows.
        const double other = k.id == gainId ? c.bias() : c.gain();
        EXPECT_EQ(c.ec->setParamNormalized(k.id, k.set), kResultOk) << k.what;
        EXPECT_EQ(bits(c.ec->getParamNormalized(k.id)), bits(k.readBack)) << k.what;
        EXPECT_EQ(bits(k.id == gainId ? c.bias() : c.gain()), bits(other)) << k.what << ": the other one moved";
    }
}

TEST(Controller, SetParamNormalizedRefusesUnknownIdsAndNaN)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    ASSERT_EQ(c.ec->setParamNormalized(gainId, 0.3), kResultOk);
    ASSERT_EQ(c.ec->setParamNormalized(biasId, 0.75), kResultOk);
    EXPECT_EQ(c.ec->setParamNormalized(0x12345678, 0.5), kResultFalse);
    EXPECT_EQ(c.ec->setParamNormalized(0, 0.5), kResultFalse);
    // A NaN has no place in the range to be clamped to, so it is refused, with either sign. The
    // values set above have to remain.
    EXPECT_EQ(c.ec->setParamNormalized(gainId, nan), kResultFalse);
    EXPECT_EQ(c.ec->setParamNormalized(biasId, -nan), kResultFalse);
    EXPECT_EQ(bits(c.gain()), bits(0.3));
    EXPECT_EQ(bits(c.bias()), bits(0.75));
}

// What a host does: the component's own saved bytes handed to the controller.
TEST(Controller, ReadsTheComponentsState)
{
    auto* comp = testhost::create<Vst::IComponent>(testhost::pluginCID, Vst::IComponent_iid);
    ASSERT_NE(comp, nullptr);
    ASSERT_EQ(comp->initialize(nullptr), kResultOk);
    // Neither value is a default, so a controller that ignored the state would be noticed.
    MemoryStream in = floats({2.0f, -1.0f});
    ASSERT_EQ(comp->setState(&in), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(comp->getState(&saved), kResultOk);
    ASSERT_EQ(saved.data.size(), 8u);
    comp->terminate();
    // The component is gone before the controller reads, so the saved bytes are the only link
    // between the two.
    EXPECT_EQ(comp->release(), 0u);

    Controller c;
    ASSERT_NE(c.ec, nullptr);
    // Nothing here rewinds the stream after the component wrote to it; finding the start is up to
    // the controller.
    EXPECT_EQ(c.ec->setComponentState(&saved), kResultOk);
    // Plain 2 becomes 1.9 / 9.9 = 0.1919, and plain -1 becomes 1.5 / 5 = 0.3.
    EXPECT_EQ(bits(c.gain()), bits(0.1919191919191919));
    EXPECT_EQ(bits(c.bias()), bits(0.3));
    EXPECT_EQ(saved.addRefCalls, 0) << "the host's stream was counted";
}

TEST(Controller, ComponentStateCases)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // The state is taken whole or not at all. In the row with 1 and then NaN the first value is
    // good, yet gain stays at 0.3, so both values are checked before either is stored. Finite
    // values out of range are clamped, and bytes after the first 8 are ignored.
    struct Case {
        const char* what;
        std::vector<float> values;
        tresult expected;
        double gain, bias; // normalised afterwards; the values before were 0.3 and 0.75
    } cases[] = {
        {"2 and -1", {2.0f, -1.0f}, kResultOk, 0.1919191919191919, 0.3},
        {"50 and -7 clamp to 10 and -2.5", {50.0f, -7.0f}, kResultOk, 1.0, 0.0},
        {"defaults", {1.0f, 0.0f}, kResultOk, 0.09090909090909091, 0.5},
        {"12 bytes, the last 4 ignored", {2.0f, -1.0f, 123.0f}, kResultOk, 0.1919191919191919, 0.3},
        {"NaN first", {fnan, 0.0f}, kResultFalse, 0.3, 0.75},
        {"NaN second", {1.0f, fnan}, kResultFalse, 0.3, 0.75},
        {"4 bytes", {2.0f}, kResultFalse, 0.3, 0.75},
        {"empty", {}, kResultFalse, 0.3, 0.75},
    };
    for (const Case& k : cases) {
        Controller c;
        ASSERT_NE(c.ec, nullptr);
        // Set away from both the defaults and the values in the streams, so that unchanged, reset
        // and loaded can be told apart.
        ASSERT_EQ(c.ec->setParamNormalized(gainId, 0.3), kResultOk);
        ASSERT_EQ(c.ec->setParamNormalized(biasId, 0.75), kResultOk);
        MemoryStream s(k.values.data(), k.values.size() * sizeof(float));
        EXPECT_EQ(c.ec->setComponentState(&s), k.expected) << k.what;
        EXPECT_EQ(bits(c.gain()), bits(k.gain)) << k.what << ": gain " << std::setprecision(17) << c.gain();
        EXPECT_EQ(bits(c.bias()), bits(k.bias)) << k.what << ": bias " << std::setprecision(17) << c.bias();
    }
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    EXPECT_EQ(c.ec->setComponentState(nullptr), kResultFalse);
}

TEST(Controller, ComponentStateFromAFailingStreamChangesNothing)
{
    // The lambdas capture nothing, so they convert to plain function pointers; each one breaks a
    // good stream in a single way.
    struct Case {
        const char* what;
        void (*breakIt)(MemoryStream&);
    } cases[] = {
        {"seek fails", [](MemoryStream& s) { s.failSeek = true; }},
        {"tell fails", [](MemoryStream& s) { s.failTell = true; }},
        {"read fails", [](MemoryStream& s) { s.failRead = true; }},
        {"read comes up short", [](MemoryStream& s) { s.readLimit = 5; }},
        {"read gives nothing", [](MemoryStream& s) { s.readLimit = 0; }},
    };
    for (const Case& k : cases) {
        Controller c;
        ASSERT_NE(c.ec, nullptr);
        MemoryStream s = floats({2.0f, -1.0f});
        // The stream holds a state that would load, so the refusal comes from the broken call
        // alone. With a limit of 5 the read delivers the whole gain and one byte of the bias.
        k.breakIt(s);
        EXPECT_EQ(c.ec->setComponentState(&s), kResultFalse) << k.what;
        // Still the default and not 0.1919: even a gain that arrived complete is not kept when the
        // rest is missing.
        EXPECT_EQ(bits(c.gain()), bits(0.09090909090909091)) << k.what;
        EXPECT_EQ(bits(c.bias()), bits(0.5)) << k.what;
    }
}

} // namespace
