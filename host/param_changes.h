// The parameter changes of one process call as a host hands them over: a
// queue is an ID and its (offset, value) points, and the change list hands
// out its queues. Either list the queues of one's own (null entries allowed,
// for a host that returns no queue at an index) or let the list make and own
// them (add, addQueue). Each can be told to lie about its count, and a queue
// to fail its getPoint, as a broken host does. Nothing that the module calls
// allocates, so the objects also serve where a test counts allocations.
// Header-only, SDK interfaces only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "host/unknown.h"

namespace vhost {

struct ParamPoint {
    Steinberg::int32 offset;
    double value;
};

// Lives on the stack or in its owner; addRef/release only count.
class ParamQueue : public Steinberg::Vst::IParamValueQueue {
public:
    Steinberg::Vst::ParamID id = 0;
    std::vector<ParamPoint> points; // in offset order when built with addPoint
    bool failGetPoint = false;      // getPoint returns kResultFalse and fills nothing
    // Overrides the point count reported to the module when set (a count
    // above the points held makes the extra getPoint calls fail).
    bool overrideCount = false;
    Steinberg::int32 countToReport = 0;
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
    explicit ParamQueue(Steinberg::Vst::ParamID pid) : id(pid) {}
    ParamQueue(Steinberg::Vst::ParamID pid, std::initializer_list<ParamPoint> pts) : id(pid), points(pts) {}
    virtual ~ParamQueue() = default;

    void resetCounters()
    {
        getPointCalls = getIdCalls = getCountCalls = 0;
        std::memset(askedIndex, 0, sizeof askedIndex);
    }

    // The count the module is told, and what getPoint gives it at an index
    // (false where getPoint fails); neither is counted as a call.
    Steinberg::int32 reportedCount() const
    {
        return overrideCount ? countToReport : static_cast<Steinberg::int32>(points.size());
    }
    bool point(Steinberg::int32 index, Steinberg::int32& offset, double& value) const
    {
        if (failGetPoint || index < 0 || index >= static_cast<Steinberg::int32>(points.size()))
            return false;
        offset = points[static_cast<size_t>(index)].offset;
        value = points[static_cast<size_t>(index)].value;
        return true;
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
        return reportedCount();
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override
    {
        if (getPointCalls < maxLogged)
            askedIndex[getPointCalls] = index;
        ++getPointCalls;
        if (onGetPoint)
            onGetPoint();
        double v = 0;
        if (!point(index, sampleOffset, v))
            return Steinberg::kResultFalse;
        value = v;
        return Steinberg::kResultOk;
    }
    // In offset order; a second point at the same offset replaces the first,
    // as hosts' queues do.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override
    {
        auto it = std::lower_bound(points.begin(), points.end(), offset,
                                   [](const ParamPoint& p, Steinberg::int32 o) { return p.offset < o; });
        if (it != points.end() && it->offset == offset)
            it->value = value;
        else
            it = points.insert(it, ParamPoint{offset, value});
        index = static_cast<Steinberg::int32>(it - points.begin());
        return Steinberg::kResultOk;
    }
};

// The list of queues for one process call.
class ParamChanges : public Steinberg::Vst::IParameterChanges {
public:
    std::vector<Steinberg::Vst::IParamValueQueue*> queues;
    // Overrides the count reported to the module when set (e.g. negative).
    bool overrideCount = false;
    Steinberg::int32 countToReport = 0;

    int getCountCalls = 0;
    int getDataCalls = 0;
    int addDataCalls = 0;
    int refs = 0;

    ParamChanges() = default;
    ParamChanges(std::initializer_list<Steinberg::Vst::IParamValueQueue*> q) : queues(q) {}
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;
    virtual ~ParamChanges() = default;

    // A new queue of the list's own at the end, whatever IDs it already has.
    ParamQueue& addQueue(Steinberg::Vst::ParamID id)
    {
        owned_.push_back(std::make_unique<ParamQueue>(id));
        queues.push_back(owned_.back().get());
        return *owned_.back();
    }
    // A point for `id`, in the list's own queue for it (made on first use).
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value)
    {
        Steinberg::int32 index = 0;
        ownQueue(id, index).addPoint(offset, value, index);
    }
    void clear()
    {
        queues.clear();
        owned_.clear();
    }
    // The queue the module is given at an index (null where it gets none);
    // not counted as a call. Every queue listed must be a ParamQueue.
    const ParamQueue* queue(Steinberg::int32 index) const
    {
        if (index < 0 || index >= static_cast<Steinberg::int32>(queues.size()))
            return nullptr;
        return static_cast<const ParamQueue*>(queues[static_cast<size_t>(index)]);
    }
    Steinberg::int32 reportedCount() const
    {
        return overrideCount ? countToReport : static_cast<Steinberg::int32>(queues.size());
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        return queryOne<Steinberg::Vst::IParameterChanges>(this, Steinberg::Vst::IParameterChanges_iid, iid, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32>(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32>(--refs); }

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        ++getCountCalls;
        return reportedCount();
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        ++getDataCalls;
        if (index < 0 || index >= static_cast<Steinberg::int32>(queues.size()))
            return nullptr;
        return queues[static_cast<size_t>(index)];
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override
    {
        ++addDataCalls;
        return &ownQueue(id, index);
    }

private:
    ParamQueue& ownQueue(Steinberg::Vst::ParamID id, Steinberg::int32& index)
    {
        for (size_t i = 0; i < queues.size(); ++i) {
            for (const auto& q : owned_) {
                if (q.get() == queues[i] && q->id == id) {
                    index = static_cast<Steinberg::int32>(i);
                    return *q;
                }
            }
        }
        index = static_cast<Steinberg::int32>(queues.size());
        return addQueue(id);
    }

    std::vector<std::unique_ptr<ParamQueue>> owned_;
};

} // namespace vhost
