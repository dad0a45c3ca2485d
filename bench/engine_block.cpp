// engine_process on blocks of a fixed size over a long stretch of white
// noise, as the browser page's benchmark (web/tests/speed.mjs) times the
// WebAssembly module, so that the native figure sits beside the same work:
//   engine_block [BLOCK [SECONDS [ROUNDS]]]   (default 128, 20, 5)
// Prints one line per vector code and round: "isa:N ns_per_sample". The
// noise is bench::noise()'s generator run on for the whole length (peak 1.5);
// the engine runs at 48 kHz with Gain 2 and Bias 0.3, settled.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "engine/engine.h"
#include "tests/support/golden.h"

static double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char** argv) {
    const long block = argc > 1 ? atol(argv[1]) : 128;
    const double length = argc > 2 ? atof(argv[2]) : 20;
    const int rounds = argc > 3 ? atoi(argv[3]) : 5;
    if (block < 1 || block > 1 << 20 || !(length > 0 && length < 3600) || rounds < 1) {
        fprintf(stderr, "usage: engine_block [BLOCK [SECONDS [ROUNDS]]]\n");
        return 2;
    }
    const size_t n = (size_t)(length * 48000) / (size_t)block * (size_t)block;
    std::vector<float> x(n), y(n);
    uint32_t seed = 12345u;
    for (float& v : x) {
        golden::lcgStep(seed);
        v = 1.5f * ((float)(int32_t)seed * (1.0f / 2147483648.0f));
    }
    const uint8_t isas[] = {ENGINE_ISA_BASE, ENGINE_ISA_AVX512};
    for (int r = 0; r < rounds; ++r) {
        for (uint8_t isa : isas) {
            Engine e;
            engine_init(&e);
            if (engine_set_isa(&e, isa) != isa) continue;
            engine_set_parameter(&e, ENGINE_PARAM_GAIN, 2.0f);
            engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.3f);
            engine_set_sample_rate(&e, 48000.0f);
            engine_reset(&e);
            const double t0 = seconds_now();
            for (size_t i = 0; i < n; i += (size_t)block) {
                const float* in[1] = {x.data() + i};
                float* out[1] = {y.data() + i};
                engine_process(&e, in, out, (uint64_t)block);
            }
            printf("isa:%d %.2f\n", isa, (seconds_now() - t0) * 1e9 / (double)n);
        }
    }
    return 0;
}
