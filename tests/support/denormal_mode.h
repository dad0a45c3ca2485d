// The thread's flush-to-zero mode for a scope, on (as the component runs its
// engine) or off, put back as found at the end: FTZ and DAZ in MXCSR on x86,
// FZ in FPCR on aarch64 (which flushes operands and results alike).
// TEST_DENORMAL_MODE is defined where the tests know the control.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define TEST_DENORMAL_MODE 1
#elif defined(__aarch64__)
#define TEST_DENORMAL_MODE 1
#endif

#if defined(TEST_DENORMAL_MODE)
namespace testsupport {

class DenormalMode {
public:
    explicit DenormalMode(bool flush) : saved_(read()) { write(flush ? saved_ | kBits : saved_ & ~kBits); }
    ~DenormalMode() { write(saved_); }
    DenormalMode(const DenormalMode&) = delete;
    DenormalMode& operator=(const DenormalMode&) = delete;
    // True if the thread's mode is now exactly on (every bit set) or off
    // (none set), as a callee must leave it.
    static bool is(bool flush) { return (read() & kBits) == (flush ? kBits : 0); }

private:
#if defined(__SSE__) || defined(_M_X64)
    using Word = unsigned;
    static constexpr Word kBits = 0x8040u;
    static Word read() { return _mm_getcsr(); }
    static void write(Word w) { _mm_setcsr(w); }
#else
    using Word = uint64_t;
    static constexpr Word kBits = Word{1} << 24;
    static Word read()
    {
        Word w;
        __asm__ volatile("mrs %0, fpcr" : "=r"(w));
        return w;
    }
    static void write(Word w) { __asm__ volatile("msr fpcr, %0" : : "r"(w)); }
#endif
    Word saved_;
};

} // namespace testsupport
#endif
