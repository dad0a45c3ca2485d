// A component handler as a host hands one to the controller: it counts its
// references and the calls it gets. SDK interfaces only.
#pragma once

#include <atomic>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "host/unknown.h"

namespace vhost {

// A Steinberg::Vst::IComponentHandler that counts references and calls.
// Never deletes itself; `refs` is addRef minus release.
class FakeComponentHandler : public Counted<Steinberg::Vst::IComponentHandler> {
public:
    std::atomic<int> beginEditCalls{0};
    std::atomic<int> performEditCalls{0};
    std::atomic<int> endEditCalls{0};
    std::atomic<int> restartCalls{0};
    Steinberg::Vst::ParamID lastId = 0xFFFFFFFFu;
    Steinberg::Vst::ParamValue lastValue = -1.0;
    Steinberg::int32 lastRestartFlags = 0;

    virtual ~FakeComponentHandler() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        return queryOne<Steinberg::Vst::IComponentHandler>(this, Steinberg::Vst::IComponentHandler_iid, iid, obj);
    }
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        ++beginEditCalls;
        lastId = id;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override
    {
        ++performEditCalls;
        lastId = id;
        lastValue = v;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        ++endEditCalls;
        lastId = id;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        ++restartCalls;
        lastRestartFlags = flags;
        return Steinberg::kResultOk;
    }
};

} // namespace vhost
