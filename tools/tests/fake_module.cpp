// Modules that load but are not what ostrilo-render can use, one per
// FAKE_VARIANT, for the tests of its error messages:
//   1 exports no GetPluginFactory
//   2 refuses to start: ModuleEntry returns false
//   3 has a factory whose only class is a controller
//   4 has an audio effect that refuses one mono input and one mono output
//   5 has only an instrument (an audio module class that is not an Fx)
#include <cstring>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

using namespace Steinberg;

// C linkage keeps the plain symbol names that a loader looks up, and default visibility exports
// them even when the build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// FAKE_VARIANT has to come from the build. Variant 2 still exports its factory, so the false
// returned here is what sets it apart.
FAKE_EXPORT bool ModuleEntry(void*) { return FAKE_VARIANT != 2; }
FAKE_EXPORT bool ModuleExit() { return true; }

#if FAKE_VARIANT != 1

namespace {

// One ID serves every variant: the factories announce it in their class descriptions and
// createInstance accepts no other.
const TUID kFakeCID = INLINE_UID(0x0F0F0F0F, 0x12345678, 0x9ABCDEF0, 0x0F0F0F0F);

// The parameters decay to pointers, so the size is taken from the type TUID and covers all 16
// bytes.
bool same(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// A component that answers every call and accepts nothing but stereo.
class FakeComponent : public Vst::IComponent, public Vst::IAudioProcessor {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // Both bases derive from FUnknown, so a direct cast to it would be ambiguous. Going
        // through IComponent also gives the same FUnknown pointer on every query, which is how
        // callers compare object identity.
        if (same(iid, FUnknown_iid) || same(iid, IPluginBase_iid) || same(iid, Vst::IComponent_iid)) {
            *obj = static_cast<Vst::IComponent*>(this);
        } else if (same(iid, Vst::IAudioProcessor_iid)) {
            *obj = static_cast<Vst::IAudioProcessor*>(this);
        } else {
            *obj = nullptr;
            // Leaves before the increment: a failed query hands out no reference.
            return kNoInterface;
        }
        // The pointer handed out counts as a reference of its own, which the caller gives back
        // through release.
        ++refs_;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because refs_ is gone after the delete. For example,
        // creation gives 1, a queryInterface makes it 2, and two releases return 1 and then 0, the
        // last one deleting the object.
        uint32 r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    // Names no controller class; the ID buffer is left as it was.
    tresult PLUGIN_API getControllerClassId(TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kNotImplemented; }
    // One audio bus for input and one for output, since the direction is ignored, and no event
    // buses.
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection) override { return type == Vst::kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo(Vst::MediaType, Vst::BusDirection, int32, Vst::BusInfo&) override { return kResultFalse; }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kResultFalse; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultFalse; }
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* in, int32 numIns, Vst::SpeakerArrangement* out,
                                          int32 numOuts) override
    {
        // The counts are tested first, so in[0] and out[0] are read only when there is exactly one
        // of each. One mono input and one mono output pass the counts, fail on in[0] and get
        // kResultFalse, which is the refusal variant 4 is for.
        bool stereo = numIns == 1 && numOuts == 1 && in[0] == Vst::SpeakerArr::kStereo &&
                      out[0] == Vst::SpeakerArr::kStereo;
        return stereo ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection, int32, Vst::SpeakerArrangement& arr) override
    {
        // Stereo is reported for any bus, so a refused setBusArrangements changes nothing that can
        // be read back here.
        arr = Vst::SpeakerArr::kStereo;
        return kResultOk;
    }
    // Only 32-bit samples are accepted.
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return size == Vst::kSample32 ? kResultOk : kNotImplemented; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    // Succeeds without reading or writing any buffer.
    tresult PLUGIN_API process(Vst::ProcessData&) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

private:
    // Starts at 1: createInstance passes this first reference to its caller.
    uint32 refs_ = 1;
};

class FakeFactory : public IPluginFactory {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown_iid) || same(iid, IPluginFactory_iid)) {
            *obj = this;
            // No count is taken, because addRef and release on this object do nothing.
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory has static storage and is never deleted, so a constant nonzero count is enough.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo("Fake vendor", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        // Index 0 is the single class that countClasses promises.
        if (index != 0)
            return kInvalidArgument;
#if FAKE_VARIANT == 3
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, "Component Controller Class", "Fake controller");
#elif FAKE_VARIANT == 5
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake synth");
#else
        *info = PClassInfo(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake stereo effect");
#endif
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString, void** obj) override
    {
        *obj = nullptr;
        // The class ID arrives as 16 raw bytes behind a char pointer, not as text, so it is
        // compared by size; a string comparison would stop at a zero byte.
        if (!same(reinterpret_cast<const char*>(cid), kFakeCID))
            return kNoInterface;
        *obj = static_cast<Vst::IComponent*>(new FakeComponent);
        return kResultOk;
    }
};

#if FAKE_VARIANT == 5
// The extended description says what kind of audio module it is.
class FakeFactory2 : public IPluginFactory2 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // Differs from FakeFactory in also answering IPluginFactory2, through which a host reaches
        // getClassInfo2.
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
    // The basic description has no subcategories; by itself it only says that this is an audio
    // module class.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override { return base.getClassInfo(index, info); }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        return base.createInstance(cid, iid, obj);
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        // Same index rule as the basic description. The subcategories "Instrument|Synth" contain
        // no "Fx", which is what makes this class an instrument and not an effect.
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo2(kFakeCID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake synth", 0,
                            "Instrument|Synth", "", "1.0.0", "VST 3.7");
        return kResultOk;
    }

private:
    // A member and not a base class: the calls are forwarded to it, while its queryInterface,
    // which does not know IPluginFactory2, is never used.
    FakeFactory base;
};
FakeFactory2 factory;
#else
FakeFactory factory;
#endif

} // namespace

// Each call returns the same static object. Variant 1 compiles none of this, so the symbol is
// absent from its module.
FAKE_EXPORT IPluginFactory* GetPluginFactory() { return &factory; }

#endif
