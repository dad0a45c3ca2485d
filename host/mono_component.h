// One audio component of a loaded module, set up and switched on as a host
// does for a mono effect (processing set-up, both buses on, active and
// processing), with mono process calls and the state calls. Undone in
// reverse when it goes. SDK interfaces only.
#pragma once

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "host/memory_stream.h"
#include "host/mono_block.h"

namespace vhost {

struct MonoSetup {
    double rate = 48000.0;
    bool inputBus = true;  // activated before switching on
    bool outputBus = true; // activated before switching on
    bool switchOn = true;  // setActive and setProcessing
    Steinberg::int32 mode = Steinberg::Vst::kRealtime;
    Steinberg::int32 maxBlock = 4096;
};

class MonoComponent {
public:
    Steinberg::Vst::IComponent* comp = nullptr;
    Steinberg::Vst::IAudioProcessor* proc = nullptr;

    // Every step is taken whatever the one before gave, as the tests want
    // it; ok() says whether there is a component to call.
    MonoComponent(Steinberg::IPluginFactory* factory, const Steinberg::TUID cid, const MonoSetup& s = {})
    {
        void* obj = nullptr;
        if (!factory || factory->createInstance(cid, Steinberg::Vst::IComponent_iid, &obj) != Steinberg::kResultOk ||
            !obj)
            return;
        comp = static_cast<Steinberg::Vst::IComponent*>(obj);
        comp->initialize(nullptr);
        obj = nullptr;
        if (comp->queryInterface(Steinberg::Vst::IAudioProcessor_iid, &obj) != Steinberg::kResultOk || !obj)
            return;
        proc = static_cast<Steinberg::Vst::IAudioProcessor*>(obj);
        Steinberg::Vst::ProcessSetup setup{s.mode, Steinberg::Vst::kSample32, s.maxBlock, s.rate};
        proc->setupProcessing(setup);
        if (s.inputBus)
            comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        if (s.outputBus)
            comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        if (s.switchOn) {
            comp->setActive(true);
            proc->setProcessing(true);
        }
    }
    ~MonoComponent()
    {
        if (proc) {
            proc->setProcessing(false);
            comp->setActive(false);
        }
        if (comp)
            comp->terminate();
        if (proc)
            proc->release();
        if (comp)
            comp->release();
    }
    MonoComponent(const MonoComponent&) = delete;
    MonoComponent& operator=(const MonoComponent&) = delete;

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

    // What getState writes (nothing when it fails), and setState from bytes.
    std::vector<uint8_t> stateBytes()
    {
        MemoryStream s;
        if (comp->getState(&s) != Steinberg::kResultOk)
            return {};
        return s.data;
    }
    Steinberg::tresult setStateBytes(const std::vector<uint8_t>& bytes)
    {
        MemoryStream s(bytes);
        return comp->setState(&s);
    }
};

} // namespace vhost
