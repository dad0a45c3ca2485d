// The component object: interfaces, reference counting, initialisation,
// buses, arrangements and activation.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/plugin.h"
#include "vst3/ref_count.h"
#include "vst3/vst3_records.h"

using namespace vst3;

// Where in the record the interface that iid names lies; false for one the
// component does not offer. Creation and queryInterface answer alike.
static bool pluginInterfaceOffset(const void* iid, size_t* offset)
{
    // FUnknown and IPluginBase are answered with the IComponent pointer, whose table begins with
    // their methods. A query for FUnknown therefore gives the same address whichever of the three
    // interfaces it is asked through, which is how a host tells whether two pointers belong to one
    // object.
    if (uidEqual(iid, FUnknown_iid) || uidEqual(iid, IPluginBase_iid) || uidEqual(iid, IComponent_iid))
        *offset = offsetof(Plugin, vtblIComponent);
    else if (uidEqual(iid, IAudioProcessor_iid))
        *offset = offsetof(Plugin, vtblIAudioProcessor);
    else if (uidEqual(iid, IProcessContextRequirements_iid))
        *offset = offsetof(Plugin, vtblIProcessContextRequirements);
    else
        return false;
    return true;
}

// The pointer handed out is the address of the matching table field inside the record, not a
// separate object. For an unknown iid *obj becomes null and the count stays as it was; only a
// successful query takes a reference, which the caller must release.
static tresult pluginQueryInterface(Plugin* p, const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    size_t offset;
    if (!pluginInterfaceOffset(iid, &offset)) {
        *obj = nullptr;
        return kNoInterface;
    }
    *obj = reinterpret_cast<char*>(p) + offset;
    refCountAdd(&p->refCount);
    return kResultOk;
}

static uint32 pluginAddRef(Plugin* p) { return static_cast<uint32>(refCountAdd(&p->refCount)); }

static uint32 pluginRelease(Plugin* p)
{
    // Only the returned n may be used after the drop: once this reference is gone, another
    // thread's release can free the record, so reading p->refCount again could touch freed memory.
    // Created with 1 and queried once, the count is 2; the first release returns 1, the second
    // frees.
    int32_t n = refCountDrop(&p->refCount);
    if (n == 0) {
        // The record comes from malloc and no destructor runs, so a field that owns a resource
        // would need its own clean-up here.
        free(p);
        return 0;
    }
    return static_cast<uint32>(n);
}

static tresult pluginIComponentQueryInterface(void* self, const TUID iid, void** obj)
{
    return pluginQueryInterface(pluginFromIComponent(self), iid, obj);
}
static uint32 pluginIComponentAddRef(void* self) { return pluginAddRef(pluginFromIComponent(self)); }
static uint32 pluginIComponentRelease(void* self) { return pluginRelease(pluginFromIComponent(self)); }

// Here self is the address of the second table field, not the record's start. Each interface thus
// needs its own three entry functions to step back by the right offset before the shared code
// runs.
static tresult pluginIAudioProcessorQueryInterface(void* self, const TUID iid, void** obj)
{
    return pluginQueryInterface(pluginFromIAudioProcessor(self), iid, obj);
}
static uint32 pluginIAudioProcessorAddRef(void* self) { return pluginAddRef(pluginFromIAudioProcessor(self)); }
static uint32 pluginIAudioProcessorRelease(void* self) { return pluginRelease(pluginFromIAudioProcessor(self)); }

static tresult pluginIProcessContextRequirementsQueryInterface(void* self, const TUID iid, void** obj)
{
    return pluginQueryInterface(pluginFromIProcessContextRequirements(self), iid, obj);
}
static uint32 pluginIProcessContextRequirementsAddRef(void* self)
{
    return pluginAddRef(pluginFromIProcessContextRequirements(self));
}
static uint32 pluginIProcessContextRequirementsRelease(void* self)
{
    return pluginRelease(pluginFromIProcessContextRequirements(self));
}

