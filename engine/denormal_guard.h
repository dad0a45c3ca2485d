// Flush-to-zero and no floating-point traps for the length of a process call,
// whatever the format: the thread's control word gets its flush bits set and
// every exception masked on entry, and both put back as the caller had them
// on exit.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fpcontrol {

// The thread's floating-point control word: on x86 MXCSR, with FTZ (bit 15)
// and DAZ (bit 6) and the six exception masks (bits 7 to 12, a set bit masks);
// on aarch64 FPCR, with FZ (bit 24), which flushes inputs and results alike,
// and the trap enables (bits 8 to 12 and 15, a set bit traps; most cores have
// none and read them as 0). aarch64 keeps its exception flags apart, in FPSR,
// which is never touched here.
//
// Some hosts run their audio threads with exceptions unmasked. The chain
// computes values it then throws away (a reciprocal of a zero difference, the
// square of a large one, both halves of a select), and the parameter
// handling compares values a host may send as NaN: masked, these only raise
// flags; unmasked, the first one traps. So the call runs masked.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
using ControlWord = unsigned;
constexpr ControlWord flushBits = 0x8000 | 0x40;
constexpr ControlWord setBits = flushBits | 0x1f80; // flushing on, every exception masked
constexpr ControlWord clearBits = 0;
inline ControlWord readControl() { return _mm_getcsr(); }
inline void writeControl(ControlWord v) { _mm_setcsr(v); }
#define OSTRILO_FLUSH_CONTROL 1
#elif defined(__aarch64__)
using ControlWord = uint64_t;
constexpr ControlWord flushBits = ControlWord(1) << 24;
constexpr ControlWord setBits = flushBits;
constexpr ControlWord clearBits = 0x9f00; // IDE, IXE, UFE, OFE, DZE, IOE: no trap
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
// The bits the guard sets or clears for the call and puts back after it.
constexpr ControlWord guardedBits = setBits | clearBits;

// Flushing on and traps off for the call, those bits put back as the thread
// had them. The word is read again at the end so that whatever else changed
// meanwhile (on x86 the exception flags the call raised) stays as it is then;
// the rounding mode is never touched. Writing the control register is slow on
// every core, so it is written only when a bit actually has to change: at
// most once to set, once to restore.
struct DenormalGuard {
    ControlWord found;
    DenormalGuard()
    {
        const ControlWord v = readControl();
        found = v & guardedBits;
        const ControlWord want = (v | setBits) & ~clearBits;
        if (want != v)
            writeControl(want);
    }
    ~DenormalGuard()
    {
        const ControlWord v = readControl();
        const ControlWord back = (v & ~guardedBits) | found;
        if (back != v)
            writeControl(back);
    }
};
#else
struct DenormalGuard {};
#endif

} // namespace fpcontrol

using fpcontrol::DenormalGuard;
