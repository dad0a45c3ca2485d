// The engine's vector codes as a GoogleTest parameter: every code the target
// has, each named, and a fixture that skips (rather than passes) where this
// processor or system cannot run the code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"

namespace testsupport {

// AVX-512 is an x86-64 code: there a processor without it shows as a skip.
inline auto vectorCodes()
{
#if defined(__x86_64__) || defined(_M_X64)
    return ::testing::Values(unsigned{ENGINE_ISA_BASE}, unsigned{ENGINE_ISA_AVX512});
#else
    return ::testing::Values(unsigned{ENGINE_ISA_BASE});
#endif
}

// An engine on vector code isa at the rate, settled at the gain and bias, as
// a component has it after switch-on.
inline void makeEngine(Engine* e, uint8_t isa, float rate, float gain, float bias)
{
    engine_init(e);
    engine_set_isa(e, isa);
    engine_set_parameter(e, ENGINE_PARAM_GAIN, gain);
    engine_set_parameter(e, ENGINE_PARAM_BIAS, bias);
    engine_set_sample_rate(e, rate);
    engine_reset(e);
}

inline std::string vectorCodeName(const ::testing::TestParamInfo<unsigned>& info)
{
    return info.param == ENGINE_ISA_AVX512 ? "AVX512" : "Baseline";
}

class VectorCodeTest : public ::testing::TestWithParam<unsigned> {
protected:
    uint8_t isa() const { return static_cast<uint8_t>(GetParam()); }
    void SetUp() override
    {
        Engine probe;
        engine_init(&probe);
        if (engine_set_isa(&probe, isa()) != isa())
            GTEST_SKIP() << "this processor or system cannot run this vector code";
    }
};

} // namespace testsupport
