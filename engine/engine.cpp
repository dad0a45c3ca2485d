#include "engine/engine.h"

#include <string.h>

void engine_init(Engine* e) {
    // Start from a fully defined record: the owner's memory may hold anything.
    memset(e, 0, sizeof *e);
    sv_hardclip_init(&e->clipCoeffs);
    sv_hardclip_set_gain_compensation(&e->clipCoeffs, true);
    sv_src_int_init(&e->srcUp.coeffs, 2);
    sv_src_int_init(&e->srcDown.coeffs, -2);
}

void engine_set_sample_rate(Engine* e, float rate) {
    sv_hardclip_set_sample_rate(&e->clipCoeffs, rate + rate);
}

void engine_reset(Engine* e) {
    sv_hardclip_reset_coeffs(&e->clipCoeffs);
    sv_hardclip_reset_state(&e->clipCoeffs, &e->clipState, 0.0f);
    sv_src_int_reset_state(&e->srcUp.coeffs, &e->srcUp.state, 0.0f);
    sv_src_int_reset_state(&e->srcDown.coeffs, &e->srcDown.state, 0.0f);
}

void engine_set_parameter(Engine* e, uint64_t index, float value) {
    if (index == 0)
        sv_hardclip_set_gain(&e->clipCoeffs, value);
    else if (index == 1)
        sv_hardclip_set_bias(&e->clipCoeffs, value);
}

void engine_process(Engine* e, const float* const* x, float* const* y, uint64_t n) {
    const float* in = x[0];
    float* out = y[0];
    for (uint64_t done = 0; done < n;) {
        const uint64_t rest = n - done;
        const uint64_t m = rest < ENGINE_CHUNK ? rest : ENGINE_CHUNK;
        sv_src_int_process(&e->srcUp.coeffs, &e->srcUp.state, in + done, e->buf, m);
        sv_hardclip_process(&e->clipCoeffs, &e->clipState, e->buf, e->buf, 2 * m);
        sv_src_int_process(&e->srcDown.coeffs, &e->srcDown.state, e->buf, out + done, 2 * m);
        done += m;
    }
}
