// engine_process in nanoseconds per host sample, next to the floor that the
// chain cannot beat: the downsampler's recursive section over the same 2n
// oversampled samples, in its fixed operation order.
//
//   Floor/n                      the recursion alone
//   Engine/<signal>/<params>/n   engine_process; signal noise (white, peak 1.5)
//                                or sine (1 kHz at 48 kHz, amplitude 1);
//                                params settled, or glide (the gain target flips
//                                between 2 and 4 before every block, so each
//                                block starts mid-glide)
//   Chunked/<signal>/<params>/n  the literal per-chunk chain through buf, for
//                                comparison
// All at 48 kHz, Gain 2, Bias 0.3.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#if defined(OSTRILO_BENCH_HAVE_PLUGIN_H)
#include "wrapper/plugin.h"
#endif

namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kSignalLength = 1u << 17; // long enough that no branch pattern repeats

const std::vector<float>& signal(int which) {
    static const std::vector<float> signals[2] = {
        [] {
            std::vector<float> v(kSignalLength);
            uint32_t seed = 12345u;
            for (float& x : v) {
                seed = seed * 1664525u + 1013904223u;
                x = 1.5f * ((float)(int32_t)seed * (1.0f / 2147483648.0f));
            }
            return v;
        }(),
        [] {
            std::vector<float> v(kSignalLength);
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = (float)sin(2.0 * 3.14159265358979323846 * 1000.0 * (double)i / kRate);
            return v;
        }(),
    };
    return signals[which];
}

// Time per host sample (an inverted rate: shown as e.g. "12.4ns").
void per_sample_counter(benchmark::State& state, uint64_t n) {
    state.counters["per_sample"] = benchmark::Counter(
        (double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void chunked_process(Engine* e, const float* in, float* out, uint64_t n) {
    for (uint64_t done = 0; done < n;) {
        const uint64_t m = n - done < ENGINE_CHUNK ? n - done : ENGINE_CHUNK;
        sv_src_int_process(&e->srcUp.coeffs, &e->srcUp.state, in + done, e->buf, m);
        sv_hardclip_process(&e->clipCoeffs, &e->clipState, e->buf, e->buf, 2 * m);
        sv_src_int_process(&e->srcDown.coeffs, &e->srcDown.state, e->buf, out + done, 2 * m);
        done += m;
    }
}

// Downsampler recursion only: w = (((ma1 z1 + x) + ma2 z2) + ma3 z3) + ma4 z4, shift.
__attribute__((noinline)) void floor_kernel(const sv_src_int_coeffs* c, sv_src_int_state* s,
                                            const float* x, uint64_t n2) {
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

void BM_Floor(benchmark::State& state) {
    const uint64_t n = (uint64_t)state.range(0);
    sv_src_int_coeffs c;
    sv_src_int_init(&c, -2);
    sv_src_int_state s;
    sv_src_int_reset_state(&c, &s, 0.0f);
    // The same amount of oversampled input as the engine's downsampler sees.
    const std::vector<float>& sig = signal(0);
    size_t at = 0;
    for (auto _ : state) {
        if (at + 2 * n > sig.size()) at = 0;
        floor_kernel(&c, &s, sig.data() + at, 2 * n);
        at += 2 * n;
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    per_sample_counter(state, n);
}

template <bool kChunked>
void BM_Engine(benchmark::State& state) {
    const uint64_t n = (uint64_t)state.range(0);
    const bool glide = state.range(2) != 0;
    const std::vector<float>& sig = signal((int)state.range(1));
    Engine e;
    engine_init(&e);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 2.0f);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.3f);
    engine_set_sample_rate(&e, kRate);
    engine_reset(&e);
    std::vector<float> out(n);
    size_t at = 0;
    bool high = false;
    for (auto _ : state) {
        if (glide) {
            high = !high;
            engine_set_parameter(&e, ENGINE_PARAM_GAIN, high ? 4.0f : 2.0f);
        }
        if (at + n > sig.size()) at = 0;
        if (kChunked) {
            chunked_process(&e, sig.data() + at, out.data(), n);
        } else {
            const float* xs[1] = {sig.data() + at};
            float* ys[1] = {out.data()};
            engine_process(&e, xs, ys, n);
        }
        at += n;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_sample_counter(state, n);
}

void engine_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "signal", "glide"});
    for (int sig : {0, 1})
        for (int glide : {0, 1})
            for (int n : {32, 512, 4096})
                b->Args({n, sig, glide});
}

BENCHMARK(BM_Floor)->ArgName("n")->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Engine<false>)->Name("Engine")->Apply(engine_args);
BENCHMARK(BM_Engine<true>)->Name("Chunked")->Apply(engine_args);

} // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("sizeof(Engine)", std::to_string(sizeof(Engine)));
#if defined(OSTRILO_BENCH_HAVE_PLUGIN_H)
    benchmark::AddCustomContext("sizeof(Plugin)", std::to_string(sizeof(Plugin)));
#endif
    benchmark::AddCustomContext("signals", "signal 0: white noise peak 1.5, 1: 1 kHz sine; "
                                           "gain 2, bias 0.3, 48 kHz; glide 1: gain target "
                                           "flips 2 <-> 4 before every block");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
