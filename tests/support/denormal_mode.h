// The thread's floating-point control word as the tests see it (MXCSR on
// x86, FPCR on aarch64), read and written here alone, and its flush-to-zero
// mode for a scope, on (as the component runs its engine) or off, put back as
// found at the end: FTZ and DAZ in MXCSR, FZ in FPCR (which flushes operands
// and results alike). TEST_DENORMAL_MODE is defined where the tests know the
// control.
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

#if defined(__SSE__) || defined(_M_X64)
using ControlWord = unsigned;
inline constexpr ControlWord kFlushBits = 0x8040u; // FTZ (bit 15) and DAZ (bit 6)
inline ControlWord readControl() { return _mm_getcsr(); }
inline void writeControl(ControlWord w) { _mm_setcsr(w); }
#else
using ControlWord = uint64_t;
inline constexpr ControlWord kFlushBits = ControlWord{1} << 24; // FZ
inline ControlWord readControl()
{
    ControlWord w;
    __asm__ volatile("mrs %0, fpcr" : "=r"(w));
    return w;
}
inline void writeControl(ControlWord w) { __asm__ volatile("msr fpcr, %0" : : "r"(w)); }
#endif

// Control and status as one word: MXCSR on x86, which holds both; on
// aarch64 FPCR and FPSR side by side (their bits do not overlap), FPSR
// holding the cumulative flags (kStatusFlags).
#if defined(__SSE__) || defined(_M_X64)
inline constexpr ControlWord kStatusFlags = 0x3Fu;
inline ControlWord readEnvironment() { return readControl(); }
inline void writeEnvironment(ControlWord w) { writeControl(w); }
#else
inline constexpr ControlWord kStatusFlags = 0x9Fu; // invalid, divide by zero, overflow, underflow, inexact, input denormal
inline ControlWord readEnvironment()
{
    ControlWord sr;
    __asm__ volatile("mrs %0, fpsr" : "=r"(sr));
    return readControl() | sr;
}
inline void writeEnvironment(ControlWord w)
{
    __asm__ volatile("msr fpsr, %0" : : "r"(w & kStatusFlags));
    writeControl(w & ~kStatusFlags);
}
#endif

// The whole control word for a scope (set() changes it), put back as found.
class ControlScope {
public:
    ControlScope() : saved_(readControl()) {}
    explicit ControlScope(ControlWord w) : ControlScope() { writeControl(w); }
    ~ControlScope() { writeControl(saved_); }
    ControlScope(const ControlScope&) = delete;
    ControlScope& operator=(const ControlScope&) = delete;

    ControlWord saved() const { return saved_; }
    void set(ControlWord w) const { writeControl(w); }

private:
    ControlWord saved_;
};

class DenormalMode {
public:
    explicit DenormalMode(bool flush) : saved_(readControl())
    {
        writeControl(flush ? saved_ | kFlushBits : saved_ & ~kFlushBits);
    }
    ~DenormalMode() { writeControl(saved_); }
    DenormalMode(const DenormalMode&) = delete;
    DenormalMode& operator=(const DenormalMode&) = delete;
    // True if the thread's mode is now exactly on (every bit set) or off
    // (none set), as a callee must leave it.
    static bool is(bool flush) { return (readControl() & kFlushBits) == (flush ? kFlushBits : 0); }

private:
    ControlWord saved_;
};

} // namespace testsupport
#endif
