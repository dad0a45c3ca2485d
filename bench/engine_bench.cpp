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
//   Chunked/<signal>/<params>/n  engine_process_chunked, the literal per-chunk
//                                chain through buf, for comparison
//   .../isa:0 and isa:1          engine_process's baseline vector code (SSE2 on
//                                x86-64) and its AVX-512 code (skipped where
//                                the processor has none)
//   Stereo/<n>/<glide>/<isa>     engine_process2 on two channels of noise,
//                                against engine_process on one and the floor,
//                                the three timed in turn in every iteration:
//                                per_frame (ns per stereo frame), mono (ns per
//                                sample), floor, ratio (per_frame / mono) and
//                                floor_ratio (per_frame / floor)
// All at 48 kHz, Gain 2, Bias 0.3.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "engine/engine.h"
#if defined(OSTRILO_BENCH_HAVE_PLUGIN_H)
#include "vst3/plugin.h"
#endif

namespace {

constexpr float kRate = 48000.0f;

const std::vector<float>& signal(int which) {
    static const std::vector<float> signals[2] = {
        bench::noise(),
        [] {
            std::vector<float> v(bench::kSignalLength);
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
        bench::floorKernel(&c, &s, sig.data() + at, 2 * n);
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
    const uint8_t isa = (uint8_t)state.range(3);
    if (engine_set_isa(&e, isa) != isa) {
        state.SkipWithError("this vector code is not available here");
        return;
    }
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
            engine_process_chunked(&e, sig.data() + at, out.data(), n);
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

void engine_args(benchmark::internal::Benchmark* b, std::initializer_list<int> isas) {
    b->ArgNames({"n", "signal", "glide", "isa"});
    for (int isa : isas)
        for (int sig : {0, 1})
            for (int glide : {0, 1})
                for (int n : {16, 32, 64, 512, 4096})
                    b->Args({n, sig, glide, isa});
}

// Frames per timed batch, for the stereo and the mono calls alike.
constexpr uint64_t kBatchFrames = 8192;

void start_engine(Engine* e, uint8_t isa) {
    engine_init(e);
    engine_set_isa(e, isa);
    engine_set_parameter(e, ENGINE_PARAM_GAIN, 2.0f);
    engine_set_parameter(e, ENGINE_PARAM_BIAS, 0.3f);
    engine_set_sample_rate(e, kRate);
    engine_reset(e);
}

void BM_Stereo(benchmark::State& state) {
    const uint64_t n = (uint64_t)state.range(0);
    const bool glide = state.range(1) != 0;
    const uint8_t isa = (uint8_t)state.range(2);
    const uint64_t calls = kBatchFrames / n;
    Engine left, right, mono;
    for (Engine* e : {&left, &right, &mono}) start_engine(e, isa);
    if (engine_set_isa(&mono, isa) != isa) {
        state.SkipWithError("this vector code is not available here");
        return;
    }
    sv_src_int_coeffs fc;
    sv_src_int_init(&fc, -2);
    sv_src_int_state fs;
    sv_src_int_reset_state(&fc, &fs, 0.0f);
    // The right channel reads the same noise half its length later.
    const std::vector<float>& sig = signal(0);
    const size_t half = sig.size() / 2;
    std::vector<float> out_l(n), out_r(n), out_m(n);
    size_t at = 0, mono_at = 0, floor_at = 0;
    bool high = false, mono_high = false;
    double stereo_s = 0.0, mono_s = 0.0, floor_s = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint64_t k = 0; k < calls; ++k) {
            if (glide) {
                high = !high;
                engine_set_parameter(&left, ENGINE_PARAM_GAIN, high ? 4.0f : 2.0f);
                engine_set_parameter(&right, ENGINE_PARAM_GAIN, high ? 4.0f : 2.0f);
            }
            if (at + n > half) at = 0;
            const float* xs[2] = {sig.data() + at, sig.data() + half + at};
            float* ys[2] = {out_l.data(), out_r.data()};
            engine_process2(&left, &right, xs, ys, n);
            at += n;
            benchmark::DoNotOptimize(out_l.data());
            benchmark::DoNotOptimize(out_r.data());
        }
        const auto t1 = Clock::now();
        for (uint64_t k = 0; k < calls; ++k) {
            if (glide) {
                mono_high = !mono_high;
                engine_set_parameter(&mono, ENGINE_PARAM_GAIN, mono_high ? 4.0f : 2.0f);
            }
            if (mono_at + n > half) mono_at = 0;
            const float* xs[1] = {sig.data() + mono_at};
            float* ys[1] = {out_m.data()};
            engine_process(&mono, xs, ys, n);
            mono_at += n;
            benchmark::DoNotOptimize(out_m.data());
        }
        const auto t2 = Clock::now();
        for (uint64_t k = 0; k < calls; ++k) {
            if (floor_at + 2 * n > sig.size()) floor_at = 0;
            bench::floorKernel(&fc, &fs, sig.data() + floor_at, 2 * n);
            floor_at += 2 * n;
            benchmark::DoNotOptimize(fs);
        }
        const auto t3 = Clock::now();
        benchmark::ClobberMemory();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        stereo_s += s;
        mono_s += std::chrono::duration<double>(t2 - t1).count();
        floor_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(s);
    }
    const double frames = (double)state.iterations() * (double)(calls * n);
    state.counters["per_frame"] = benchmark::Counter(stereo_s * 1e9 / frames);
    state.counters["mono"] = benchmark::Counter(mono_s * 1e9 / frames);
    state.counters["floor"] = benchmark::Counter(floor_s * 1e9 / frames);
    state.counters["ratio"] = benchmark::Counter(stereo_s / mono_s);
    state.counters["floor_ratio"] = benchmark::Counter(stereo_s / floor_s);
}

BENCHMARK(BM_Floor)->ArgName("n")->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Engine<false>)->Name("Engine")->Apply([](benchmark::internal::Benchmark* b) {
    engine_args(b, {ENGINE_ISA_BASE, ENGINE_ISA_AVX512});
});
// The block sizes bench/python_bench.py calls the Python package with, in
// the vector code engine_init picks: what it sets the binding's time against.
BENCHMARK(BM_Engine<false>)->Name("PythonBlocks")->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "signal", "glide", "isa"});
    for (int n : {64, 48000})
        b->Args({n, 0, 0, engine_isa_available()});
});
BENCHMARK(BM_Engine<true>)->Name("Chunked")->Apply([](benchmark::internal::Benchmark* b) {
    engine_args(b, {ENGINE_ISA_BASE});
});
BENCHMARK(BM_Stereo)
    ->Name("Stereo")
    ->ArgNames({"n", "glide", "isa"})
    ->ArgsProduct({{16, 64, 512, 4096}, {0, 1}, {ENGINE_ISA_BASE, ENGINE_ISA_AVX512}})
    ->UseManualTime();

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
