// A component from the loaded module, set up and switched on as a host does,
// with helpers for mono process calls and for the state calls; and the same
// engine run straight in the test process, as the reference for the module's
// output bit for bit.
#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tests/support/host.h"
#include "tests/support/param_changes.h"
#include "tests/support/streams.h"

namespace testhost {

inline constexpr Steinberg::Vst::ParamID gainId = 0x686AF6FF;
inline constexpr Steinberg::Vst::ParamID biasId = 0x03B15D59;
inline constexpr double testRate = 48000.0;

// The plain values the component stores for a normalised value: the linear
// mapping of each range, clamped to it, narrowed to float.
inline float clampedPlain(double normalized, double lo, double hi)
{
    double v = normalized * (hi - lo) + lo;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<float>(v);
}
inline float gainPlain(double normalized) { return clampedPlain(normalized, 0.1, 10.0); }
inline float biasPlain(double normalized) { return clampedPlain(normalized, -2.5, 2.5); }

inline uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float floatOf(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Loud enough to clip at any gain above 1, never the same twice in a row.
inline std::vector<float> testSignal(size_t n, uint32_t seed = 1)
{
    std::vector<float> s(n);
    uint32_t r = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        float noise = static_cast<float>(r >> 8) * (1.0f / 16777216.0f) - 0.5f;
        s[i] = 1.2f * std::sin(0.07f * static_cast<float>(i) + static_cast<float>(seed)) + 0.3f * noise;
    }
    return s;
}

// FTZ and DAZ on for a scope, as the component runs its engine.
struct FlushDenormals {
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

// The engine as the component drives it: defaults at initialisation, rate
// and reset at switch-on, parameters between blocks.
struct ReferenceEngine {
    Engine e;
    explicit ReferenceEngine(double rate = testRate)
    {
        engine_init(&e);
        engine_set_parameter(&e, 0, 1.0f);
        engine_set_parameter(&e, 1, 0.0f);
        engine_set_sample_rate(&e, static_cast<float>(rate));
        engine_reset(&e);
    }
    void setGain(float g) { engine_set_parameter(&e, 0, g); }
    void setBias(float b) { engine_set_parameter(&e, 1, b); }
    void process(const float* in, float* out, size_t n)
    {
        FlushDenormals ftz;
        const float* x[1] = {in};
        float* y[1] = {out};
        engine_process(&e, x, y, n);
    }
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        process(in.data(), out.data(), in.size());
        return out;
    }
};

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
        float* ip = const_cast<float*>(in);
        float* op = out;
        Steinberg::Vst::AudioBusBuffers ib, ob;
        ib.numChannels = 1;
        ib.channelBuffers32 = &ip;
        ob.numChannels = 1;
        ob.channelBuffers32 = &op;
        Steinberg::Vst::ProcessData d;
        d.numSamples = n;
        d.numInputs = 1;
        d.numOutputs = 1;
        d.inputs = &ib;
        d.outputs = &ob;
        d.inputParameterChanges = changes;
        return proc->process(d);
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

// Exact float equality, NaN patterns included.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

inline bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

} // namespace testhost
