// Flush-to-zero for the length of a process call, whatever the format: the
// thread's floating-point control word gets its flush bits set on entry and
// put back as the caller had them on exit.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fpcontrol {

// The thread's floating-point control word and its flush bits: on x86 MXCSR
// with FTZ (bit 15) and DAZ (bit 6), on aarch64 FPCR with FZ (bit 24), which
// flushes inputs and results alike. aarch64 keeps its exception flags apart,
// in FPSR, which is never touched here.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
using ControlWord = unsigned;
constexpr ControlWord flushBits = 0x8000 | 0x40;
inline ControlWord readControl() { return _mm_getcsr(); }
inline void writeControl(ControlWord v) { _mm_setcsr(v); }
#define OSTRILO_FLUSH_CONTROL 1
#elif defined(__aarch64__)
using ControlWord = uint64_t;
constexpr ControlWord flushBits = ControlWord(1) << 24;
inline ControlWord readControl()
{
    ControlWord v;
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
inline void writeControl(ControlWord v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
#define OSTRILO_FLUSH_CONTROL 1
#endif

#if defined(OSTRILO_FLUSH_CONTROL)
// Flushing on for the call, the flush bits put back as the thread had them.
// The word is read again at the end so that whatever else changed meanwhile
// (on x86 the exception flags the call raised) stays as it is then. Writing
// the control register is slow on every core, so it is written only when a
// flush bit actually has to change: at most once to set, once to restore.
struct DenormalGuard {
    ControlWord found;
    DenormalGuard()
    {
        const ControlWord v = readControl();
        found = v & flushBits;
        if (found != flushBits)
            writeControl(v | flushBits);
    }
    ~DenormalGuard()
    {
        const ControlWord v = readControl();
        if ((v & flushBits) != found)
            writeControl((v & ~flushBits) | found);
    }
};
#else
struct DenormalGuard {};
#endif

} // namespace fpcontrol

using fpcontrol::DenormalGuard;
