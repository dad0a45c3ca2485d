// The controller object: interfaces, reference counting, the component
// handler, parameter access and the component's state.
#include <stdlib.h>
#include <string.h>

#include "vst3/controller.h"
#include "vst3/ref_count.h"
#include "vst3/state_read.h"
#include "vst3/vst3_records.h"

using namespace vst3;

// The IDs that give the record's IEditController pointer, its start.
static bool isEditControllerIid(const void* iid)
{
    return uidEqual(iid, FUnknown_iid) || uidEqual(iid, IPluginBase_iid) || uidEqual(iid, IEditController_iid);
}

// Both interfaces' queryInterface entries end up here once they have recovered the record from
// their own pointer, so either interface can reach the other and both share one reference count.
static tresult controllerQueryInterface(Controller* c, const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // The result goes through a local so that an unknown ID still writes null to the caller's
    // pointer before kNoInterface is returned.
    void* itf = nullptr;
    if (isEditControllerIid(iid))
        itf = &c->vtblIEditController;
    else if (uidEqual(iid, IMidiMapping_iid))
        itf = &c->vtblIMidiMapping;
    *obj = itf;
    if (!itf)
        return kNoInterface;
    // The count rises only when a pointer is handed out, so the caller owes one release for each
    // successful query and none for a failed one.
    refCountAdd(&c->refCount);
    return kResultOk;
}

static uint32 controllerAddRef(Controller* c) { return refCountAdd(&c->refCount); }

static tresult controllerSetComponentHandler(void* self, IComponentHandler* handler);

static uint32 controllerRelease(Controller* c)
{
    // Decide by the returned count, not by reading c->refCount again: once this reference is
    // dropped, another thread's release may free the record.
    uint32 n = refCountDrop(&c->refCount);
    if (n == 0) {
        // Setting a null handler gives back the reference held on the host's handler, which has to
        // happen before the record is freed. Passing c as self works because the IEditController
        // table pointer is the record's first field.
        controllerSetComponentHandler(c, nullptr);
        free(c);
        return 0;
    }
    return n;
}

static tresult controllerIEditControllerQueryInterface(void* self, const TUID iid, void** obj)
{
    return controllerQueryInterface(controllerFromIEditController(self), iid, obj);
}
static uint32 controllerIEditControllerAddRef(void* self) { return controllerAddRef(controllerFromIEditController(self)); }
static uint32 controllerIEditControllerRelease(void* self)
{
    return controllerRelease(controllerFromIEditController(self));
}

static tresult controllerIMidiMappingQueryInterface(void* self, const TUID iid, void** obj)
{
    // Here self is the address of the record's second table pointer, so it must be converted back
    // to the record's start before a field is touched.
    return controllerQueryInterface(controllerFromIMidiMapping(self), iid, obj);
}
static uint32 controllerIMidiMappingAddRef(void* self) { return controllerAddRef(controllerFromIMidiMapping(self)); }
static uint32 controllerIMidiMappingRelease(void* self) { return controllerRelease(controllerFromIMidiMapping(self)); }

static void controllerSetDefaults(Controller* c)
{
    // The stored values follow parameterInData order, which is not assumed to match the order of
    // parameterInfo shown to the host.
    for (size_t i = 0; i < parameterCount; ++i)
        c->parameters[i] = parameterInData[i].defaultValue;
}

static tresult controllerInitialize(void* self, FUnknown* context)
{
    Controller* c = controllerFromIEditController(self);
    // A non-null context marks the controller as initialised, so a second call is refused until
    // terminate clears it.
    if (c->context)
        return kResultFalse;
    // The pointer is kept without addRef, and terminate drops it without release.
    c->context = context;
    // Values set before this call are replaced by the defaults, so a component state has to be
    // applied after initialize to last.
    controllerSetDefaults(c);
    return kResultOk;
}

static tresult controllerTerminate(void* self)
{
    controllerFromIEditController(self)->context = nullptr;
    return kResultOk;
}

// A component state is 8 bytes: a stream that claims more than a mebibyte is
// no state of ours, and is refused before memory is taken for what it claims.
static constexpr int64_t maxComponentState = 1 << 20;

static tresult controllerSetComponentState(void* self, IBStream* stream)
{
    Controller* c = controllerFromIEditController(self);
    // Bytes after the two values are ignored.
    float values[parameterCount];
    // Reading into a local array means a failed read leaves the current parameters as they were.
    if (!stateReadValues(stream, values, maxComponentState))
        return kResultFalse;
    // The state holds plain values in parameterInData order, and each passes through
    // parameterAdjust before it is stored.
    for (size_t i = 0; i < parameterCount; ++i)
        c->parameters[i] = parameterAdjust(parameterInData[i], values[i]);
    return kResultOk;
}

// The controller keeps no state of its own.
static tresult controllerSetState(void*, IBStream*) { return kNotImplemented; }
static tresult controllerGetState(void*, IBStream*) { return kNotImplemented; }

static int32 controllerGetParameterCount(void*) { return static_cast<int32>(parameterCount); }

