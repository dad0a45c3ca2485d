// What the tests' host objects share as FUnknown: IDs compared as 16 bytes,
// the query of an object that offers one interface besides FUnknown, and
// reference counting that never deletes.
#pragma once

#include <atomic>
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

// References counted for the test to read, from any thread; the object lives
// on the stack or in a fixture and is never deleted by a release.
template <typename I>
class Counted : public I {
public:
    std::atomic<int> refs{0}; // addRef minus release
    std::atomic<int> addRefCalls{0};
    std::atomic<int> releaseCalls{0};

    Steinberg::uint32 PLUGIN_API addRef() override
    {
        ++addRefCalls;
        return static_cast<Steinberg::uint32>(++refs);
    }
    Steinberg::uint32 PLUGIN_API release() override
    {
        ++releaseCalls;
        return static_cast<Steinberg::uint32>(--refs);
    }
};

} // namespace testhost
