// The guard every format puts around its audio-thread calls: flushing on and
// every floating-point exception masked for the call, the thread's own bits
// back after it; and the engine in each of its codes (the vector codes and
// the scalar chain) run under it on a thread that has exceptions unmasked.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/denormal_guard.h"
#include "engine/engine.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/fp_traps.h"

#if defined(TEST_FP_TRAPS)
namespace {

using testsupport::readTrapWord;
using testsupport::writeTrapWord;

// The control word on entry, inside the guard and after it. x86: MXCSR, FTZ
// 0x8000, DAZ 0x40, masks 0x1f80, rounding 0x6000, flags 0x3f. aarch64:
// FPCR, FZ bit 24, trap enables 0x9f00, rounding bits 22-23 (trap enables a
// core lacks read as 0, so the words are compared as read back).
struct GuardCase {
    const char* name;
    uint64_t entry;
    uint64_t inside; // what the guard makes of entry
};
#if defined(__SSE__)
const GuardCase guardCases[] = {
    {"default", 0x1f80, 0x9fc0},
    {"flushing_already", 0x9fc0, 0x9fc0},
    {"invalid_divide_overflow_unmasked", 0x1900, 0x9fc0},
    {"all_unmasked_round_toward_zero", 0x6000, 0xffc0},
    {"invalid_unmasked_ftz_only_round_up", 0x5f00 | 0x8000, 0xdfc0},
    {"flags_raised_divide_unmasked_daz", 0x1d00 | 0x40 | 0x3f, 0x9fc0 | 0x3f},
};
#else
constexpr uint64_t fz = uint64_t(1) << 24, roundDown = uint64_t(2) << 22;
const GuardCase guardCases[] = {
    {"default", 0, fz},
    {"flushing_already", fz, fz},
    {"invalid_divide_overflow_enabled", 0x700, fz},
    {"all_enabled_round_down", 0x9f00 | roundDown, fz | roundDown},
    {"invalid_enabled_with_fz", 0x100 | fz, fz},
};
#endif

class DenormalGuardWords : public ::testing::TestWithParam<GuardCase> {};

TEST_P(DenormalGuardWords, SetForTheCallAndPutBack)
{
    const GuardCase& c = GetParam();
    const uint64_t saved = readTrapWord();
    writeTrapWord(c.entry);
    const uint64_t entry = readTrapWord(); // as this core keeps it
    uint64_t inside;
    {
        DenormalGuard guard;
        inside = readTrapWord();
    }
    const uint64_t after = readTrapWord();
    writeTrapWord(saved);
    EXPECT_EQ(inside, c.inside) << std::hex << inside;
    EXPECT_EQ(after, entry) << std::hex << after;
}

#if defined(__SSE__)
// A flag the call raises stays raised after it; the masks go back unmasked.
TEST(DenormalGuard, FlagsRaisedDuringTheCallStay)
{
    const auto run = testsupport::runUnderTrapWord(0x1900, [] {
        DenormalGuard guard;
        volatile float big = 3e38f, zero = 0.0f;
        volatile float over = big * 10.0f, inf = 1.0f / zero;
        (void)over;
        (void)inf;
    });
    ASSERT_FALSE(run.trapped) << "SIGFPE";
    // overflow, divide-by-zero and inexact raised
    EXPECT_EQ(run.wordAfter, uint64_t{0x1900 | 0x08 | 0x04 | 0x20}) << std::hex << run.wordAfter;
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, DenormalGuardWords, ::testing::ValuesIn(guardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine's codes: the baseline vector code, AVX-512 where there is one,
// and the scalar chain the modules define (the fallback before a reset).
struct Code {
    const char* name;
    uint8_t isa;
    bool chunked;
};
const Code codes[] = {
    {"baseline", ENGINE_ISA_BASE, false},
#if defined(__x86_64__) || defined(_M_X64)
    {"avx512", ENGINE_ISA_AVX512, false},
#endif
    {"scalar_chain", ENGINE_ISA_BASE, true},
};
void PrintTo(const Code& c, std::ostream* os) { *os << c.name; }

// Two blocks of 256 samples: settled, then gliding to a new gain and bias.
std::vector<float> runEngine(const Code& code, const std::vector<float>& in)
{
    Engine e;
    engine_init(&e);
    engine_set_isa(&e, code.isa);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, 1.0f);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.0f);
    engine_set_sample_rate(&e, 48000.0f);
    engine_reset(&e);
    std::vector<float> out(2 * in.size());
    for (int block = 0; block < 2; ++block) {
        if (block == 1) {
            engine_set_parameter(&e, ENGINE_PARAM_GAIN, 2.5f);
            engine_set_parameter(&e, ENGINE_PARAM_BIAS, 0.7f);
        }
        float* y = out.data() + block * in.size();
        if (code.chunked) {
            engine_process_chunked(&e, in.data(), y, in.size());
        } else {
            const float* xs[1] = {in.data()};
            float* ys[1] = {y};
            engine_process(&e, xs, ys, in.size());
        }
    }
    return out;
}

class EngineUnderTraps
    : public ::testing::TestWithParam<std::tuple<Code, testsupport::TrapMode, testsupport::TrapSignal>> {};

TEST_P(EngineUnderTraps, NoTrapSameBits)
{
    const Code& code = std::get<0>(GetParam());
    {
        Engine probe;
        engine_init(&probe);
        if (engine_set_isa(&probe, code.isa) != code.isa)
            GTEST_SKIP() << "this processor or system cannot run this vector code";
    }
    const std::vector<float> in = testsupport::trapSignal(std::get<2>(GetParam()), 256);
    std::vector<float> want;
    {
        testsupport::DenormalMode flush(true);
        want = runEngine(code, in);
    }
    std::vector<float> got;
    const auto run = testsupport::runUnderTrapWord(std::get<1>(GetParam()).word, [&] {
        DenormalGuard guard;
        got = runEngine(code, in);
    });
    ASSERT_TRUE(testsupport::cameBackClean(run));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
    for (float v : got)
        ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineUnderTraps,
                         ::testing::Combine(::testing::ValuesIn(codes), ::testing::ValuesIn(testsupport::trapModes),
                                            ::testing::ValuesIn(testsupport::trapSignals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    "_" + std::get<2>(info.param).name;
                         });

} // namespace
#endif
