// What the fixed cross-processor sessions share (tests/cross/raw_render.cpp
// through the VST 3 module, tests/lv2/lv2_raw_render.cpp through the LV2
// object): their input signal and the raw float files they read and write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace crosssession {

inline uint32_t next(uint32_t& r) { return r = r * 1664525u + 1013904223u; }

inline float fromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// n samples built from integers with exactly rounded conversions only, so
// every build writes the same bits: loud noise that clips, random subnormals
// of both signs, alternating +0 and -0, a square wave, silence after a loud
// burst (the chain's memory decays through the subnormal range) and values
// just above the smallest normal.
inline std::vector<float> input(int64_t n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t r = 12345u;
    for (int64_t i = 0; i < n; ++i) {
        float v = 0.0f;
        switch ((i / 160) % 6) {
        case 0: v = static_cast<float>(static_cast<int32_t>(next(r))) * 0x1p-30f; break;
        case 1: v = fromBits(next(r) & 0x807FFFFFu); break;
        case 2: v = (i & 1) ? -0.0f : 0.0f; break;
        case 3: v = ((i / 23) & 1 ? 1.3f : -1.1f) + static_cast<float>(static_cast<int32_t>(next(r) >> 20)) * 0x1p-14f; break;
        case 4: v = (i % 160) < 24 ? 2.0f : 0.0f; break;
        default: v = fromBits(0x00800000u | (next(r) & 0x80000FFFu)); break;
        }
        x[static_cast<size_t>(i)] = v;
    }
    return x;
}

inline bool writeFloats(const char* path, const std::vector<float>& v)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

inline bool readFloats(const char* path, std::vector<float>& v)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    v.clear();
    float buf[1024];
    size_t got;
    while ((got = std::fread(buf, sizeof(float), 1024, f)) > 0)
        v.insert(v.end(), buf, buf + got);
    const bool ok = !std::ferror(f) && std::ftell(f) % static_cast<long>(sizeof(float)) == 0;
    std::fclose(f);
    return ok;
}

} // namespace crosssession
