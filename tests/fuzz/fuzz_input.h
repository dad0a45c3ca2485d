// What every fuzz target takes its input with: a reader of choices from the
// front of the input, the doubles that matter to a parameter or a rate, the
// floating-point control words a host may leave on its threads, and the check
// that stops on a broken invariant. Nothing of any plug-in format.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace fuzzhost {

// A broken invariant: say which and stop, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond);       \
            abort();                                                                           \
        }                                                                                      \
    } while (0)

inline bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// The input, read from the front: each choice takes the next byte or bytes,
// and an input that has run out reads as zeros. Byte value 0 is the most
// ordinary choice wherever there is one, so short inputs are plain host calls
// and seeds are easy to write by hand (tests/fuzz/make_seeds.py).
struct Reader {
    const uint8_t* p;
    size_t n;

    bool empty() const { return n == 0; }
    uint8_t u8()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    template <typename T>
    T raw()
    {
        uint8_t b[sizeof(T)] = {};
        for (uint8_t& x : b)
            x = u8();
        T v;
        memcpy(&v, b, sizeof v);
        return v;
    }
    uint16_t u16() { return raw<uint16_t>(); }
    uint32_t u32() { return raw<uint32_t>(); }
    // One of count choices, 0 to count - 1.
    int pick(int count) { return u8() % count; }
    std::vector<uint8_t> bytes(size_t count)
    {
        size_t k = count < n ? count : n;
        std::vector<uint8_t> v(p, p + k);
        p += k;
        n -= k;
        return v;
    }
    std::vector<uint8_t> rest() { return bytes(n); }
};

// Doubles that matter to a parameter or a rate, or any bit pattern.
inline constexpr double specialDoubles[] = {
    0.0, 0.5, 1.0, -0.0, -1.0, 2.0, 1e-300, -1e-300, 1e300, -1e300, 4.9e-324, 1.7976931348623157e308,
    INFINITY, -INFINITY, NAN, -NAN, 0.09090909090909091, 1.2, -0.25, 1e8, 1e8 + 1, 44100.0, 48000.0,
    192000.0, 1e-45, 1e16, 9.999999999999999e15, 0.75, 0.25,
};

inline double pickDouble(Reader& in)
{
    uint8_t how = in.u8();
    if (how < 128)
        return specialDoubles[how % (sizeof specialDoubles / sizeof specialDoubles[0])];
    if (how < 192)
        return -2.0 + 5.0 * (in.u16() / 65535.0);
    uint64_t bits = in.raw<uint64_t>();
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Any float bit pattern: NaNs, infinities, denormals, huge values.
inline float rawFloat(Reader& in)
{
    uint32_t bits = in.u32();
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Samples for a block: 0 16-bit audio, 1 loud audio (up to 3e30, below the
// engine's input limit, where the clipper's squared differences overflow),
// 2 any bit pattern.
inline constexpr int blockSampleModes = 3;
inline float pickBlockSample(Reader& in, int mode)
{
    switch (mode) {
    case 0: return static_cast<float>(static_cast<int16_t>(in.u16())) * (1.0f / 32768.0f);
    case 1: return static_cast<float>(static_cast<int16_t>(in.u16())) * 1e26f;
    default: return rawFloat(in);
    }
}

// A block's length: 0, 1, one chunk, one more, long, or anything up to 300.
inline uint32_t pickFrames(Reader& in)
{
    switch (in.pick(8)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 16;
    case 3: return 17;
    case 4: return 1024 + in.u16() % 7169;
    default: return 1 + in.u16() % 300;
    }
}

// The thread's MXCSR as hosts leave it: the default, flushing on or half
// on, other rounding modes, and exceptions unmasked as some hosts run their
// audio threads (invalid, divide-by-zero and overflow; invalid alone; invalid
// and divide-by-zero; divide-by-zero and overflow). A plug-in call must not
// trap under any of them and must give the word back as it found it, raised
// flags aside.
#if defined(__SSE__)
inline constexpr unsigned hostControlWords[] = {
    0x1f80, 0x1f80 | 0x8040, 0x1f80 | 0x8000, 0x1f80 | 0x40, 0x7f80, 0x3f80 | 0x8000,
    0x1900, 0x1f00, 0x1d00, 0x1980, 0x1900 | 0x8040, 0x1f00 | 0x8040, 0x0000,
};
inline constexpr unsigned flagBits = 0x3f;
inline unsigned pickControlWord(Reader& in)
{
    return hostControlWords[in.u8() % (sizeof hostControlWords / sizeof hostControlWords[0])];
}
// Runs call with the thread's MXCSR at word (flags clear) and checks that the
// call gives it back unchanged but for raised flags; the harness's own word
// is put back afterwards.
template <typename Call>
inline void underControlWord(unsigned word, Call&& call)
{
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(word);
    call();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    FUZZ_CHECK((after & ~flagBits) == word);
}
#else
inline unsigned pickControlWord(Reader& in) { return in.u8(), 0u; }
template <typename Call>
inline void underControlWord(unsigned, Call&& call) { call(); }
#endif

// The clipper bounds its output: at most 2 after the offset is taken off, 20
// after compensating the smallest gain; the downsampler adds a little. Every
// target checks each output sample against this, and fills what the plug-in
// should leave alone with `untouched` to see that it does.
inline constexpr float outputLimit = 64.0f;
inline constexpr float untouched = 12345.0f;

} // namespace fuzzhost
