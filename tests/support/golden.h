// Three fixed sessions whose outputs were evaluated independently of this
// code base: the input generator, the hash and the expected output values.
// Any port of the engine must give these bits; the tests run them through
// every path that produces output (the fused engine in each vector code, the
// literal chain, the loaded module). Depends on nothing of the product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/denormal_mode.h"

namespace golden {

// 64-bit FNV-1a, one byte at a time.
inline uint64_t fnv1a(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}
// Over float32 words as they lie in memory (little-endian on every target).
inline uint64_t fnv1a(const std::vector<float>& v) { return fnv1a(v.data(), v.size() * sizeof(float)); }

// The sessions' generator: a 32-bit LCG, stepped before each use.
inline uint32_t lcgStep(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

inline uint32_t word(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// A parameter given before sample `at` (engine index: 0 Gain, 1 Bias).
struct Change {
    uint32_t at;
    uint64_t index;
    float value;
};

struct Session {
    const char* name;
    float rate;
    uint32_t n;
    float scale;
    uint32_t zeroFrom;
    uint64_t inputHash;
    // Settled: the changes (all at 0) are given, then the rate again and a
    // reset, so no glide is heard. Otherwise each is given before its sample
    // and glides from the value before.
    bool settled;
    Change changes[6];
    size_t changeCount;
    bool flush; // flush-to-zero and denormals-are-zero, as the component runs
    uint64_t outputHash;
    uint32_t first[4];
    uint32_t last;
};

inline constexpr Session sessions[] = {
    {"S1", 48000.0f, 4800, 1.0f, 4800, 0x7b6e668c116d3d32ull, true,
     {{0, 0, 2.0f}, {0, 1, 0.3f}}, 2, true,
     0x1fd0967aadb72472ull, {0xbc503416u, 0xbeaf2b3au, 0xbf3aa7c5u, 0xbefc205fu}, 0xbf0a383cu},
    {"S2", 44100.0f, 4410, 0.6f, 4410, 0x862c3abf0e5663abull, false,
     {{0, 0, 7.5f}, {768, 1, -1.1f}, {1536, 0, 0.4f}, {2048, 1, 2.5f}, {3072, 0, 10.0f}, {3072, 1, -2.5f}}, 6, true,
     0xfed241149caf389full, {0xbbf9d857u, 0xbe8ba81eu, 0xbf6daa6cu, 0xbf0c4bbbu}, 0x3db13d5cu},
    {"S3", 96000.0f, 9600, 1e-35f, 4800, 0x5c927310968116f5ull, true,
     {{0, 0, 3.0f}}, 1, true,
     0x14fb4cdb9c4b8ea2ull, {0x822cf871u, 0x84c2c948u, 0x85ab7b7bu, 0x8548e7efu}, 0x00000000u},
};
// S3 with subnormals kept: only its hash is known.
inline constexpr uint64_t s3UnflushedHash = 0x776c68e8c61301deull;

// The session's input: a 32-bit LCG from 12345, stepped before each sample,
// scaled in float; zero from zeroFrom on. Computed with subnormals kept,
// whatever the caller's mode (S3's tiny values would otherwise flush).
inline std::vector<float> input(const Session& s)
{
#if defined(TEST_DENORMAL_MODE)
    testsupport::DenormalMode keep(false);
#endif
    std::vector<float> x(s.n);
    uint32_t r = 12345u;
    for (uint32_t i = 0; i < s.n; ++i) {
        const float v = ((static_cast<float>(lcgStep(r) >> 8) / 16777216.0f - 0.5f) * 3.0f) * s.scale;
        x[i] = i < s.zeroFrom ? v : 0.0f;
    }
    return x;
}

// Block boundaries: the sizes taken in turn, each block cut short at the next
// change so that every change falls on a block's first sample.
inline std::vector<uint32_t> blockStarts(const Session& s, const std::vector<uint32_t>& sizes)
{
    std::vector<uint32_t> starts;
    size_t k = 0, c = 0;
    for (uint32_t at = 0; at < s.n;) {
        starts.push_back(at);
        while (c < s.changeCount && s.changes[c].at <= at)
            ++c;
        uint32_t end = at + sizes[k++ % sizes.size()];
        if (c < s.changeCount && s.changes[c].at < end)
            end = s.changes[c].at;
        at = end < s.n ? end : s.n;
    }
    starts.push_back(s.n);
    return starts;
}

} // namespace golden