// Defaults into params, paramsSync and the engine; buses off; lock free.
static void pluginSetDefaults(Plugin* p)
{
    // The engine's defaults come first and are read back into params, then copied to paramsSync.
    // With all three equal and synced at 1, the first processParams finds no hand-over pending.
    core_init(&p->core, 1);
    for (size_t k = 0; k < parameterCount; ++k)
        p->params[k] = core_value(&p->core, k);
    memcpy(p->paramsSync, p->params, sizeof p->params);
    // The lock is overwritten, not taken, so this must not run while a process or state call is
    // using the record.
    __atomic_store_n(&p->syncLock, 0, __ATOMIC_SEQ_CST);
    setSynced(p, 1);
    p->loaded = 0;
    p->active = 0;
    p->inputActive = 0;
    p->outputActive = 0;
}

// A non-null context marks the component as initialised, so a second call is refused before it can
// reset anything. A successful call puts the defaults back, dropping values and bus activations
// set earlier; sampleRate is kept.
static tresult pluginInitialize(void* self, FUnknown* context)
{
    Plugin* p = pluginFromIComponent(self);
    if (p->context)
        return kResultFalse;
    p->context = context;
    pluginSetDefaults(p);
    return kResultOk;
}

// Clearing the context lets initialize run again. The record and its values stay until the last
// release.
static tresult pluginTerminate(void* self)
{
    Plugin* p = pluginFromIComponent(self);
    p->context = nullptr;
    return kResultOk;
}

static tresult pluginGetControllerClassId(void*, TUID classId)
{
    if (!classId)
        return kResultFalse;
    memcpy(classId, dataControllerCID.bytes, 16);
    return kResultOk;
}

static tresult pluginSetIoMode(void*, IoMode) { return kNotImplemented; }