static tresult controllerGetParameterInfo(void*, int32 index, ParameterInfo* info)
{
    // The cast lets one comparison reject both ends: an index of -1 becomes 4294967295, which is
    // beyond parameterCount.
    if (static_cast<uint32>(index) >= parameterCount)
        return kResultFalse;
    if (!info)
        return kInvalidArgument;
    *info = parameterInfo[index];
    return kResultOk;
}

// The conversions have no result code: an unknown ID gives 0.0.
static ParamValue controllerNormalizedParamToPlain(void*, ParamID id, ParamValue value)
{
    // parameterFind gives a position in the host's parameter order, negative for an unknown ID,
    // and parameterEntry turns that position into the matching data record.
    int position = parameterFind(id);
    return position < 0 ? 0.0 : parameterMap(parameterEntry(position), value);
}

static ParamValue controllerPlainParamToNormalized(void*, ParamID id, ParamValue plain)
{
    int position = parameterFind(id);
    return position < 0 ? 0.0 : parameterUnmap(parameterEntry(position), plain);
}

static ParamValue controllerGetParamNormalized(void* self, ParamID id)
{
    Controller* c = controllerFromIEditController(self);
    int position = parameterFind(id);
    if (position < 0)
        return 0.0;
    // Only plain values are stored, so the normalized one is computed on each call, with
    // parameterInfoToDataIndex leading from the host's order to the storage slot.
    return parameterUnmap(parameterEntry(position), c->parameters[parameterInfoToDataIndex[position]]);
}

static tresult controllerSetParamNormalized(void* self, ParamID id, ParamValue value)
{
    Controller* c = controllerFromIEditController(self);
    int position = parameterFind(id);
    if (position < 0)
        return kResultFalse;
    // A value that is not a number is refused; the stored value stays.
    if (value != value)
        return kResultFalse;
    // The normalized value is mapped to plain and then adjusted, so a later getParamNormalized
    // reports the adjusted value, which can differ from the one passed in.
    const ParameterData& entry = parameterEntry(position);
    c->parameters[parameterInfoToDataIndex[position]] = parameterAdjust(entry, parameterMap(entry, value));
    return kResultOk;
}

static tresult controllerSetComponentHandler(void* self, IComponentHandler* handler)
{
    Controller* c = controllerFromIEditController(self);
    // Without this early return, setting the same handler again would release it before adding the
    // new reference, and could destroy it if ours was the last one.
    if (handler == c->componentHandler)
        return kResultOk;
    if (c->componentHandler)
        c->componentHandler->vtbl->release(c->componentHandler);
    c->componentHandler = handler;
    if (handler)
        handler->vtbl->addRef(handler);
    return kResultOk;
}

// No editor of its own: hosts show their generic controls.
static IPlugView* controllerCreateView(void*, FIDString) { return nullptr; }

// No MIDI controller is mapped to any parameter.
static tresult controllerGetMidiControllerAssignment(void*, int32, int16, CtrlNumber, ParamID*)
{
    return kInvalidArgument;
}

// Every entry here receives the record's start as self. The two text conversions are defined in
// vst3/controller_text.cpp.
static const IEditControllerVtbl controllerVtblIEditController = {
    .queryInterface = controllerIEditControllerQueryInterface,
    .addRef = controllerIEditControllerAddRef,
    .release = controllerIEditControllerRelease,
    .initialize = controllerInitialize,
    .terminate = controllerTerminate,
    .setComponentState = controllerSetComponentState,
    .setState = controllerSetState,
    .getState = controllerGetState,
    .getParameterCount = controllerGetParameterCount,
    .getParameterInfo = controllerGetParameterInfo,
    .getParamStringByValue = controllerGetParamStringByValue,
    .getParamValueByString = controllerGetParamValueByString,
    .normalizedParamToPlain = controllerNormalizedParamToPlain,
    .plainParamToNormalized = controllerPlainParamToNormalized,
    .getParamNormalized = controllerGetParamNormalized,
    .setParamNormalized = controllerSetParamNormalized,
    .setComponentHandler = controllerSetComponentHandler,
    .createView = controllerCreateView,
};

// The reference counting entries need their own versions because self arrives as the address of
// vtblIMidiMapping.
static const IMidiMappingVtbl controllerVtblIMidiMapping = {
    .queryInterface = controllerIMidiMappingQueryInterface,
    .addRef = controllerIMidiMappingAddRef,
    .release = controllerIMidiMappingRelease,
    .getMidiControllerAssignment = controllerGetMidiControllerAssignment,
};

tresult controllerCreate(const void* iid, void** obj)
{
    // IMidiMapping is reachable through queryInterface, not at creation.
    if (!isEditControllerIid(iid))
        return kNoInterface;
    // malloc runs no constructor, so each field has to be set below, including any added later;
    // controllerRelease frees the record with the matching free.
    Controller* c = static_cast<Controller*>(malloc(sizeof(Controller)));
    if (!c)
        return kOutOfMemory;
    c->vtblIEditController = &controllerVtblIEditController;
    c->vtblIMidiMapping = &controllerVtblIMidiMapping;
    // This first reference belongs to the caller, so the pointer is handed over without a further
    // addRef.
    c->refCount = 1;
    c->context = nullptr;
    c->componentHandler = nullptr;
    // Defaults from the start, so that a host that skips initialize reads sane values.
    controllerSetDefaults(c);
    *obj = c;
    return kResultOk;
}
