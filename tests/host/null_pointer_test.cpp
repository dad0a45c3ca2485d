// A host that passes a null where an entry point wants somewhere to write or
// something to read gets a failure result, and nothing of the plug-in
// changes: the component's state, the controller's values and both objects'
// reference counts are compared before and after every call.
//
// Where the SDK's signature takes a reference, the call goes through the raw
// slot of the interface's function table with a null pointer: the ABI passes
// references as pointers, and the test itself never forms a null reference.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

// Slot numbers in the published tables (FUnknown's three come first).
namespace slot {
// IPluginBase's initialize and terminate take slots 3 and 4, then come getControllerClassId 5,
// setIoMode 6 and getBusCount 7, which puts getBusInfo at 8.
constexpr int componentGetBusInfo = 8;
constexpr int componentGetRoutingInfo = 9;
// IAudioProcessor derives straight from FUnknown, so setBusArrangements is slot 3 and this one 4.
// canProcessSampleSize and getLatencySamples fill 5 and 6, and setProcessing fills 8.
constexpr int processorGetBusArrangement = 4;
constexpr int processorSetupProcessing = 7;
constexpr int processorProcess = 9;
// IEditController also includes IPluginBase. Its three state methods take 5 to 7 and
// getParameterCount 8; getParamStringByValue lies at 10, between the two slots used here.
constexpr int controllerGetParameterInfo = 9;
constexpr int controllerGetParamValueByString = 11;
constexpr int midiGetAssignment = 3;
} // namespace slot

// Calls a method by its position in the function table, with the object as an ordinary first
// argument. The function type is deduced from the arguments as they are passed, so callers cast
// each one to the exact parameter type; a bare nullptr or an int in place of an int16 would build
// a different signature.
template <typename R, typename... A>
R callSlot(void* itf, int index, A... args)
{
    using Fn = R (*)(void*, A...);
    // The first word of an interface pointer is the address of its table. Passing through void*
    // adjusts nothing, so itf must already point to the interface the slot number belongs to: the
    // same index on comp and on proc is a different method.
    void** table = *static_cast<void***>(itf);
    return reinterpret_cast<Fn>(table[index])(itf, args...);
}

// The plug-in's objects, each away from its defaults, so that a change shows.
struct Objects {
    // As a member it is destroyed after the destructor's body has run, so the component outlives
    // the release of requirements.
    Component plugin; // initialised, set up, both buses on, switched on
    Vst::IEditController* ctl = nullptr;
    Vst::IMidiMapping* midi = nullptr;
    // Held as plain FUnknown because only queryInterface and release are called on it. It keeps
    // one more reference on the component, which is part of both snapshots.
    FUnknown* requirements = nullptr;
    IPluginFactory3* factory = nullptr;

    // A constructor cannot use ASSERT macros, so whatever could not be obtained stays null and the
    // test asks ok() before going on.
    Objects()
    {
        // The component's bias of -1.25 is 0.25 normalised over its range of -2.5 to 2.5, while
        // the controller is given 0.75 below. The two sides hold different values, so copying one
        // to the other would show.
        plugin.setState(2.5f, -1.25f);
        ctl = create<Vst::IEditController>(controllerCID, Vst::IEditController_iid);
        if (!ctl)
            return;
        ctl->initialize(nullptr);
        ctl->setParamNormalized(gainId, 0.3);
        ctl->setParamNormalized(biasId, 0.75);
        midi = query<Vst::IMidiMapping>(ctl, Vst::IMidiMapping_iid);
        requirements = query<FUnknown>(plugin.comp, Vst::IProcessContextRequirements_iid);
        factory = sharedModule().factory3();
    }
    // Gives back each reference the constructor took, and skips those it never got. The controller
    // is terminated before its last release. The factory has no release here because its count is
    // constant.
    ~Objects()
    {
        if (requirements)
            requirements->release();
        if (midi)
            midi->release();
        if (ctl) {
            ctl->terminate();
            ctl->release();
        }
    }
    bool ok() const { return plugin.ok() && ctl && midi && requirements && factory; }
};

// Everything a failed call must leave as it was.
struct Snapshot {
    // The component's state as saved bytes, compared as a whole.
    std::vector<uint8_t> state;
    double gain, bias;
    uint32 componentRefs, controllerRefs;

