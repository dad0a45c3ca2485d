// What the host's own objects share as FUnknown: IDs compared as 16 bytes,
// the query of an object that offers one interface besides FUnknown, and two
// ways of counting references for objects that live on the stack or in their
// owner (never deleted by a release). SDK interfaces only.
#pragma once

#include <atomic>
#include <cstring>

#include "pluginterfaces/base/funknown.h"

namespace vhost {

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

// References counted for a test to read, from any thread.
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

// An object that lives as long as its owner: it answers FUnknown and its one
// interface I (whose ID it is given) and counts nothing.
template <typename I>
class Uncounted : public I {
public:
    explicit Uncounted(const Steinberg::TUID& iid) : iid_(iid) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID asked, void** obj) override
    {
        return queryOne<I>(this, iid_, asked, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const Steinberg::TUID& iid_;
};

} // namespace vhost
