// A component from the loaded module, set up and switched on as a host does,
// with helpers for mono process calls and for the state calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/host.h"
#include "tests/support/reference.h"

namespace testhost {

struct StatePair {
    float gain;
    float bias;
};

class Component {
public:
    Steinberg::Vst::IComponent* comp = nullptr;
    Steinberg::Vst::IAudioProcessor* proc = nullptr;

    // Both buses activated unless told otherwise; switched on unless
    // switchOn is false.
    explicit Component(bool inputBus = true, bool outputBus = true, bool switchOn = true, double rate = testRate)
    {
        comp = create<Steinberg::Vst::IComponent>(pluginCID, Steinberg::Vst::IComponent_iid);
        if (!comp)
            return;
        comp->initialize(nullptr);
        proc = query<Steinberg::Vst::IAudioProcessor>(comp, Steinberg::Vst::IAudioProcessor_iid);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 4096, rate};
        proc->setupProcessing(setup);
        if (inputBus)
            comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        if (outputBus)
            comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        if (switchOn) {
            comp->setActive(true);
            proc->setProcessing(true);
        }
    }
    ~Component()
    {
        if (!comp)
            return;
        proc->setProcessing(false);
        comp->setActive(false);
        comp->terminate();
        proc->release();
        comp->release();
    }
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    bool ok() const { return comp && proc; }

    // One mono block; in and out may be the same buffer.
    Steinberg::tresult process(const float* in, float* out, Steinberg::int32 n,
                               Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        MonoBlock block(in, out, n, changes);
        return proc->process(block.data);
    }
    std::vector<float> run(const std::vector<float>& in, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        std::vector<float> out(in.size());
        process(in.data(), out.data(), static_cast<Steinberg::int32>(in.size()), changes);
        return out;
    }
    // A call with no audio at all, only parameter changes.
    Steinberg::tresult changesOnly(Steinberg::Vst::IParameterChanges* changes)
    {
        Steinberg::Vst::ProcessData d;
        d.inputParameterChanges = changes;
        return proc->process(d);
    }

    std::vector<uint8_t> stateBytes()
    {
        MemoryStream s;
        if (comp->getState(&s) != Steinberg::kResultOk)
            return {};
        return s.data;
    }
    StatePair state()
    {
        std::vector<uint8_t> b = stateBytes();
        StatePair p{NAN, NAN};
        if (b.size() == 8) {
            std::memcpy(&p.gain, b.data(), 4);
            std::memcpy(&p.bias, b.data() + 4, 4);
        }
        return p;
    }
    Steinberg::tresult setState(float gain, float bias)
    {
        float v[2] = {gain, bias};
        MemoryStream s(v, sizeof v);
        return comp->setState(&s);
    }
};

} // namespace testhost
