// Modules that load but are not what ostrilo-render can use, one per
// FAKE_VARIANT, for the tests of its error messages:
//   1 exports no GetPluginFactory
//   2 refuses to start: ModuleEntry returns false
//   3 has a factory whose only class is a controller
//   4 has an audio effect that refuses one mono input and one mono output
//   5 has only an instrument (an audio module class that is not an Fx)
//   6 works, passing audio through, and writes every call that shapes
//     processing to stderr ("fake: ..."), for the tests of how the renderer
//     drives a plug-in
#include <cstdio>
#include <cstring>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

using namespace Steinberg;

// C linkage keeps the plain name that a host looks up in the library, and the visibility attribute
// exports it even when the build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// FAKE_VARIANT comes from the build, one module for each value. For variant 1 these two functions
// are the whole module, since everything below is compiled out.
FAKE_EXPORT bool ModuleEntry(void*) { return FAKE_VARIANT != 2; }
FAKE_EXPORT bool ModuleExit() { return true; }

#if FAKE_VARIANT != 1

namespace {

// All variants use this one ID: the factory announces it in its class info and createInstance
// accepts no other.
const TUID kFakeCID = INLINE_UID(0x0F0F0F0F, 0x12345678, 0x9ABCDEF0, 0x0F0F0F0F);

// The size is taken from the type TUID, 16 bytes. As parameters a and b are plain pointers, so
// sizeof(a) would compare only the size of a pointer.
bool same(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// A component that answers every call and accepts nothing but stereo.
class FakeComponent : public Vst::IComponent, public Vst::IAudioProcessor {
public:
    virtual ~FakeComponent() = default; // the last release deletes what it is
    // Each interface has its own base subobject, so the casts choose the right address for the
    // caller. Both bases contain an FUnknown; the request for it is answered through IComponent,
    // which gives one object one identity. A success adds a reference that the caller must
    // release.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown_iid) || same(iid, IPluginBase_iid) || same(iid, Vst::IComponent_iid)) {
            *obj = static_cast<Vst::IComponent*>(this);
        } else if (same(iid, Vst::IAudioProcessor_iid)) {
            *obj = static_cast<Vst::IAudioProcessor*>(this);
        } else {
            *obj = nullptr;
            // An unknown interface leaves a null pointer and no added reference.
            return kNoInterface;
        }
        ++refs_;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself.
        uint32 r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API getControllerClassId(TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kNotImplemented; }
    // One audio bus in each direction and no event buses, the same for RecordingEffect, which
    // inherits this.
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection) override { return type == Vst::kAudio ? 1 : 0; }
    // No bus details are given, so a caller learns the channel layout from the arrangement calls
    // below.
    tresult PLUGIN_API getBusInfo(Vst::MediaType, Vst::BusDirection, int32, Vst::BusInfo&) override { return kResultFalse; }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kResultFalse; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultFalse; }
    // Succeeds for exactly one stereo input and one stereo output. A request for mono is answered
    // with kResultFalse, which is how variant 4 gets its refusal.
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* in, int32 numIns, Vst::SpeakerArrangement* out,
                                          int32 numOuts) override
    {
        // The counts are tested first, so in[0] and out[0] are not read when there is no bus.
        bool stereo = numIns == 1 && numOuts == 1 && in[0] == Vst::SpeakerArr::kStereo &&
                      out[0] == Vst::SpeakerArr::kStereo;
        return stereo ? kResultOk : kResultFalse;
    }
    // Reports stereo for whichever bus is asked for, in line with the only arrangement accepted
    // above.
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection, int32, Vst::SpeakerArrangement& arr) override
    {
        arr = Vst::SpeakerArr::kStereo;
        return kResultOk;
    }
    // Only 32-bit samples are accepted. RecordingEffect relies on this too, as its process reads
    // the 32-bit buffers without looking at the sample size.
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return size == Vst::kSample32 ? kResultOk : kNotImplemented; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    // Claims success without touching the output buffers.
    tresult PLUGIN_API process(Vst::ProcessData&) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

private:
    // Starts at 1: that reference belongs to whoever called createInstance, and its release
    // destroys the object unless others were added.
    uint32 refs_ = 1;
};

