// engine_process alone at the block sizes the Python benchmark calls the
// binding with (bench/python_bench.py): one mono engine at 48 kHz, Gain 2 and
// Bias 0.3 settled, the benchmarks' white noise; items are host samples.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/floor.h"
#include "engine/engine.h"

namespace {

void BM_EngineBlocks(benchmark::State& state) {
    const uint64_t n = (uint64_t)state.range(0);
    const std::vector<float>& sig = bench::noise();
    Engine e;
    engine_init(&e);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 2.0f);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.3f);
    engine_set_sample_rate(&e, 48000.0f);
    engine_reset(&e);
    std::vector<float> out(n);
    size_t at = 0;
    for (auto _ : state) {
        if (at + n > sig.size()) at = 0;
        const float* xs[1] = {sig.data() + at};
        float* ys[1] = {out.data()};
        engine_process(&e, xs, ys, n);
        at += n;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_EngineBlocks)->Name("EngineBlocks")->ArgName("n")->Arg(64)->Arg(48000);

} // namespace

BENCHMARK_MAIN();
