// What the tests' host objects share as FUnknown: IDs compared as 16 bytes,
// and the query of an object that offers one interface besides FUnknown.
#pragma once

#include <cstring>

#include "pluginterfaces/base/funknown.h"

namespace testhost {

inline bool sameTuid(const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

// FUnknown and `offered` give the object itself, with a reference added
// through its own addRef (which counts as the object likes); any other ID
// gives null and kNoInterface.
template <typename I>
Steinberg::tresult queryOne(I* self, const Steinberg::TUID offered, const Steinberg::TUID iid, void** obj)
{
    if (sameTuid(iid, Steinberg::FUnknown_iid) || sameTuid(iid, offered)) {
        self->addRef();
        *obj = self;
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

} // namespace testhost