#if FAKE_VARIANT == 6
// Component and controller in one object, with two linear parameters; the
// rest of the component as above.
class RecordingEffect : public FakeComponent, public Vst::IEditController {
public:
    // Only the controller interface is new here; all other requests go to the base class. The
    // reference is added by hand because this path bypasses the code that counts there.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (!same(iid, Vst::IEditController_iid))
            return FakeComponent::queryInterface(iid, obj);
        *obj = static_cast<Vst::IEditController*>(this);
        addRef();
        return kResultOk;
    }
    // IEditController brings a second set of these virtual functions, which the overrides in
    // FakeComponent do not reach. Without the forwarders up to getState the class would stay
    // abstract; with them a call through either interface ends in the same code and the same
    // reference count.
    uint32 PLUGIN_API addRef() override { return FakeComponent::addRef(); }
    uint32 PLUGIN_API release() override { return FakeComponent::release(); }
    tresult PLUGIN_API initialize(FUnknown* context) override { return FakeComponent::initialize(context); }
    tresult PLUGIN_API terminate() override { return FakeComponent::terminate(); }
    tresult PLUGIN_API setState(IBStream* state) override { return FakeComponent::setState(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return FakeComponent::getState(state); }
    // IComponent
    tresult PLUGIN_API setActive(TBool state) override
    {
        std::fprintf(stderr, "fake: setActive %d\n", state ? 1 : 0);
        return kResultOk;
    }
    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* in, int32 numIns, Vst::SpeakerArrangement* out,
                                          int32 numOuts) override
    {
        // The opposite of the base class: one mono input and one mono output are accepted, and
        // stereo is refused.
        bool mono = numIns == 1 && numOuts == 1 && in[0] == Vst::SpeakerArr::kMono && out[0] == Vst::SpeakerArr::kMono;
        return mono ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection, int32, Vst::SpeakerArrangement& arr) override
    {
        arr = Vst::SpeakerArr::kMono;
        return kResultOk;
    }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        // Only the maximum block size is written, the limit to compare with the n of the process
        // lines that follow.
        std::fprintf(stderr, "fake: setupProcessing max=%d\n", setup.maxSamplesPerBlock);
        return kResultOk;
    }
    tresult PLUGIN_API setProcessing(TBool state) override
    {
        std::fprintf(stderr, "fake: setProcessing %d\n", state ? 1 : 0);
        return kResultOk;
    }
    // "fake: process n=N" and, for each queue, " ID:OFFSET=VALUE,..."
    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        // The line is put together piece by piece and ended after the loops. A block of 512 with
        // two points for parameter 1 reads "fake: process n=512 1:0=0.500000,256=0.750000". The
        // values are printed as they arrive, normalized, not as plain Gain or Bias.
        std::fprintf(stderr, "fake: process n=%d", data.numSamples);
        // A block without parameter changes may carry a null pointer here; its line then ends
        // after the sample count.
        if (Vst::IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 q = 0; q < changes->getParameterCount(); ++q) {
                Vst::IParamValueQueue* queue = changes->getParameterData(q);
                if (!queue)
                    continue;
                std::fprintf(stderr, " %u:", queue->getParameterId());
                for (int32 k = 0; k < queue->getPointCount(); ++k) {
                    // The result of getPoint is not checked. If it fills in nothing, the line
                    // shows the starting values, -1=-1.000000, which no valid point has.
                    int32 offset = -1;
                    Vst::ParamValue value = -1;
                    queue->getPoint(k, offset, value);
                    std::fprintf(stderr, "%s%d=%.6f", k ? "," : "", offset, value);
                }
            }
        }
        std::fputc('\n', stderr);
        // A call with no samples or no buses copies nothing, though its line has been written. One
        // channel is enough, as only mono is accepted.
        if (data.numSamples > 0 && data.numInputs > 0 && data.numOutputs > 0)
            std::memcpy(data.outputs[0].channelBuffers32[0], data.inputs[0].channelBuffers32[0],
                        sizeof(float) * static_cast<size_t>(data.numSamples));
        return kResultOk;
    }
    // IEditController: Gain (ID 1) 0.1 to 10 and Bias (ID 2) -2.5 to 2.5, both linear.
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    // Must agree with the index limit in getParameterInfo.
    int32 PLUGIN_API getParameterCount() override { return 2; }
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override
    {
        if (index < 0 || index > 1)
            return kInvalidArgument;
        // Clearing everything also sets a step count of 0, which means a continuous parameter, and
        // supplies the zero that ends the title, since the loop below copies only the letters.
        std::memset(&info, 0, sizeof info);
        // IDs are the index plus one. The ID has to be set before the default value below, which
        // is converted through it.
        info.id = static_cast<Vst::ParamID>(index + 1);
        const char* title = index == 0 ? "Gain" : "Bias";
        // Titles are 16-bit characters, so each letter is widened separately; this suits ASCII
        // only.
        for (int i = 0; title[i]; ++i)
            info.title[i] = static_cast<Vst::TChar>(title[i]);
        // The default must be normalized: Gain 1.0 becomes 0.9 / 9.9, about 0.0909, and Bias 0.0
        // becomes 2.5 / 5, which is 0.5.
        info.defaultNormalizedValue = plainParamToNormalized(info.id, index == 0 ? 1.0 : 0.0);
        info.flags = Vst::ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID, Vst::ParamValue, Vst::String128) override { return kResultFalse; }
    tresult PLUGIN_API getParamValueByString(Vst::ParamID, Vst::TChar*, Vst::ParamValue&) override { return kResultFalse; }
    // Gain maps 0 to 0.1, 0.5 to 5.05 and 1 to 10. Any ID other than 1 is treated as Bias.
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue v) override
    {
        return id == 1 ? 0.1 + 9.9 * v : -2.5 + 5.0 * v;
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue v) override
    {
        // The exact inverse of normalizedParamToPlain, so the two must change together. Nothing is
        // clamped: a plain value outside the range gives a result outside 0 to 1.
        return id == 1 ? (v - 0.1) / 9.9 : (v + 2.5) / 5.0;
    }
    // The controller stores no values: reading gives 0 whatever was set, and setting is accepted
    // and dropped. Changes show up only through the queues that process prints.
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID) override { return 0; }
    tresult PLUGIN_API setParamNormalized(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }
};
#endif

