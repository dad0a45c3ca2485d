// The edit controller: the host's view of the two parameters.
#pragma once

#include <stdint.h>

#include "data/parameters.h"
#include "abi/vst3.h"

struct Controller {
    const vst3::IEditControllerVtbl* vtblIEditController; // the record's start
    const vst3::IMidiMappingVtbl* vtblIMidiMapping;
    uint32_t refCount; // changed only atomically (vst3/ref_count.h)
    vst3::FUnknown* context; // null: not initialised
    double parameters[parameterCount]; // plain values, by parameterInData position
    vst3::IComponentHandler* componentHandler; // one reference held while set
};

vst3::tresult controllerCreate(const void* iid, void** obj);

vst3::tresult controllerGetParamStringByValue(void* self, vst3::ParamID id, vst3::ParamValue value,
                                              vst3::TChar* string);
vst3::tresult controllerGetParamValueByString(void* self, vst3::ParamID id, vst3::TChar* string,
                                              vst3::ParamValue* value);

// The decimal text reader that the module also exports.
extern "C" void TCharToD(const vst3::TChar* string, double* value);

inline Controller* controllerFromIEditController(void* self)
{
    return VST3_RECORD(Controller, vtblIEditController, self);
}
inline Controller* controllerFromIMidiMapping(void* self) { return VST3_RECORD(Controller, vtblIMidiMapping, self); }
