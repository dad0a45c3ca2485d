// The x86 processor's own answers for cases.h with flush-to-zero and
// denormals-are-zero switched on, as the plug-in switches them on for its
// processing: one line per case, the six results' bits in hex.
#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

#include "cases.h"
#include "tests/support/denormal_mode.h"

static float fromBits(uint32_t u) {
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}
static uint32_t bitsOf(__m128 v) {
    const float f = _mm_cvtss_f32(v);
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

int main() {
    testsupport::writeControl(testsupport::readControl() | testsupport::kFlushBits);
    for (int i = 0; i < ftzCaseCount; ++i) {
        const __m128 a = _mm_set_ss(fromBits(ftzCases[i][0]));
        const __m128 b = _mm_set_ss(fromBits(ftzCases[i][1]));
        const __m128 r[FTZ_OPS] = {_mm_add_ss(a, b), _mm_sub_ss(a, b), _mm_mul_ss(a, b),
                                   _mm_max_ss(a, b), _mm_min_ss(a, b), _mm_cmplt_ss(a, b)};
        for (int k = 0; k < FTZ_OPS; ++k) printf(k ? " %08x" : "%08x", bitsOf(r[k]));
        printf("\n");
    }
    return 0;
}
