// Floating-point exceptions unmasked as some hosts leave them on their audio
// threads, and a way to run a call under them and see whether it trapped.
// x86: MXCSR, whose bits 7 to 12 mask invalid (0x80), denormal (0x100),
// divide-by-zero (0x200), overflow (0x400), underflow (0x800) and precision
// (0x1000); a clear mask bit traps. aarch64: FPCR's trap enables IOE (bit 8),
// DZE (9) and OFE (10), a set bit traps; most cores and QEMU have none, the
// bits then read back as 0 and nothing can trap, but the word must still come
// back as it was. TEST_FP_TRAPS is defined where the tests know the register
// and can catch the trap (POSIX signals: not on Windows).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/denormal_mode.h"

#if defined(_WIN32)
#elif defined(__SSE__)
#define TEST_FP_TRAPS 1
#elif defined(__aarch64__)
#define TEST_FP_TRAPS 1
#endif

#if defined(TEST_FP_TRAPS)
namespace testsupport {

struct TrapMode {
    const char* name;
    uint64_t word; // the whole control word the host thread has
};

#if defined(__SSE__)
// Delphi-built hosts start threads with 0x1900 (invalid, divide-by-zero and
// overflow unmasked); unmasking invalid alone (0x1f00) is enough to trap.
inline constexpr TrapMode trapModes[] = {
    {"invalid_divide_overflow_0x1900", 0x1900},
    {"invalid_0x1f00", 0x1f00},
    {"invalid_divide_0x1d00", 0x1d00},
    {"divide_overflow_0x1980", 0x1980},
};
// The exception flags (bits 0 to 5): the call may raise them.
inline constexpr uint64_t trapFlagBits = 0x3f;
#else
// The same exceptions as the x86 words, as trap enables.
inline constexpr TrapMode trapModes[] = {
    {"invalid_divide_overflow", 0x700},
    {"invalid", 0x100},
    {"invalid_divide", 0x300},
    {"divide_overflow", 0x600},
};
// FPCR holds no flags (FPSR does).
inline constexpr uint64_t trapFlagBits = 0;
#endif
inline uint64_t readTrapWord() { return testsupport::readControl(); }
inline void writeTrapWord(uint64_t w) { testsupport::writeControl(static_cast<testsupport::ControlWord>(w)); }

// What a host plays while the traps are armed: silence (every difference the
// clipper sees is 0), a sine, and a sine so loud (1e30, below the engine's
// input limit) that the clipper's squared differences overflow.
struct TrapSignal {
    const char* name;
    float amplitude;
};
inline constexpr TrapSignal trapSignals[] = {{"silence", 0.0f}, {"sine", 0.5f}, {"loud", 1e30f}};
inline std::vector<float> trapSignal(const TrapSignal& s, size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = s.amplitude * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
    return v;
}

// Test parameters print as their names.
inline void PrintTo(const TrapMode& m, std::ostream* os) { *os << m.name; }
inline void PrintTo(const TrapSignal& s, std::ostream* os) { *os << s.name; }

// Every mode with every signal, as a test parameter named after both.
using TrapCase = std::tuple<TrapMode, TrapSignal>;
inline auto trapCases() { return ::testing::Combine(::testing::ValuesIn(trapModes), ::testing::ValuesIn(trapSignals)); }
inline std::string trapCaseName(const ::testing::TestParamInfo<TrapCase>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

struct TrapRun {
    bool trapped;       // the call ended in SIGFPE
    uint64_t wordSet;   // the control word as the thread had it on entry (read back)
    uint64_t wordAfter; // and as the call left it
};

// No trap, and the word came back as it went in, raised flags aside.
inline ::testing::AssertionResult cameBackClean(const TrapRun& run)
{
    if (run.trapped)
        return ::testing::AssertionFailure() << "SIGFPE";
    if ((run.wordAfter & ~trapFlagBits) != (run.wordSet & ~trapFlagBits))
        return ::testing::AssertionFailure() << std::hex << "control word 0x" << run.wordSet << " came back as 0x"
                                             << run.wordAfter;
    return ::testing::AssertionSuccess();
}

namespace detail {
inline sigjmp_buf& trapJump()
{
    static thread_local sigjmp_buf jump;
    return jump;
}
inline void onTrap(int) { siglongjmp(trapJump(), 1); }
} // namespace detail

// Runs call with the thread's control word at word (flags cleared) and says
// whether it trapped and which word it left; the test's own word and signal
// handler are put back afterwards. A call that traps is abandoned where it
// trapped.
template <typename Call>
TrapRun runUnderTrapWord(uint64_t word, Call&& call)
{
    struct sigaction action, previous;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = detail::onTrap;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous);
    const uint64_t saved = readTrapWord();
    // What changes between the jump's two returns lives in volatiles.
    volatile bool trapped = false;
    volatile uint64_t set = 0, after = 0;
    if (sigsetjmp(detail::trapJump(), 1) == 0) {
        writeTrapWord(word);
        set = readTrapWord();
        call();
        after = readTrapWord();
    } else {
        trapped = true;
        after = readTrapWord();
    }
    writeTrapWord(saved);
    sigaction(SIGFPE, &previous, nullptr);
    return TrapRun{trapped, set, after};
}

} // namespace testsupport
#endif
