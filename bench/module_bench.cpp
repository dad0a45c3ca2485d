// The component's process call as a host makes it: the built bundle loaded
// through its entry points, a component created, set up and switched on, and
// blocks handed over with the host's IParameterChanges. In the same run, call
// for call, the downsampler's recursion over the same 2n oversampled samples,
// the floor that no implementation of the chain can beat.
//
//   Process/n/points:0   settled parameters, an empty change list every call
//   Process/n/points:1   one Gain point at offset 0 in every call: a triangle
//                        between normalised 0.1 and 0.3 moving 5e-4 per call,
//                        so every point starts a glide (a step under 0.1 % of
//                        the target would snap at once)
//   .../host_flush:1     the same with the host's thread already flushing
//                        denormals (FTZ and DAZ set), as many hosts run their
//                        audio threads: the call then leaves the control
//                        register alone, which shows what its two writes cost
//
// Counters: per_sample (ns per host sample through process), floor (ns per
// host sample of the recursion), ratio (process / floor, both timed in the
// same iterations). All at 48 kHz, Gain 2 (settled case), Bias 0.3, white
// noise of peak 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "tests/support/component_rig.h"
#include "tests/support/denormal_mode.h"

using namespace Steinberg;

namespace {

constexpr Vst::ParamID kGainId = 0x686AF6FF;
// Host samples per timed batch: long enough that the clock's own cost
// vanishes, short enough that a batch fits well inside a scheduler slice.
constexpr uint64_t kBatchSamples = 8192;

void BM_Process(benchmark::State& state)
{
    const uint64_t n = (uint64_t)state.range(0);
    const bool points = state.range(1) != 0;
    const bool hostFlush = state.range(2) != 0;
    const uint64_t calls = kBatchSamples / n;
    if (!testhost::sharedModule().ok()) {
        state.SkipWithError("module not loaded");
        return;
    }
    // Switched on as a host does, then Gain 2 and Bias 0.3 loaded as a host
    // restores a project; the first call takes them.
    testhost::Component plugin;
    if (!plugin.ok() || plugin.setState(2.0f, 0.3f) != kResultOk) {
        state.SkipWithError("no component");
        return;
    }

    const std::vector<float>& sig = bench::noise();
    std::vector<float> out(n);
    // The host layer's queue and list, one Gain point at offset 0 whose value
    // moves every call; the list is empty in the settled case.
    vhost::ParamQueue gainQueue(kGainId, {{0, 0.1}});
    vhost::ParamChanges changes;
    if (points)
        changes.queues.push_back(&gainQueue);
    vhost::MonoBlock block(sig.data(), out.data(), (int32)n, &changes);
    Vst::ProcessData& data = block.data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;

    sv_src_int_coeffs fc;
    sv_src_int_init(&fc, -2);
    sv_src_int_state fs;
    sv_src_int_reset_state(&fc, &fs, 0.0f);

    double gain = 0.1, step = 5e-4;
    size_t at = 0, floorAt = 0;
    double processSeconds = 0.0, floorSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
#if defined(TEST_DENORMAL_MODE)
    // The host's own mode, given back after the run.
    const testsupport::ControlScope control;
    if (hostFlush)
        control.set(control.saved() | testsupport::kFlushBits);
#else
    if (hostFlush) {
        state.SkipWithError("host_flush needs the thread's flush control");
        return;
    }
#endif
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint64_t k = 0; k < calls; ++k) {
            if (at + n > sig.size())
                at = 0;
            block.in = const_cast<float*>(sig.data()) + at;
            at += n;
            gainQueue.points[0].value = gain;
            gain += step;
            if (gain > 0.3 - 1e-9 || gain < 0.1 + 1e-9)
                step = -step;
            plugin.proc->process(data);
            benchmark::DoNotOptimize(out.data());
        }
        const auto t1 = Clock::now();
        for (uint64_t k = 0; k < calls; ++k) {
            if (floorAt + 2 * n > sig.size())
                floorAt = 0;
            bench::floorKernel(&fc, &fs, sig.data() + floorAt, 2 * n);
            floorAt += 2 * n;
            benchmark::DoNotOptimize(fs);
        }
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        const double p = std::chrono::duration<double>(t1 - t0).count();
        processSeconds += p;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(p);
    }
    const double samples = (double)state.iterations() * (double)(calls * n);
    state.counters["per_sample"] = benchmark::Counter(processSeconds * 1e9 / samples);
    state.counters["floor"] = benchmark::Counter(floorSeconds * 1e9 / samples);
    state.counters["ratio"] = benchmark::Counter(processSeconds / floorSeconds);
}

BENCHMARK(BM_Process)
    ->Name("Process")
    ->ArgNames({"n", "points", "host_flush"})
    ->ArgsProduct({{16, 32, 64, 512, 4096}, {0, 1}, {0}})
    ->ArgsProduct({{16, 32, 64}, {0, 1}, {1}})
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("module", OSTRILO_MODULE_PATH);
    benchmark::AddCustomContext("input", "white noise peak 1.5, 48 kHz, Gain 2, Bias 0.3; points:1 moves "
                                         "Gain between normalised 0.1 and 0.3 by 5e-4 per call");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
