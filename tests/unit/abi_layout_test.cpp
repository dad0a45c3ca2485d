// The project's own VST 3 declarations (abi/vst3.h) against Steinberg's
// published headers: record layouts, identifiers, result codes, constants and
// the slot order of every function table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "abi/vst3.h"
#include "tests/support/records.h"

namespace {

namespace S = Steinberg;
namespace SV = Steinberg::Vst;

// One pair of numbers to compare. Sizes, alignments and offsets are all plain size_t values, so
// one table and one loop can serve them, and the name says in a failure which kind of number
// differed.
struct SizeCase {
    const char* name;
    size_t ours;
    size_t theirs;
};

// The first argument is pasted behind vst3:: and also turned into the label, so it is given
// without a namespace, while the SDK's type is written with its own. RECORD_SIZE(BusInfo,
// SV::BusInfo) becomes a row named "sizeof BusInfo". The comma between rows belongs to the table,
// not to the macro.
#define RECORD_SIZE(ourT, theirT) SizeCase{"sizeof " #ourT, sizeof(vst3::ourT), sizeof(theirT)}
// Alignment needs its own row because two records can have the same size and still align
// differently, which would move them inside a larger record or on the stack.
#define RECORD_ALIGN(ourT, theirT) SizeCase{"alignof " #ourT, alignof(vst3::ourT), alignof(theirT)}
// One use expands to two rows, offset and size. The offset alone would miss a field whose width
// changed while padding kept the following fields in place. The same member name is looked up in
// both records, so a field that is renamed or absent on either side stops the build.
// FIELD(BusInfo, SV::BusInfo, flags) gives "BusInfo::flags offset" and "BusInfo::flags size".
#define FIELD(ourT, theirT, f)                                                                  \
    SizeCase{#ourT "::" #f " offset", offsetof(vst3::ourT, f), offsetof(theirT, f)},           \
        SizeCase{#ourT "::" #f " size", sizeof(vst3::ourT::f), sizeof(theirT::f)}

const SizeCase layoutCases[] = {
    // Basic types.
    SizeCase{"sizeof tresult", sizeof(vst3::tresult), sizeof(S::tresult)},
    SizeCase{"sizeof TUID", sizeof(vst3::TUID), sizeof(S::TUID)},
    SizeCase{"sizeof TChar", sizeof(vst3::TChar), sizeof(S::Vst::TChar)},
    SizeCase{"sizeof String128", sizeof(vst3::String128), sizeof(SV::String128)},
    SizeCase{"sizeof ParamID", sizeof(vst3::ParamID), sizeof(SV::ParamID)},
    SizeCase{"sizeof ParamValue", sizeof(vst3::ParamValue), sizeof(SV::ParamValue)},
    SizeCase{"sizeof SpeakerArrangement", sizeof(vst3::SpeakerArrangement), sizeof(SV::SpeakerArrangement)},
    SizeCase{"sizeof SampleRate", sizeof(vst3::SampleRate), sizeof(SV::SampleRate)},
    SizeCase{"sizeof TBool", sizeof(vst3::TBool), sizeof(S::TBool)},
    SizeCase{"sizeof CtrlNumber", sizeof(vst3::CtrlNumber), sizeof(SV::CtrlNumber)},

    RECORD_SIZE(PFactoryInfo, S::PFactoryInfo),
    RECORD_ALIGN(PFactoryInfo, S::PFactoryInfo),
    FIELD(PFactoryInfo, S::PFactoryInfo, vendor),
    FIELD(PFactoryInfo, S::PFactoryInfo, url),
    FIELD(PFactoryInfo, S::PFactoryInfo, email),
    FIELD(PFactoryInfo, S::PFactoryInfo, flags),

    RECORD_SIZE(PClassInfo, S::PClassInfo),
    RECORD_ALIGN(PClassInfo, S::PClassInfo),
    FIELD(PClassInfo, S::PClassInfo, cid),
    FIELD(PClassInfo, S::PClassInfo, cardinality),
    FIELD(PClassInfo, S::PClassInfo, category),
    FIELD(PClassInfo, S::PClassInfo, name),

    RECORD_SIZE(PClassInfo2, S::PClassInfo2),
    RECORD_ALIGN(PClassInfo2, S::PClassInfo2),
    FIELD(PClassInfo2, S::PClassInfo2, cid),
    FIELD(PClassInfo2, S::PClassInfo2, cardinality),
    FIELD(PClassInfo2, S::PClassInfo2, category),
    FIELD(PClassInfo2, S::PClassInfo2, name),
    FIELD(PClassInfo2, S::PClassInfo2, classFlags),
    FIELD(PClassInfo2, S::PClassInfo2, subCategories),
    FIELD(PClassInfo2, S::PClassInfo2, vendor),
    FIELD(PClassInfo2, S::PClassInfo2, version),
    FIELD(PClassInfo2, S::PClassInfo2, sdkVersion),

    RECORD_SIZE(PClassInfoW, S::PClassInfoW),
    RECORD_ALIGN(PClassInfoW, S::PClassInfoW),
    FIELD(PClassInfoW, S::PClassInfoW, cid),
    FIELD(PClassInfoW, S::PClassInfoW, cardinality),
    FIELD(PClassInfoW, S::PClassInfoW, category),
    FIELD(PClassInfoW, S::PClassInfoW, name),
    FIELD(PClassInfoW, S::PClassInfoW, classFlags),
    FIELD(PClassInfoW, S::PClassInfoW, subCategories),
    FIELD(PClassInfoW, S::PClassInfoW, vendor),
    FIELD(PClassInfoW, S::PClassInfoW, version),
    FIELD(PClassInfoW, S::PClassInfoW, sdkVersion),

    RECORD_SIZE(BusInfo, SV::BusInfo),
    RECORD_ALIGN(BusInfo, SV::BusInfo),
    FIELD(BusInfo, SV::BusInfo, mediaType),
    FIELD(BusInfo, SV::BusInfo, direction),
    FIELD(BusInfo, SV::BusInfo, channelCount),
    FIELD(BusInfo, SV::BusInfo, name),
    FIELD(BusInfo, SV::BusInfo, busType),
    FIELD(BusInfo, SV::BusInfo, flags),

    RECORD_SIZE(RoutingInfo, SV::RoutingInfo),
    RECORD_ALIGN(RoutingInfo, SV::RoutingInfo),
    FIELD(RoutingInfo, SV::RoutingInfo, mediaType),
    FIELD(RoutingInfo, SV::RoutingInfo, busIndex),
    FIELD(RoutingInfo, SV::RoutingInfo, channel),

    RECORD_SIZE(ProcessSetup, SV::ProcessSetup),
    RECORD_ALIGN(ProcessSetup, SV::ProcessSetup),
    FIELD(ProcessSetup, SV::ProcessSetup, processMode),
    FIELD(ProcessSetup, SV::ProcessSetup, symbolicSampleSize),
    FIELD(ProcessSetup, SV::ProcessSetup, maxSamplesPerBlock),
    FIELD(ProcessSetup, SV::ProcessSetup, sampleRate),

    RECORD_SIZE(AudioBusBuffers, SV::AudioBusBuffers),
    RECORD_ALIGN(AudioBusBuffers, SV::AudioBusBuffers),
    FIELD(AudioBusBuffers, SV::AudioBusBuffers, numChannels),
    FIELD(AudioBusBuffers, SV::AudioBusBuffers, silenceFlags),
    FIELD(AudioBusBuffers, SV::AudioBusBuffers, channelBuffers32),
    FIELD(AudioBusBuffers, SV::AudioBusBuffers, channelBuffers64),

    RECORD_SIZE(ProcessData, SV::ProcessData),
    RECORD_ALIGN(ProcessData, SV::ProcessData),
    FIELD(ProcessData, SV::ProcessData, processMode),
    FIELD(ProcessData, SV::ProcessData, symbolicSampleSize),
    FIELD(ProcessData, SV::ProcessData, numSamples),
    FIELD(ProcessData, SV::ProcessData, numInputs),
    FIELD(ProcessData, SV::ProcessData, numOutputs),
    FIELD(ProcessData, SV::ProcessData, inputs),
    FIELD(ProcessData, SV::ProcessData, outputs),
    FIELD(ProcessData, SV::ProcessData, inputParameterChanges),
    FIELD(ProcessData, SV::ProcessData, outputParameterChanges),
    FIELD(ProcessData, SV::ProcessData, inputEvents),
    FIELD(ProcessData, SV::ProcessData, outputEvents),
    FIELD(ProcessData, SV::ProcessData, processContext),

    RECORD_SIZE(ParameterInfo, SV::ParameterInfo),
    RECORD_ALIGN(ParameterInfo, SV::ParameterInfo),
    FIELD(ParameterInfo, SV::ParameterInfo, id),
    FIELD(ParameterInfo, SV::ParameterInfo, title),
    FIELD(ParameterInfo, SV::ParameterInfo, shortTitle),
    FIELD(ParameterInfo, SV::ParameterInfo, units),
    FIELD(ParameterInfo, SV::ParameterInfo, stepCount),
    FIELD(ParameterInfo, SV::ParameterInfo, defaultNormalizedValue),
    FIELD(ParameterInfo, SV::ParameterInfo, unitId),
    FIELD(ParameterInfo, SV::ParameterInfo, flags),
};

#undef RECORD_SIZE
#undef RECORD_ALIGN
#undef FIELD

// EXPECT_EQ lets the loop go on after a mismatch, so one run lists all the rows that differ. That
// helps because one field of the wrong width usually shifts the offsets of those behind it: the
// first failing field of a record is the one to look at.
TEST(AbiLayout, RecordsMatchTheOfficialHeaders)
{
    for (const SizeCase& c : layoutCases)
        EXPECT_EQ(c.ours, c.theirs) << c.name;
}

// Equal width does not make two integer types equal: an unsigned 32-bit result type would pass the
// size row and still turn -1 into 4294967295, so a test for a negative code would go wrong.
TEST(AbiLayout, BasicTypesHaveTheSameSignedness)
{
    EXPECT_EQ(std::is_signed_v<vst3::tresult>, std::is_signed_v<S::tresult>);
    EXPECT_EQ(std::is_signed_v<vst3::ParamID>, std::is_signed_v<SV::ParamID>);
    EXPECT_EQ(std::is_signed_v<vst3::SpeakerArrangement>, std::is_signed_v<SV::SpeakerArrangement>);
    EXPECT_EQ(std::is_signed_v<vst3::CtrlNumber>, std::is_signed_v<SV::CtrlNumber>);
    // For the floating-point types signedness tells nothing, since float and double are both
    // signed, so the types themselves must be the same. The extra parentheses keep the comma
    // between the template arguments from splitting the macro's argument in two.
    EXPECT_TRUE((std::is_same_v<vst3::ParamValue, SV::ParamValue>));
    EXPECT_TRUE((std::is_same_v<vst3::SampleRate, SV::SampleRate>));
}

// One interface's identifier in both declarations.
struct IidCase {
    const char* name;
    // References rather than copies: an array member such as a TUID cannot be initialised from
    // another array, and a pointer would lose the length of 16. The table only binds to the
    // identifiers; their bytes are read when the test runs.
    const vst3::Uid& ours;
    const S::TUID& theirs;
};

// The SDK's macros lay out an identifier's bytes according to the platform, so the right-hand
// column holds the order for the platform the test is built on, and ours has to follow it there.
const IidCase iidCases[] = {
    {"FUnknown", vst3::FUnknown_iid, S::FUnknown_iid},
    {"IPluginBase", vst3::IPluginBase_iid, S::IPluginBase_iid},
    {"IPluginFactory", vst3::IPluginFactory_iid, S::IPluginFactory_iid},
    {"IPluginFactory2", vst3::IPluginFactory2_iid, S::IPluginFactory2_iid},
    {"IPluginFactory3", vst3::IPluginFactory3_iid, S::IPluginFactory3_iid},
    {"IComponent", vst3::IComponent_iid, SV::IComponent_iid},
    {"IAudioProcessor", vst3::IAudioProcessor_iid, SV::IAudioProcessor_iid},
    {"IProcessContextRequirements", vst3::IProcessContextRequirements_iid, SV::IProcessContextRequirements_iid},
    {"IEditController", vst3::IEditController_iid, SV::IEditController_iid},
    {"IMidiMapping", vst3::IMidiMapping_iid, SV::IMidiMapping_iid},
    {"IBStream", vst3::IBStream_iid, S::IBStream_iid},
    {"IParameterChanges", vst3::IParameterChanges_iid, SV::IParameterChanges_iid},
    {"IParamValueQueue", vst3::IParamValueQueue_iid, SV::IParamValueQueue_iid},
    {"IComponentHandler", vst3::IComponentHandler_iid, SV::IComponentHandler_iid},
};

TEST(AbiLayout, InterfaceIdentifiersMatchTheOfficialHeaders)
{
    for (const IidCase& c : iidCases) {
        // Comparing the hex text instead of the raw bytes makes a failure print both identifiers
        // in full.
        EXPECT_EQ(testhost::hex16(c.ours.bytes), testhost::hex16(c.theirs)) << c.name;
        // The same pair goes through the project's own comparison, with the SDK's plain char array
        // as the first argument and our Uid as the second, so uidEqual is also shown to accept a
        // match. The next test covers the mismatches.
        EXPECT_TRUE(vst3::uidEqual(c.theirs, c.ours)) << c.name;
    }
}

// Takes a valid identifier and spoils one byte per pass. A comparison that looked at the first 8
// bytes only would pass for i = 0 to 7 and fail from "byte 8" on.
TEST(AbiLayout, IdentifierComparisonUsesAllSixteenBytes)
{
    for (int i = 0; i < 16; ++i) {
        char other[16];
        // The copy is made afresh in each pass, so exactly one byte differs; carrying it over
        // would pile up changes, and a byte that is skipped by the comparison would be hidden by
        // an earlier one.
        memcpy(other, vst3::IComponent_iid.bytes, 16);
        // Flipping the lowest bit changes the byte whatever its value, which storing a fixed value
        // would not guarantee.
        other[i] ^= 1;
        EXPECT_FALSE(vst3::uidEqual(other, vst3::IComponent_iid)) << "byte " << i;
    }
    // A null identifier must compare as different, not be read.
    EXPECT_FALSE(vst3::uidEqual(nullptr, vst3::IComponent_iid));
}

// Both values are widened to 64 bits so that signed and unsigned 32-bit constants compare by
// value: -1 stays -1, while an unsigned 0xFFFFFFFF becomes 4294967295 and shows up as a
// difference.
struct ValueCase {
    const char* name;
    int64_t ours;
    int64_t theirs;
};

// Our kSpeakerM appears twice because it stands for two SDK constants, the single speaker and the
// mono arrangement made of it. The speaker masks are unsigned 64-bit values, hence their explicit
// casts to the signed column type.
const ValueCase valueCases[] = {
    {"kResultOk", vst3::kResultOk, S::kResultOk},
    {"kResultTrue", vst3::kResultTrue, S::kResultTrue},
    {"kResultFalse", vst3::kResultFalse, S::kResultFalse},
    {"kNoInterface", vst3::kNoInterface, S::kNoInterface},
    {"kInvalidArgument", vst3::kInvalidArgument, S::kInvalidArgument},
    {"kNotImplemented", vst3::kNotImplemented, S::kNotImplemented},
    {"kInternalError", vst3::kInternalError, S::kInternalError},
    {"kNotInitialized", vst3::kNotInitialized, S::kNotInitialized},
    {"kOutOfMemory", vst3::kOutOfMemory, S::kOutOfMemory},

    {"kManyInstances", vst3::kManyInstances, S::PClassInfo::kManyInstances},
    {"kUnicode", vst3::kFactoryFlagUnicode, S::PFactoryInfo::kUnicode},
    {"kDistributable", vst3::kClassFlagDistributable, SV::kDistributable},
    {"kAudio", vst3::kAudio, SV::kAudio},
    {"kEvent", vst3::kEvent, SV::kEvent},
    {"kInput", vst3::kInput, SV::kInput},
    {"kOutput", vst3::kOutput, SV::kOutput},
    {"kMain", vst3::kMain, SV::kMain},
    {"kDefaultActive", vst3::kDefaultActive, SV::BusInfo::kDefaultActive},
    {"kSample32", vst3::kSample32, SV::kSample32},
    {"kSample64", vst3::kSample64, SV::kSample64},
    {"kSpeakerM", static_cast<int64_t>(vst3::kSpeakerM), static_cast<int64_t>(SV::kSpeakerM)},
    {"SpeakerArr::kMono", static_cast<int64_t>(vst3::kSpeakerM), static_cast<int64_t>(SV::SpeakerArr::kMono)},
    {"kCanAutomate", vst3::kCanAutomate, SV::ParameterInfo::kCanAutomate},
    {"kRootUnitId", vst3::kRootUnitId, SV::kRootUnitId},
    {"kIBSeekSet", vst3::kIBSeekSet, S::IBStream::kIBSeekSet},
    {"kIBSeekCur", vst3::kIBSeekCur, S::IBStream::kIBSeekCur},
    {"kIBSeekEnd", vst3::kIBSeekEnd, S::IBStream::kIBSeekEnd},
};

TEST(AbiLayout, ResultCodesAndConstantsMatchTheOfficialHeaders)
{
    for (const ValueCase& c : valueCases)
        EXPECT_EQ(c.ours, c.theirs) << c.name;
}

// The table above proves that both sides agree; this test pins the numbers themselves, so it also
// notices when both sides move together, for example through a build setting that switches the SDK
// to COM-style codes.
TEST(AbiLayout, ResultCodesHaveThePlatformValues)
{
#if !defined(_WIN32)
    // On Windows the SDK takes these codes from COM's HRESULT values, so the small numbers hold on
    // the other platforms only.
    EXPECT_EQ(vst3::kNoInterface, -1);
    EXPECT_EQ(vst3::kInvalidArgument, 2);
    EXPECT_EQ(vst3::kNotImplemented, 3);
    EXPECT_EQ(vst3::kOutOfMemory, 6);
#endif
    // These two are the same everywhere, since COM's S_OK and S_FALSE are also 0 and 1.
    EXPECT_EQ(vst3::kResultOk, 0);
    EXPECT_EQ(vst3::kResultFalse, 1);
}

// ---------------------------------------------------------------------------
// Slot order. An object of the SDK's C++ class has, at its start, a pointer to
// a table whose slots follow the class's declaration order. Calling each of our
// table's members on such an object must reach the method of the same name;
// each probe method returns its own tag.

using S::int32;
using S::tresult;
using S::uint32;

// Callers name the table type and let the object type be deduced, as in
// tableOf<vst3::IComponentVtbl>(&o).
template <typename Vtbl, typename Object>
const Vtbl* tableOf(Object* o)
{
    // The object's first word is read as the address of its table. This rests on the platform's
    // C++ ABI, not on the language, and on the probes having a single chain of base classes, which
    // keeps one table pointer at offset 0.
    return *reinterpret_cast<const Vtbl* const*>(o);
}

// The FUnknown slots: queryInterface gives tag 100, addRef 101, release 102.
#define PROBE_UNKNOWN                                                        \
    tresult PLUGIN_API queryInterface(const S::TUID, void**) override { return 100; } \
    uint32 PLUGIN_API addRef() override { return 101; }                     \
    uint32 PLUGIN_API release() override { return 102; }

// A template because each of our tables is a type of its own that begins with the same three
// members. The caller passes the object's address as self, since a slot takes the C++ this pointer
// as its first argument.
template <typename Vtbl>
void expectUnknownSlots(const Vtbl* t, void* self, const char* name)
{
    // Null arguments will do here because the probe's methods ignore what they are given.
    EXPECT_EQ(t->queryInterface(self, nullptr, nullptr), 100) << name;
    EXPECT_EQ(t->addRef(self), 101u) << name;
    EXPECT_EQ(t->release(self), 102u) << name;
}

// The slot order under test comes from the SDK's interface, not from this struct: overriding a
// method reuses the slot the base class gave it, so reordering the overrides here changes nothing.
// The tags 1 to 7 follow the interface's chain: four methods of IPluginFactory, one of
// IPluginFactory2 and two of IPluginFactory3.
struct FactoryProbe : S::IPluginFactory3 {
    PROBE_UNKNOWN
    tresult PLUGIN_API getFactoryInfo(S::PFactoryInfo*) override { return 1; }
    int32 PLUGIN_API countClasses() override { return 2; }
    tresult PLUGIN_API getClassInfo(int32, S::PClassInfo*) override { return 3; }
    tresult PLUGIN_API createInstance(S::FIDString, S::FIDString, void**) override { return 4; }
    tresult PLUGIN_API getClassInfo2(int32, S::PClassInfo2*) override { return 5; }
    tresult PLUGIN_API getClassInfoUnicode(int32, S::PClassInfoW*) override { return 6; }
    tresult PLUGIN_API setHostContext(S::FUnknown*) override { return 7; }
};

// Calls go through our table type into the SDK's object. If our declaration had getClassInfo2 and
// getClassInfoUnicode swapped, the first of the two calls would return 6 instead of 5.
TEST(AbiSlots, PluginFactory3)
{
    FactoryProbe o;
    auto* t = tableOf<vst3::IPluginFactory3Vtbl>(&o);
    expectUnknownSlots(t, &o, "IPluginFactory3");
    EXPECT_EQ(t->getFactoryInfo(&o, nullptr), 1);
    EXPECT_EQ(t->countClasses(&o), 2);
    EXPECT_EQ(t->getClassInfo(&o, 0, nullptr), 3);
    EXPECT_EQ(t->createInstance(&o, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(t->getClassInfo2(&o, 0, nullptr), 5);
    EXPECT_EQ(t->getClassInfoUnicode(&o, 0, nullptr), 6);
    EXPECT_EQ(t->setHostContext(&o, nullptr), 7);
    // The calls above cannot see a member too many at the end of our table; its size can. The 3
    // FUnknown slots and 7 methods make 10 pointers.
    EXPECT_EQ(sizeof(vst3::IPluginFactory3Vtbl), 10 * sizeof(void*));
}

// IComponent builds on IPluginBase, so initialize and terminate take the first slots after
// FUnknown's, ahead of the component's own methods.
struct ComponentProbe : SV::IComponent {
    PROBE_UNKNOWN
    tresult PLUGIN_API initialize(S::FUnknown*) override { return 1; }
    tresult PLUGIN_API terminate() override { return 2; }
    tresult PLUGIN_API getControllerClassId(S::TUID) override { return 3; }
    tresult PLUGIN_API setIoMode(SV::IoMode) override { return 4; }
    int32 PLUGIN_API getBusCount(SV::MediaType, SV::BusDirection) override { return 5; }
    tresult PLUGIN_API getBusInfo(SV::MediaType, SV::BusDirection, int32, SV::BusInfo&) override { return 6; }
    tresult PLUGIN_API getRoutingInfo(SV::RoutingInfo&, SV::RoutingInfo&) override { return 7; }
    tresult PLUGIN_API activateBus(SV::MediaType, SV::BusDirection, int32, S::TBool) override { return 8; }
    tresult PLUGIN_API setActive(S::TBool) override { return 9; }
    // setState and getState have the same signature, so swapping them in our table would still
    // compile; the different tags 10 and 11 are what tells them apart.
    tresult PLUGIN_API setState(S::IBStream*) override { return 10; }
    tresult PLUGIN_API getState(S::IBStream*) override { return 11; }
};

TEST(AbiSlots, Component)
{
    ComponentProbe o;
    auto* t = tableOf<vst3::IComponentVtbl>(&o);
    expectUnknownSlots(t, &o, "IComponent");
    EXPECT_EQ(t->initialize(&o, nullptr), 1);
    EXPECT_EQ(t->terminate(&o), 2);
    EXPECT_EQ(t->getControllerClassId(&o, nullptr), 3);
    EXPECT_EQ(t->setIoMode(&o, 0), 4);
    EXPECT_EQ(t->getBusCount(&o, 0, 0), 5);
    // Where the SDK declares a reference, our table takes a pointer, as both travel as an address.
    // Null works in this test because the probe leaves these parameters unnamed and never reads
    // them.
    EXPECT_EQ(t->getBusInfo(&o, 0, 0, 0, nullptr), 6);
    EXPECT_EQ(t->getRoutingInfo(&o, nullptr, nullptr), 7);
    EXPECT_EQ(t->activateBus(&o, 0, 0, 0, 0), 8);
    EXPECT_EQ(t->setActive(&o, 0), 9);
    EXPECT_EQ(t->setState(&o, nullptr), 10);
    EXPECT_EQ(t->getState(&o, nullptr), 11);
    // 3 FUnknown slots, 2 of IPluginBase and 9 of IComponent.
    EXPECT_EQ(sizeof(vst3::IComponentVtbl), 14 * sizeof(void*));
}

// IAudioProcessor derives from FUnknown directly, so its own methods start at the fourth slot,
// without initialize and terminate in between.
struct AudioProcessorProbe : SV::IAudioProcessor {
    PROBE_UNKNOWN
    tresult PLUGIN_API setBusArrangements(SV::SpeakerArrangement*, int32, SV::SpeakerArrangement*, int32) override
    {
        return 1;
    }
    tresult PLUGIN_API getBusArrangement(SV::BusDirection, int32, SV::SpeakerArrangement&) override { return 2; }
    tresult PLUGIN_API canProcessSampleSize(int32) override { return 3; }
    uint32 PLUGIN_API getLatencySamples() override { return 4; }
    tresult PLUGIN_API setupProcessing(SV::ProcessSetup&) override { return 5; }
    tresult PLUGIN_API setProcessing(S::TBool) override { return 6; }
    tresult PLUGIN_API process(SV::ProcessData&) override { return 7; }
    uint32 PLUGIN_API getTailSamples() override { return 8; }
};

TEST(AbiSlots, AudioProcessor)
{
    AudioProcessorProbe o;
    auto* t = tableOf<vst3::IAudioProcessorVtbl>(&o);
    expectUnknownSlots(t, &o, "IAudioProcessor");
    EXPECT_EQ(t->setBusArrangements(&o, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(t->getBusArrangement(&o, 0, 0, nullptr), 2);
    EXPECT_EQ(t->canProcessSampleSize(&o, 0), 3);
    // The latency and tail methods return unsigned values, so their tags are compared as unsigned.
    EXPECT_EQ(t->getLatencySamples(&o), 4u);
    EXPECT_EQ(t->setupProcessing(&o, nullptr), 5);
    EXPECT_EQ(t->setProcessing(&o, 0), 6);
    EXPECT_EQ(t->process(&o, nullptr), 7);
    EXPECT_EQ(t->getTailSamples(&o), 8u);
    // 3 FUnknown slots and 8 methods.
    EXPECT_EQ(sizeof(vst3::IAudioProcessorVtbl), 11 * sizeof(void*));
}

// With a single method, what is left to get wrong is its place right behind FUnknown's slots and
// the length of the table.
struct ContextRequirementsProbe : SV::IProcessContextRequirements {
    PROBE_UNKNOWN
    uint32 PLUGIN_API getProcessContextRequirements() override { return 1; }
};

TEST(AbiSlots, ProcessContextRequirements)
{
    ContextRequirementsProbe o;
    auto* t = tableOf<vst3::IProcessContextRequirementsVtbl>(&o);
    expectUnknownSlots(t, &o, "IProcessContextRequirements");
    EXPECT_EQ(t->getProcessContextRequirements(&o), 1u);
    EXPECT_EQ(sizeof(vst3::IProcessContextRequirementsVtbl), 4 * sizeof(void*));
}

// Besides tags, some methods here return something computed from an argument, so the test also
// sees whether the argument arrived. This matters most for the double values, which common calling
// conventions pass apart from integers and pointers.
struct EditControllerProbe : SV::IEditController {
    PROBE_UNKNOWN
    tresult PLUGIN_API initialize(S::FUnknown*) override { return 1; }
    tresult PLUGIN_API terminate() override { return 2; }
    tresult PLUGIN_API setComponentState(S::IBStream*) override { return 3; }
    tresult PLUGIN_API setState(S::IBStream*) override { return 4; }
    tresult PLUGIN_API getState(S::IBStream*) override { return 5; }
    int32 PLUGIN_API getParameterCount() override { return 6; }
    tresult PLUGIN_API getParameterInfo(int32, SV::ParameterInfo&) override { return 7; }
    tresult PLUGIN_API getParamStringByValue(SV::ParamID, SV::ParamValue, SV::String128) override { return 8; }
    tresult PLUGIN_API getParamValueByString(SV::ParamID, SV::TChar*, SV::ParamValue&) override { return 9; }
    SV::ParamValue PLUGIN_API normalizedParamToPlain(SV::ParamID, SV::ParamValue v) override { return 10 + v; }
    SV::ParamValue PLUGIN_API plainParamToNormalized(SV::ParamID, SV::ParamValue v) override { return 11 + v; }
    // An integer goes in and a double comes out: ID 3 gives 12 + 3 = 15.0.
    SV::ParamValue PLUGIN_API getParamNormalized(SV::ParamID id) override { return 12 + id; }
    tresult PLUGIN_API setParamNormalized(SV::ParamID, SV::ParamValue) override { return 13; }
    tresult PLUGIN_API setComponentHandler(SV::IComponentHandler*) override { return 14; }
    S::IPlugView* PLUGIN_API createView(S::FIDString name) override
    {
        // The name's own address is handed back dressed as a view, which shows that the pointer
        // passes unchanged in both directions. The result is an address to compare and must not be
        // used as a view.
        return reinterpret_cast<S::IPlugView*>(const_cast<char*>(name));
    }
};

TEST(AbiSlots, EditController)
{
    EditControllerProbe o;
    auto* t = tableOf<vst3::IEditControllerVtbl>(&o);
    expectUnknownSlots(t, &o, "IEditController");
    EXPECT_EQ(t->initialize(&o, nullptr), 1);
    EXPECT_EQ(t->terminate(&o), 2);
    EXPECT_EQ(t->setComponentState(&o, nullptr), 3);
    EXPECT_EQ(t->setState(&o, nullptr), 4);
    EXPECT_EQ(t->getState(&o, nullptr), 5);
    EXPECT_EQ(t->getParameterCount(&o), 6);
    EXPECT_EQ(t->getParameterInfo(&o, 0, nullptr), 7);
    EXPECT_EQ(t->getParamStringByValue(&o, 0, 0.0, nullptr), 8);
    EXPECT_EQ(t->getParamValueByString(&o, 0, nullptr, nullptr), 9);
    // The double argument and result travel in the same registers both ways.
    EXPECT_EQ(t->normalizedParamToPlain(&o, 0, 0.25), 10.25);
    // 11 + 0.5. The values 0.25 and 0.5 have exact binary forms, so the sums can be compared
    // without a tolerance.
    EXPECT_EQ(t->plainParamToNormalized(&o, 0, 0.5), 11.5);
    EXPECT_EQ(t->getParamNormalized(&o, 3), 15.0);
    EXPECT_EQ(t->setParamNormalized(&o, 0, 0.0), 13);
    EXPECT_EQ(t->setComponentHandler(&o, nullptr), 14);
    static const char viewName[] = "editor";
    EXPECT_EQ(static_cast<void*>(t->createView(&o, viewName)), static_cast<const void*>(viewName));
    // 3 FUnknown slots, 2 of IPluginBase and 13 of IEditController.
    EXPECT_EQ(sizeof(vst3::IEditControllerVtbl), 18 * sizeof(void*));
}

struct MidiMappingProbe : SV::IMidiMapping {
    PROBE_UNKNOWN
    tresult PLUGIN_API getMidiControllerAssignment(int32 bus, S::int16 channel, SV::CtrlNumber cc,
                                                   SV::ParamID&) override
    {
        // Each argument gets decimal digits of its own, so a mix-up can be read from the result:
        // bus 1, channel 2 and controller 3 give 10203, while channel and controller exchanged
        // would give 10302. It matters here because the channel is a 16-bit argument among others.
        return bus * 10000 + channel * 100 + cc;
    }
};

TEST(AbiSlots, MidiMapping)
{
    MidiMappingProbe o;
    auto* t = tableOf<vst3::IMidiMappingVtbl>(&o);
    expectUnknownSlots(t, &o, "IMidiMapping");
    EXPECT_EQ(t->getMidiControllerAssignment(&o, 1, 2, 3, nullptr), 10203);
    EXPECT_EQ(sizeof(vst3::IMidiMappingVtbl), 4 * sizeof(void*));
}

// read and write share a shape, so their results start from different thousands, and the byte
// count is added to show that it arrived in its place between two pointers.
struct StreamProbe : S::IBStream {
    PROBE_UNKNOWN
    tresult PLUGIN_API read(void*, int32 n, int32*) override { return 1000 + n; }
    tresult PLUGIN_API write(void*, int32 n, int32*) override { return 2000 + n; }
    tresult PLUGIN_API seek(S::int64 pos, int32 mode, S::int64*) override
    {
        // The 64-bit position makes the whole sum 64-bit, hence the cast. Position 4 with mode 2
        // gives 3000 + 40 + 2 = 3042; with the two exchanged it would be 3024.
        return static_cast<tresult>(3000 + pos * 10 + mode);
    }
    tresult PLUGIN_API tell(S::int64*) override { return 4000; }
};

TEST(AbiSlots, HostStream)
{
    StreamProbe o;
    auto* t = tableOf<vst3::IBStreamVtbl>(&o);
    expectUnknownSlots(t, &o, "IBStream");
    EXPECT_EQ(t->read(&o, nullptr, 8, nullptr), 1008);
    EXPECT_EQ(t->write(&o, nullptr, 8, nullptr), 2008);
    EXPECT_EQ(t->seek(&o, 4, 2, nullptr), 3042);
    EXPECT_EQ(t->tell(&o, nullptr), 4000);
}

// The tens tell getPoint from addPoint and the units carry the argument: index 5 gives 35, offset
// 6 gives 46.
struct QueueProbe : SV::IParamValueQueue {
    PROBE_UNKNOWN
    SV::ParamID PLUGIN_API getParameterId() override { return 1; }
    int32 PLUGIN_API getPointCount() override { return 2; }
    tresult PLUGIN_API getPoint(int32 index, int32&, SV::ParamValue&) override { return 30 + index; }
    tresult PLUGIN_API addPoint(int32 offset, SV::ParamValue, int32&) override { return 40 + offset; }
};

struct ChangesProbe : SV::IParameterChanges {
    // A data member is laid out behind the table pointer, so tableOf still finds the table at the
    // start of the object. The queue is borrowed and has to outlive the probe.
    QueueProbe* queue;
    explicit ChangesProbe(QueueProbe* q) : queue(q) {}
    PROBE_UNKNOWN
    int32 PLUGIN_API getParameterCount() override { return 1; }
    // Only index 7 yields the queue, so a lost or misplaced index shows up as null.
    SV::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override { return index == 7 ? queue : nullptr; }
    // The address just past the queue differs from what getParameterData returns, which keeps the
    // two slots apart. It may be compared but not dereferenced, as no second queue exists.
    SV::IParamValueQueue* PLUGIN_API addParameterData(const SV::ParamID&, int32&) override { return queue + 1; }
};

TEST(AbiSlots, HostParameterChanges)
{
    QueueProbe q;
    ChangesProbe o(&q);
    auto* t = tableOf<vst3::IParameterChangesVtbl>(&o);
    expectUnknownSlots(t, &o, "IParameterChanges");
    EXPECT_EQ(t->getParameterCount(&o), 1);
    // Our queue type and the SDK's are unrelated to the compiler, so the pointers are compared as
    // plain addresses.
    EXPECT_EQ(static_cast<void*>(t->getParameterData(&o, 7)), static_cast<void*>(&q));
    EXPECT_EQ(static_cast<void*>(t->addParameterData(&o, nullptr, nullptr)), static_cast<void*>(&q + 1));

    // The queue is a separate object with a table of its own, so its slots are checked through the
    // queue's address, not through the change list's.
    auto* qt = tableOf<vst3::IParamValueQueueVtbl>(&q);
    expectUnknownSlots(qt, &q, "IParamValueQueue");
    EXPECT_EQ(qt->getParameterId(&q), 1u);
    EXPECT_EQ(qt->getPointCount(&q), 2);
    EXPECT_EQ(qt->getPoint(&q, 5, nullptr, nullptr), 35);
    EXPECT_EQ(qt->addPoint(&q, 6, 0.0, nullptr), 46);
}

// beginEdit and endEdit take the same argument and return the same type, so an exchange of the two
// would compile; the tags 1 and 3 reveal it.
struct HandlerProbe : SV::IComponentHandler {
    PROBE_UNKNOWN
    tresult PLUGIN_API beginEdit(SV::ParamID) override { return 1; }
    tresult PLUGIN_API performEdit(SV::ParamID, SV::ParamValue) override { return 2; }
    tresult PLUGIN_API endEdit(SV::ParamID) override { return 3; }
    tresult PLUGIN_API restartComponent(int32) override { return 4; }
};

TEST(AbiSlots, HostComponentHandler)
{
    HandlerProbe o;
    auto* t = tableOf<vst3::IComponentHandlerVtbl>(&o);
    expectUnknownSlots(t, &o, "IComponentHandler");
    EXPECT_EQ(t->beginEdit(&o, 0), 1);
    EXPECT_EQ(t->performEdit(&o, 0, 0.0), 2);
    EXPECT_EQ(t->endEdit(&o, 0), 3);
    EXPECT_EQ(t->restartComponent(&o, 0), 4);
}

#undef PROBE_UNKNOWN

} // namespace