static bool isMainAudioBus(MediaType type, BusDirection dir, int32 index)
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// This must agree with isMainAudioBus: one audio bus in each direction makes 0 the only valid
// index, and event buses count as 0.
static int32 pluginGetBusCount(void*, MediaType type, BusDirection dir)
{
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

static tresult pluginGetBusInfo(void*, MediaType type, BusDirection dir, int32 index, BusInfo* bus)
{
    if (!bus || !isMainAudioBus(type, dir, index))
        return kInvalidArgument;
    *bus = dir == kInput ? busInfoAudioInput : busInfoAudioOutput;
    return kResultOk;
}

static tresult pluginGetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

// Only the flag is stored. It takes effect at the next setActive with a true state, where active
// is worked out, so switching a bus in between does not change what process does.
static tresult pluginActivateBus(void* self, MediaType type, BusDirection dir, int32 index, TBool state)
{
    Plugin* p = pluginFromIComponent(self);
    if (!isMainAudioBus(type, dir, index))
        return kInvalidArgument;
    if (dir == kInput)
        p->inputActive = state;
    else
        p->outputActive = state;
    return kResultOk;
}

static tresult pluginSetActive(void* self, TBool state)
{
    Plugin* p = pluginFromIComponent(self);
    if (!state)
        return kResultOk;
    // Both buses must be on for the engine to run. With the output alone switched on, active is 0
    // and process fills the outputs with silence.
    p->active = p->inputActive && p->outputActive;
    // Processing is off: the engine is reset here, at the stored rate (which
    // setupProcessing has checked).
    core_set_sample_rate(&p->core, p->sampleRate);
    core_start(&p->core);
    core_settle(&p->core);
    return kResultOk;
}

// Mono in and mono out is the only arrangement accepted, and nothing is stored because it never
// varies. Stereo to stereo, or no input with one output, gives kResultFalse; negative counts, or
// null arrays with counts of 1 and 1, give kInvalidArgument.
static tresult pluginSetBusArrangements(void*, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts)
{
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    if (numIns == 1 && numOuts == 1) {
        if (!inputs || !outputs)
            return kInvalidArgument;
        if (inputs[0] == kSpeakerM && outputs[0] == kSpeakerM)
            return kResultOk;
    }
    return kResultFalse;
}

static tresult pluginGetBusArrangement(void*, BusDirection dir, int32 index, SpeakerArrangement* arr)
{
    if (!arr || (dir != kInput && dir != kOutput) || index != 0)
        return kInvalidArgument;
    *arr = kSpeakerM;
    return kResultOk;
}

static tresult pluginCanProcessSampleSize(void*, int32 size) { return size == kSample32 ? kResultOk : kNotImplemented; }

static uint32 pluginGetLatencySamples(void*) { return 0; }

// The rate is only stored here; the engine receives it in setActive, so a new rate is not heard
// until the next activation. A refused set-up changes nothing.
static tresult pluginSetupProcessing(void* self, ProcessSetup* setup)
{
    Plugin* p = pluginFromIAudioProcessor(self);
    if (!setup)
        return kInvalidArgument;
    // Only 32-bit samples are processed (canProcessSampleSize): a set-up for
    // any other size is refused whole.
    if (setup->symbolicSampleSize != kSample32)
        return kResultFalse;
    // A rate the engine does not run at would turn every later output into
    // NaN: refuse it and keep the previous one.
    double rate = setup->sampleRate;
    // The check is made on the host's double, before it is narrowed to float. Usual rates such as
    // 44100 and 96000 are whole numbers that a float holds exactly.
    if (!core_rate_accepted(rate))
        return kInvalidArgument;
    p->sampleRate = static_cast<float>(rate);
    return kResultOk;
}

static tresult pluginSetProcessing(void*, TBool) { return kNotImplemented; }

static uint32 pluginGetTailSamples(void*) { return 0; }

// No flags are requested, as process reads nothing from the host's process context.
static uint32 pluginGetProcessContextRequirements(void*) { return 0; }

// Every component shares these constant tables. A function placed in one must recover the record
// with that table's own pluginFrom helper: pluginSetState uses the IComponent one, pluginProcess
// the IAudioProcessor one.
static const IComponentVtbl pluginVtblIComponent = {
    .queryInterface = pluginIComponentQueryInterface,
    .addRef = pluginIComponentAddRef,
    .release = pluginIComponentRelease,
    .initialize = pluginInitialize,
    .terminate = pluginTerminate,
    .getControllerClassId = pluginGetControllerClassId,
    .setIoMode = pluginSetIoMode,
    .getBusCount = pluginGetBusCount,
    .getBusInfo = pluginGetBusInfo,
    .getRoutingInfo = pluginGetRoutingInfo,
    .activateBus = pluginActivateBus,
    .setActive = pluginSetActive,
    .setState = pluginSetState,
    .getState = pluginGetState,
};

static const IAudioProcessorVtbl pluginVtblIAudioProcessor = {
    .queryInterface = pluginIAudioProcessorQueryInterface,
    .addRef = pluginIAudioProcessorAddRef,
    .release = pluginIAudioProcessorRelease,
    .setBusArrangements = pluginSetBusArrangements,
    .getBusArrangement = pluginGetBusArrangement,
    .canProcessSampleSize = pluginCanProcessSampleSize,
    .getLatencySamples = pluginGetLatencySamples,
    .setupProcessing = pluginSetupProcessing,
    .setProcessing = pluginSetProcessing,
    .process = pluginProcess,
    .getTailSamples = pluginGetTailSamples,
};

static const IProcessContextRequirementsVtbl pluginVtblIProcessContextRequirements = {
    .queryInterface = pluginIProcessContextRequirementsQueryInterface,
    .addRef = pluginIProcessContextRequirementsAddRef,
    .release = pluginIProcessContextRequirementsRelease,
    .getProcessContextRequirements = pluginGetProcessContextRequirements,
};

tresult pluginCreate(const void* iid, void** obj)
{
    // The iid is checked before memory is taken, so a refusal leaves nothing to free. *obj is
    // written only on success.
    size_t offset;
    if (!pluginInterfaceOffset(iid, &offset))
        return kNoInterface;
    Plugin* p = static_cast<Plugin*>(malloc(sizeof(Plugin)));
    if (!p)
        return kOutOfMemory;
    // Cleared and given the defaults at once, so that a host that skips
    // initialize or setupProcessing meets a silent, finite component.
    memset(p, 0, sizeof *p);
    p->vtblIComponent = &pluginVtblIComponent;
    p->vtblIAudioProcessor = &pluginVtblIAudioProcessor;
    p->vtblIProcessContextRequirements = &pluginVtblIProcessContextRequirements;
    // This first reference belongs to the pointer returned below, so no further one is added for
    // it.
    p->refCount = 1;
    p->context = nullptr;
    p->sampleRate = 44100.0f;
    pluginSetDefaults(p);
    *obj = reinterpret_cast<char*>(p) + offset;
    return kResultOk;
}