// Serves one class from a static object. Its reference counting is therefore only a formality:
// addRef and release return 1 and nothing is ever deleted.
class FakeFactory : public IPluginFactory {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // IPluginFactory2 is not offered here, so a caller that asks for it has to make do with
        // the plain PClassInfo.
        if (same(iid, FUnknown_iid) || same(iid, IPluginFactory_iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo("Fake vendor", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    // The variants differ in category and name. Variant 3 is given a controller category, so no
    // audio effect is found in it; variant 5 has the same category as the effects and is told
    // apart only by FakeFactory2.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
#if FAKE_VARIANT == 3
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, "Component Controller Class", "Fake controller");
#elif FAKE_VARIANT == 5
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake synth");
#elif FAKE_VARIANT == 6
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake recording effect");
#else
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake stereo effect");
#endif
        return kResultOk;
    }
    // The requested interface is ignored and an IComponent pointer is returned in every case, so a
    // caller should ask for that one and reach the others by queryInterface. The new object's
    // first reference passes to the caller.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString, void** obj) override
    {
        *obj = nullptr;
        // The class ID arrives typed as a string but is 16 raw bytes, possibly with zeros among
        // them, so it is compared as memory.
        if (!same(reinterpret_cast<const char*>(cid), kFakeCID))
            return kNoInterface;
#if FAKE_VARIANT == 6
        *obj = static_cast<Vst::IComponent*>(new RecordingEffect);
#else
        *obj = static_cast<Vst::IComponent*>(new FakeComponent);
#endif
        return kResultOk;
    }
};

#if FAKE_VARIANT == 5
// The extended description says what kind of audio module it is.
class FakeFactory2 : public IPluginFactory2 {
public:
    // Offers the same object as either version of the factory interface, without counting
    // references, as FakeFactory does.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown_iid) || same(iid, IPluginFactory_iid) || same(iid, IPluginFactory2_iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return base.getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override { return base.getClassInfo(index, info); }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        return base.createInstance(cid, iid, obj);
    }
    // The category is the one an effect has; the subcategories "Instrument|Synth" are what mark it
    // as an instrument. A host that reads only getClassInfo cannot see the difference.
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo2(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake synth", 0,
                            "Instrument|Synth", "", "1.0.0", "VST 3.7");
        return kResultOk;
    }

private:
    // Answers the calls of the older interface, so the class ID and the creation of objects stay
    // in one place.
    FakeFactory base;
};
FakeFactory2 factory;
#else
FakeFactory factory;
#endif

} // namespace

// Returns the static factory without adding a reference; a host may release it any number of
// times.
FAKE_EXPORT IPluginFactory* GetPluginFactory() { return &factory; }

#endif
