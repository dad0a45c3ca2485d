// Flush-to-zero and denormals-are-zero for the length of a run call, and the
// caller's flush bits put back afterwards, as the VST 3 process call keeps
// them: the same arithmetic on subnormals in every format, so the same bits.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace lv2 {

// The thread's floating-point control word and its flush bits: on x86 MXCSR
// with FTZ (bit 15) and DAZ (bit 6), on aarch64 FPCR with FZ (bit 24), which
// flushes inputs and results alike. aarch64 keeps its exception flags apart,
// in FPSR, which is never touched here.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
using ControlWord = unsigned;
constexpr ControlWord flushBits = 0x8000 | 0x40;
inline ControlWord readControl() { return _mm_getcsr(); }
inline void writeControl(ControlWord v) { _mm_setcsr(v); }
#define OSTRILO_LV2_FLUSH_CONTROL 1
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
#define OSTRILO_LV2_FLUSH_CONTROL 1
#endif

#if defined(OSTRILO_LV2_FLUSH_CONTROL)
// The word is read again at the end so that whatever else changed meanwhile
// (on x86 the exception flags the call raised) stays as it is then; it is
// written only when a flush bit has to change, as writing it is slow.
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

} // namespace lv2