    // addRef returns the count after adding, so one less is the count before: with 2 references it
    // returns 3 and 2 is stored. The releases in the body undo this, so that taking a snapshot
    // does not itself change what the next one sees.
    explicit Snapshot(Objects& o)
        : state(o.plugin.stateBytes()), gain(o.ctl->getParamNormalized(gainId)),
          bias(o.ctl->getParamNormalized(biasId)), componentRefs(o.plugin.comp->addRef() - 1),
          controllerRefs(o.ctl->addRef() - 1)
    {
        o.plugin.comp->release();
        o.ctl->release();
    }
    bool operator==(const Snapshot& b) const
    {
        // The doubles are compared by their bytes. With == a change from 0.0 to -0.0 would go
        // unnoticed, and a NaN would differ from itself.
        return state == b.state && std::memcmp(&gain, &b.gain, sizeof gain) == 0 &&
               std::memcmp(&bias, &b.bias, sizeof bias) == 0 && componentRefs == b.componentRefs &&
               controllerRefs == b.controllerRefs;
    }
};

// One call with its expected result. The name becomes part of the test's name, so it must be
// unique and use only letters, digits and underscores.
struct Case {
    const char* name;
    std::function<tresult(Objects&)> call;
    tresult expected;
};

// A process call with everything in order except what `spoil` takes away.
tresult processWith(Objects& o, const std::function<void(Vst::ProcessData&)>& spoil, bool* outputSilent = nullptr)
{
    // The output starts as 7.0 throughout, so it can count as silent only if the component really
    // wrote zeros.
    std::vector<float> in = testSignal(32), out(32, 7.0f);
    MonoBlock block(in.data(), out.data(), 32);
    // Runs after the block is complete, so the pointer it removes is the only thing out of order.
    spoil(block.data);
    tresult r = o.plugin.proc->process(block.data);
    // Every sample must be positive zero bit for bit; -0.0 would not count. The cases that take
    // away the output do not ask for this, since the component can then no longer reach the
    // buffer.
    if (outputSilent)
        *outputSilent = std::all_of(out.begin(), out.end(), [](float v) { return bitsOf(v) == 0; });
    return r;
}

