// What the engine's loops are made of, timed one kind of instruction at a
// time on this core: the latency of each (a chain where every instruction
// waits for the one before) and the throughput of the floating-point unit
// (fourteen chains side by side). The engine's speed against the floor comes
// down to these numbers (bench/README.md), so they are measured, not taken
// from a table. x86-64 only; elsewhere every case is skipped.
//
// Counters: cycles (latency cases: cycles per instruction of the chain) or
// per_cycle (throughput cases: instructions started per cycle). A cycle is
// the time of one dependent integer add, timed in the same run and printed
// with the run's context.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kRounds = 4096;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

typedef float Vec4 __attribute__((vector_size(16)));

#define OP8(op) op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t"

using Clock = std::chrono::steady_clock;

// Seconds per dependent integer add: the core's cycle.
double cycleSeconds()
{
    static const double seconds = [] {
        double best = 1.0;
        for (int rep = 0; rep < 5; ++rep) {
            uint64_t x = 0;
            const auto t0 = Clock::now();
            for (int i = 0; i < 1 << 20; ++i)
                __asm__ volatile(OP8("add $1, %0") : "+r"(x));
            const double s = std::chrono::duration<double>(Clock::now() - t0).count() / (8.0 * (1 << 20));
            best = s < best ? s : best;
        }
        return best;
    }();
    return seconds;
}

// Runs `round` kRounds times per iteration and returns the seconds it took in
// all, timed here so that the counters can be plain numbers.
template <class Round> double timeRounds(benchmark::State& state, Round round)
{
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            round();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return seconds;
}

// One chain: every step takes the previous one's result. The values stay
// finite and normal (adding 1 stops changing them at 2^24), so no case takes
// a slow path for denormals.
#define LATENCY(name, op)                                                                    \
    void name(benchmark::State& state)                                                       \
    {                                                                                        \
        Vec4 a = {1.0f, 1.0f, 1.0f, 1.0f};                                                   \
        const Vec4 b = {1.0f, 1.0f, 1.0f, 1.0f};                                             \
        const double s = timeRounds(state, [&] { __asm__ volatile(OP8(op) : "+x"(a) : "x"(b)); }); \
        const double steps = 8.0 * kRounds * (double)state.iterations();                     \
        state.counters["cycles"] = s / steps / cycleSeconds();                               \
    }

LATENCY(BM_LatencyAddss, "addss %1, %0")
LATENCY(BM_LatencyMulss, "mulss %1, %0")
LATENCY(BM_LatencyShufps, "shufps $0x39, %0, %0")
LATENCY(BM_LatencyMovssMerge, "movss %1, %0")
LATENCY(BM_LatencyPaddd, "paddd %1, %0")
// A vector add and a lane splat in turn, one step: what the upsampler's
// recursion does, and what passing values between the two kinds of unit
// costs on top of their own latencies.
LATENCY(BM_LatencyAddpsShufps, "addps %1, %0\n\tshufps $0, %0, %0")

// Fourteen independent chains, seven of each instruction: enough that neither
// latency limits, so what shows is how many the unit starts per cycle.
#define THROUGHPUT(name, x, y)                                                               \
    void name(benchmark::State& state)                                                       \
    {                                                                                        \
        Vec4 r0 = {}, r1 = {}, r2 = {}, r3 = {}, r4 = {}, r5 = {}, r6 = {};                  \
        Vec4 r7 = {}, r8 = {}, r9 = {}, r10 = {}, r11 = {}, r12 = {}, r13 = {};              \
        const Vec4 b = {};                                                                   \
        const double s = timeRounds(state, [&] {                                             \
            __asm__ volatile(x " %14, %0\n\t" y " %14, %1\n\t" x " %14, %2\n\t"             \
                             y " %14, %3\n\t" x " %14, %4\n\t" y " %14, %5\n\t"             \
                             x " %14, %6\n\t" y " %14, %7\n\t" x " %14, %8\n\t"             \
                             y " %14, %9\n\t" x " %14, %10\n\t" y " %14, %11\n\t"           \
                             x " %14, %12\n\t" y " %14, %13"                                \
                             : "+x"(r0), "+x"(r1), "+x"(r2), "+x"(r3), "+x"(r4), "+x"(r5),   \
                               "+x"(r6), "+x"(r7), "+x"(r8), "+x"(r9), "+x"(r10), "+x"(r11), \
                               "+x"(r12), "+x"(r13)                                          \
                             : "x"(b));                                                      \
        });                                                                                  \
        const double ops = 14.0 * kRounds * (double)state.iterations();                      \
        state.counters["per_cycle"] = ops / (s / cycleSeconds());                            \
    }

THROUGHPUT(BM_ThroughputAddss, "addss", "addss")
THROUGHPUT(BM_ThroughputMulss, "mulss", "mulss")
THROUGHPUT(BM_ThroughputAddssMulss, "addss", "mulss")
THROUGHPUT(BM_ThroughputAddssMovss, "addss", "movss")
THROUGHPUT(BM_ThroughputMovss, "movss", "movss")

#else

void skip(benchmark::State& state) { state.SkipWithError("written for x86-64"); }
#define BM_LatencyAddss skip
#define BM_LatencyMulss skip
#define BM_LatencyShufps skip
#define BM_LatencyMovssMerge skip
#define BM_LatencyPaddd skip
#define BM_LatencyAddpsShufps skip
#define BM_ThroughputAddss skip
#define BM_ThroughputMulss skip
#define BM_ThroughputAddssMulss skip
#define BM_ThroughputAddssMovss skip
#define BM_ThroughputMovss skip

#endif

BENCHMARK(BM_LatencyAddss)->Name("Latency/addss");
BENCHMARK(BM_LatencyMulss)->Name("Latency/mulss");
BENCHMARK(BM_LatencyShufps)->Name("Latency/shufps");
BENCHMARK(BM_LatencyMovssMerge)->Name("Latency/movss_merge");
BENCHMARK(BM_LatencyPaddd)->Name("Latency/paddd");
BENCHMARK(BM_LatencyAddpsShufps)->Name("Latency/addps+shufps");
BENCHMARK(BM_ThroughputAddss)->Name("Throughput/addss");
BENCHMARK(BM_ThroughputMulss)->Name("Throughput/mulss");
BENCHMARK(BM_ThroughputAddssMulss)->Name("Throughput/addss+mulss");
BENCHMARK(BM_ThroughputAddssMovss)->Name("Throughput/addss+movss_merge");
BENCHMARK(BM_ThroughputMovss)->Name("Throughput/movss_merge");

} // namespace

int main(int argc, char** argv)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    char clock[64];
    snprintf(clock, sizeof clock, "%.3f ns (%.2f GHz)", cycleSeconds() * 1e9, 1e-9 / cycleSeconds());
    benchmark::AddCustomContext("cycle", clock);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
