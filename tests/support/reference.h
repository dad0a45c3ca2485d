// What the host-side tests on every platform share: the parameter IDs, the
// plain values the component stores, a test signal, the engine run straight
// in the test process as the reference for the module's output bit for bit,
// and one mono block as a host hands it to process.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "host/mono_block.h"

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
        golden::lcgStep(r);
        float noise = static_cast<float>(r >> 8) * (1.0f / 16777216.0f) - 0.5f;
        s[i] = 1.2f * std::sin(0.07f * static_cast<float>(i) + static_cast<float>(seed)) + 0.3f * noise;
    }
    return s;
}

// Denormals flushed for a scope, as the component runs its engine.
struct FlushDenormals : testsupport::DenormalMode {
    FlushDenormals() : DenormalMode(true) {}
};

// The engine as the component drives it: defaults at initialisation, rate
// and reset at switch-on, parameters between blocks.
struct ReferenceEngine {
    Engine e;
    explicit ReferenceEngine(double rate = testRate)
    {
        engine_init(&e);
        engine_set_parameter(&e, ENGINE_PARAM_GAIN, 1.0f);
        engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.0f);
        engine_set_sample_rate(&e, static_cast<float>(rate));
        engine_reset(&e);
    }
    void setGain(float g) { engine_set_parameter(&e, ENGINE_PARAM_GAIN, g); }
    void setBias(float b) { engine_set_parameter(&e, ENGINE_PARAM_BIAS, b); }
    void set(float gain, float bias)
    {
        setGain(gain);
        setBias(bias);
    }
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

using vhost::MonoBlock;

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