// The lambdas capture nothing and receive new Objects for each test, so no case depends on another
// having run. Expectations inside a lambda count for the test that is running it.
const Case cases[] = {
    // Factory.
    {"factory_query_obj", [](Objects& o) { return o.factory->queryInterface(IPluginFactory3_iid, nullptr); },
     kInvalidArgument},
    {"factory_info", [](Objects& o) { return o.factory->getFactoryInfo(nullptr); }, kInvalidArgument},
    {"factory_class_info", [](Objects& o) { return o.factory->getClassInfo(0, nullptr); }, kInvalidArgument},
    {"factory_class_info_bad_index", [](Objects& o) { return o.factory->getClassInfo(2, nullptr); },
     kInvalidArgument},
    {"factory_class_info2", [](Objects& o) { return o.factory->getClassInfo2(1, nullptr); }, kInvalidArgument},
    {"factory_class_info_unicode", [](Objects& o) { return o.factory->getClassInfoUnicode(0, nullptr); },
     kInvalidArgument},
    {"factory_create_component_obj",
     [](Objects& o) { return o.factory->createInstance(pluginCID, Vst::IComponent_iid, nullptr); },
     kInvalidArgument},
    {"factory_create_controller_obj",
     [](Objects& o) { return o.factory->createInstance(controllerCID, Vst::IEditController_iid, nullptr); },
     kInvalidArgument},
    {"factory_create_null_cid",
     [](Objects& o) {
         // Any recognisable non-null address would do as the starting value.
         void* obj = &o; // must stay as it is
         tresult r = o.factory->createInstance(nullptr, Vst::IComponent_iid, &obj);
         EXPECT_EQ(obj, &o);
         return r;
     },
     kInvalidArgument},
    {"factory_create_null_iid",
     [](Objects& o) {
         void* obj = &o;
         tresult r = o.factory->createInstance(pluginCID, nullptr, &obj);
         EXPECT_EQ(obj, &o);
         return r;
     },
     kInvalidArgument},

    // Component, each of its three interfaces.
    {"component_query_obj", [](Objects& o) { return o.plugin.comp->queryInterface(FUnknown_iid, nullptr); },
     kInvalidArgument},
    {"processor_query_obj",
     [](Objects& o) { return o.plugin.proc->queryInterface(Vst::IComponent_iid, nullptr); }, kInvalidArgument},
    {"requirements_query_obj",
     [](Objects& o) { return o.requirements->queryInterface(Vst::IAudioProcessor_iid, nullptr); },
     kInvalidArgument},
    {"controller_class_id", [](Objects& o) { return o.plugin.comp->getControllerClassId(nullptr); }, kResultFalse},
    {"bus_info",
     [](Objects& o) {
         // Type, direction and index name the existing output bus, so the null record alone causes
         // the refusal.
         return callSlot<tresult>(o.plugin.comp, slot::componentGetBusInfo, Vst::MediaType(Vst::kAudio),
                                  Vst::BusDirection(Vst::kOutput), int32(0), static_cast<Vst::BusInfo*>(nullptr));
     },
     kInvalidArgument},
    {"routing_info",
     [](Objects& o) {
         // The result is the same as for a method that is not offered at all, so this pins that
         // the null pointers are not touched on the way there.
         return callSlot<tresult>(o.plugin.comp, slot::componentGetRoutingInfo, static_cast<Vst::RoutingInfo*>(nullptr),
                                  static_cast<Vst::RoutingInfo*>(nullptr));
     },
     kNotImplemented},
    {"set_state_stream", [](Objects& o) { return o.plugin.comp->setState(nullptr); }, kResultFalse},
    {"get_state_stream", [](Objects& o) { return o.plugin.comp->getState(nullptr); }, kResultFalse},
    {"bus_arrangements_both_arrays",
     [](Objects& o) { return o.plugin.proc->setBusArrangements(nullptr, 1, nullptr, 1); }, kInvalidArgument},
    {"bus_arrangements_output_array",
     [](Objects& o) {
         // The counts ask for one input and one output bus and the input array is good, which
         // leaves the output array as the only thing missing. The case before lacks both.
         Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
         return o.plugin.proc->setBusArrangements(&mono, 1, nullptr, 1);
     },
     kInvalidArgument},
    {"get_bus_arrangement",
     [](Objects& o) {
         return callSlot<tresult>(o.plugin.proc, slot::processorGetBusArrangement, Vst::BusDirection(Vst::kOutput),
                                  int32(0), static_cast<Vst::SpeakerArrangement*>(nullptr));
     },
     kInvalidArgument},
    {"setup_processing",
     [](Objects& o) {
         return callSlot<tresult>(o.plugin.proc, slot::processorSetupProcessing, static_cast<Vst::ProcessSetup*>(nullptr));
     },
     kInvalidArgument},
    {"process_data",
     [](Objects& o) {
         // A missing ProcessData is an error, while the nulls inside one in the cases below are
         // accepted with kResultOk.
         return callSlot<tresult>(o.plugin.proc, slot::processorProcess, static_cast<Vst::ProcessData*>(nullptr));
     },
     kInvalidArgument},
    // Null pointers inside an otherwise good ProcessData: the call is made,
    // with silence where a channel is missing.
    {"process_inputs_array",
     [](Objects& o) {
         // Starts as the failing value, so the expectation below holds only if processWith has set
         // it.
         bool silent = false;
         // The first of three depths on the way to a channel: the array of buses, then a bus's
         // array of channels, then the channel itself. Only the pointer is removed, and the bus
         // count in the data stays as it was.
         tresult r = processWith(o, [](Vst::ProcessData& d) { d.inputs = nullptr; }, &silent);
         EXPECT_TRUE(silent);
         return r;
     },
     kResultOk},
    {"process_input_channel_array",
     [](Objects& o) {
         bool silent = false;
         tresult r = processWith(o, [](Vst::ProcessData& d) { d.inputs[0].channelBuffers32 = nullptr; }, &silent);
         EXPECT_TRUE(silent);
         return r;
     },
     kResultOk},
    {"process_input_channel",
     [](Objects& o) {
         bool silent = false;
         // The deepest of the three: the bus and its channel array are there, and only the one
         // entry is null.
         tresult r = processWith(o, [](Vst::ProcessData& d) { d.inputs[0].channelBuffers32[0] = nullptr; }, &silent);
         EXPECT_TRUE(silent);
         return r;
     },
     kResultOk},
    {"process_outputs_array", [](Objects& o) { return processWith(o, [](Vst::ProcessData& d) { d.outputs = nullptr; }); },
     kResultOk},
    {"process_output_channel_array",
     [](Objects& o) { return processWith(o, [](Vst::ProcessData& d) { d.outputs[0].channelBuffers32 = nullptr; }); },
     kResultOk},
    {"process_output_channel",
     [](Objects& o) { return processWith(o, [](Vst::ProcessData& d) { d.outputs[0].channelBuffers32[0] = nullptr; }); },
     kResultOk},
    {"process_null_queue",
     [](Objects& o) {
         // Captured by reference and alive until processWith returns, so the pointer stored in the
         // block stays valid for the whole process call.
         ParamChanges changes{nullptr, nullptr};
         return processWith(o, [&](Vst::ProcessData& d) { d.inputParameterChanges = &changes; });
     },
     kResultOk},

    // Controller and its MIDI mapping.
    {"controller_query_obj", [](Objects& o) { return o.ctl->queryInterface(Vst::IEditController_iid, nullptr); },
     kInvalidArgument},
    {"midi_mapping_query_obj", [](Objects& o) { return o.midi->queryInterface(FUnknown_iid, nullptr); },
     kInvalidArgument},
    {"parameter_info",
     [](Objects& o) {
         return callSlot<tresult>(o.ctl, slot::controllerGetParameterInfo, int32(0),
                                  static_cast<Vst::ParameterInfo*>(nullptr));
     },
     kInvalidArgument},
    {"parameter_info_bad_index",
     [](Objects& o) {
         // Index 2 is one past the last of the two parameters. The result is kResultFalse and not
         // kInvalidArgument, so the index decides before the null pointer does. The unknown ID
         // further down behaves the same way.
         return callSlot<tresult>(o.ctl, slot::controllerGetParameterInfo, int32(2),
                                  static_cast<Vst::ParameterInfo*>(nullptr));
     },
     kResultFalse},
    {"string_by_value", [](Objects& o) { return o.ctl->getParamStringByValue(gainId, 0.5, nullptr); },
     kInvalidArgument},
    {"string_by_value_unknown_id", [](Objects& o) { return o.ctl->getParamStringByValue(0x12345678u, 0.5, nullptr); },
     kResultFalse},
    {"value_by_string_text",
     [](Objects& o) {
         // Lies outside the normalised range of 0 to 1, so it cannot be mistaken for a converted
         // value.
         Vst::ParamValue v = -7.0;
         tresult r = o.ctl->getParamValueByString(biasId, nullptr, v);
         EXPECT_EQ(v, -7.0);
         return r;
     },
     kInvalidArgument},
    {"value_by_string_out",
     [](Objects& o) {
         // A non-const array, because the method takes a plain TChar pointer. The text is a number
         // within the bias range, so only the out pointer is at fault.
         Vst::TChar text[] = u"1.5";
         return callSlot<tresult>(o.ctl, slot::controllerGetParamValueByString, Vst::ParamID(biasId), text,
                                  static_cast<Vst::ParamValue*>(nullptr));
     },
     kInvalidArgument},
    {"set_component_state_stream", [](Objects& o) { return o.ctl->setComponentState(nullptr); }, kResultFalse},
    {"controller_set_state_stream", [](Objects& o) { return o.ctl->setState(nullptr); }, kNotImplemented},
    {"controller_get_state_stream", [](Objects& o) { return o.ctl->getState(nullptr); }, kNotImplemented},
    {"create_view_name",
     [](Objects& o) { return o.ctl->createView(nullptr) == nullptr ? kResultFalse : kResultOk; }, kResultFalse},
    {"midi_assignment_out",
     [](Objects& o) {
         // The casts matter here: bus, channel and controller number have different widths, and
         // callSlot builds the function type from them.
         return callSlot<tresult>(o.midi, slot::midiGetAssignment, int32(0), int16(0), Vst::CtrlNumber(7),
                                  static_cast<Vst::ParamID*>(nullptr));
     },
     kInvalidArgument},

    // The exported text reader: a null text reads as 0, a null out pointer is left alone.
    {"tchar_to_d_text",
     [](Objects&) {
         // The function is looked up by its exported name and returns nothing. The expectations do
         // the checking, and the kResultOk at the end only satisfies the table.
         auto read = sharedModule().symbol<void (*)(const Vst::TChar*, double*)>("TCharToD");
         // Starts away from 0, so the 0.0 below shows that a null text still writes a result.
         double v = 3.0;
         read(nullptr, &v);
         EXPECT_EQ(v, 0.0);
         read(u"2.5", nullptr);
         return kResultOk;
     },
     kResultOk},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case. Without it a failure would print the struct as raw bytes.
void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

class NullPointer : public ::testing::TestWithParam<Case> {};

TEST_P(NullPointer, FailsAndChangesNothing)
{
    const Case& k = GetParam();
    Objects o;
    ASSERT_TRUE(o.ok());
    // Taken only after ok() has passed, because the snapshot calls through the controller pointer
    // without checking it.
    Snapshot before(o);
    EXPECT_EQ(k.call(o), k.expected);
    EXPECT_TRUE(Snapshot(o) == before);
    // Still a working component afterwards.
    bool silent = true;
    // The same process call with nothing taken away: it has to succeed and give output that is not
    // all zeros.
    EXPECT_EQ(processWith(o, [](Vst::ProcessData&) {}, &silent), kResultOk);
    EXPECT_FALSE(silent);
}

// The generator names each test after its case, for example
// Hosts/NullPointer.FailsAndChangesNothing/factory_info, so that a single case can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Hosts, NullPointer, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
