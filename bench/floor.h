// What both benchmarks measure against: the downsampler's recursive section
// alone, the chain's longest dependency, and the white noise they feed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "dsp/sv_src_int.h"
#include "tests/support/golden.h"

namespace bench {

// Long enough that no branch pattern of the clipper repeats.
constexpr size_t kSignalLength = 1u << 17;

// White noise of peak 1.5: the clipper works hardest and its midpoint or
// quotient choice is unpredictable.
inline const std::vector<float>& noise()
{
    static const std::vector<float> v = [] {
        std::vector<float> s(kSignalLength);
        uint32_t seed = 12345u;
        for (float& x : s) {
            golden::lcgStep(seed);
            x = 1.5f * ((float)(int32_t)seed * (1.0f / 2147483648.0f));
        }
        return s;
    }();
    return v;
}

// w = (((ma1 z1 + x) + ma2 z2) + ma3 z3) + ma4 z4, then the shift, over n2
// oversampled samples: each step waits for the one before.
__attribute__((noinline)) inline void floorKernel(const sv_src_int_coeffs* c, sv_src_int_state* s,
                                                  const float* x, uint64_t n2)
{
    const float ma1 = c->ma1, ma2 = c->ma2, ma3 = c->ma3, ma4 = c->ma4;
    float z1 = s->z1, z2 = s->z2, z3 = s->z3, z4 = s->z4;
    for (uint64_t i = 0; i < n2; ++i) {
        const float w = (((ma1 * z1 + x[i]) + ma2 * z2) + ma3 * z3) + ma4 * z4;
        z4 = z3;
        z3 = z2;
        z2 = z1;
        z1 = w;
    }
    s->z1 = z1;
    s->z2 = z2;
    s->z3 = z3;
    s->z4 = z4;
}

} // namespace bench
