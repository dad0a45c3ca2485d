// Host-side parameter changes for process calls: a queue is an ID and a list
// of (offset, value) points, and the change list hands out its queues (null
// entries allowed). Header-only, SDK interfaces only. No call allocates, so
// the objects can be used inside a window where the test counts allocations.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tests/support/unknown.h"

namespace testhost {

struct ParamPoint {
    Steinberg::int32 offset;
    double value;
};

// Lives on the stack or in a fixture; addRef/release only count.
class ParamQueue : public Steinberg::Vst::IParamValueQueue {
public:
    Steinberg::Vst::ParamID id = 0;
    std::vector<ParamPoint> points;
    bool failGetPoint = false; // getPoint returns kResultFalse and fills nothing
    // Called at the start of every getPoint, i.e. on the audio thread inside
    // the component's parameter handling.
    std::function<void()> onGetPoint;

    // What the component asked for.
    int getPointCalls = 0;
    int getIdCalls = 0;
    int getCountCalls = 0;
    static constexpr int maxLogged = 8;
    Steinberg::int32 askedIndex[maxLogged] = {}; // indices of the first getPoint calls
    int refs = 0;

    ParamQueue() = default;
    ParamQueue(Steinberg::Vst::ParamID pid, std::initializer_list<ParamPoint> pts) : id(pid), points(pts) {}
    virtual ~ParamQueue() = default;

    void resetCounters()
    {
        getPointCalls = getIdCalls = getCountCalls = 0;
        std::memset(askedIndex, 0, sizeof askedIndex);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        return queryOne<Steinberg::Vst::IParamValueQueue>(this, Steinberg::Vst::IParamValueQueue_iid, iid, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32>(--refs); }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override
    {
        ++getIdCalls;
        return id;
    }
    Steinberg::int32 PLUGIN_API getPointCount() override
    {
        ++getCountCalls;
        return static_cast<Steinberg::int32>(points.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override
    {
        if (getPointCalls < maxLogged)
            askedIndex[getPointCalls] = index;
        ++getPointCalls;
        if (onGetPoint)
            onGetPoint();
        if (failGetPoint || index < 0 || index >= static_cast<Steinberg::int32>(points.size()))
            return Steinberg::kResultFalse;
        sampleOffset = points[static_cast<size_t>(index)].offset;
        value = points[static_cast<size_t>(index)].value;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32& index) override
    {
        index = -1;
        return Steinberg::kResultFalse; // the component must never write here
    }
};

// The list of queues for one process call. A null entry stands for a host
// that returns no queue for that index.
class ParamChanges : public Steinberg::Vst::IParameterChanges {
public:
    std::vector<Steinberg::Vst::IParamValueQueue*> queues;
    // Overrides the count reported to the component when set (e.g. negative).
    bool overrideCount = false;
    Steinberg::int32 countToReport = 0;

    int getCountCalls = 0;
    int getDataCalls = 0;
    int addDataCalls = 0;
    int refs = 0;

    ParamChanges() = default;
    ParamChanges(std::initializer_list<Steinberg::Vst::IParamValueQueue*> q) : queues(q) {}
    virtual ~ParamChanges() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        return queryOne<Steinberg::Vst::IParameterChanges>(this, Steinberg::Vst::IParameterChanges_iid, iid, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32>(--refs); }

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        ++getCountCalls;
        return overrideCount ? countToReport : static_cast<Steinberg::int32>(queues.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        ++getDataCalls;
        if (index < 0 || index >= static_cast<Steinberg::int32>(queues.size()))
            return nullptr;
        return queues[static_cast<size_t>(index)];
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32& index) override
    {
        ++addDataCalls;
        index = -1;
        return nullptr;
    }
};

} // namespace testhost
