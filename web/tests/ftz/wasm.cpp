// The same cases through the WebAssembly vector layer, for web/tests/ftz.mjs:
// ftz_op(op, a, b) loads a and b as the engine loads its samples and returns
// the result's bits.
#include "dsp/sv_f32x4.h"
#include "cases.h"

extern "C" __attribute__((export_name("ftz_op"))) uint32_t ftz_op(int op, uint32_t a, uint32_t b) {
    float fa, fb;
    __builtin_memcpy(&fa, &a, sizeof fa);
    __builtin_memcpy(&fb, &b, sizeof fb);
    const sv_f32x4 x = sv_f32x4_load_lo(&fa), y = sv_f32x4_load_lo(&fb);
    sv_f32x4 r;
    switch (op) {
    case FTZ_ADD: r = sv_f32x4_add_lo(x, y); break;
    case FTZ_SUB: r = sv_f32x4_sub_lo(x, y); break;
    case FTZ_MUL: r = sv_f32x4_mul_lo(x, y); break;
    case FTZ_MAX: r = sv_f32x4_max_lo(x, y); break;
    case FTZ_MIN: r = sv_f32x4_min_lo(x, y); break;
    default: r = sv_f32x4_lt_lo(x, y); break;
    }
    const float f = sv_f32x4_get_lo(r);
    uint32_t u;
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}
extern "C" __attribute__((export_name("ftz_case"))) uint32_t ftz_case(int i, int k) {
    return i >= 0 && i < ftzCaseCount && (k == 0 || k == 1) ? ftzCases[i][k] : 0;
}
extern "C" __attribute__((export_name("ftz_count"))) int ftz_count() { return ftzCaseCount; }
