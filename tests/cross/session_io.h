// What the fixed cross-processor sessions share (tests/cross/raw_render.cpp
// through the VST 3 module, tests/lv2/lv2_raw_render.cpp through the LV2
// object): their input signal, the raw float files they read and write, and
// their command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/golden.h"

namespace crosssession {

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
        case 0: v = static_cast<float>(static_cast<int32_t>(golden::lcgStep(r))) * 0x1p-30f; break;
        case 1: v = fromBits(golden::lcgStep(r) & 0x807FFFFFu); break;
        case 2: v = (i & 1) ? -0.0f : 0.0f; break;
        case 3: v = ((i / 23) & 1 ? 1.3f : -1.1f) + static_cast<float>(static_cast<int32_t>(golden::lcgStep(r) >> 20)) * 0x1p-14f; break;
        case 4: v = (i % 160) < 24 ? 2.0f : 0.0f; break;
        default: v = fromBits(0x00800000u | (golden::lcgStep(r) & 0x80000FFFu)); break;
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

// The command line of both programs:
//   NAME --signal FILE   writes the session's input
//   NAME IN OUT          renders IN (raw floats) into OUT
// load() says why the plug-in cannot be used (empty when it can); render(in,
// out, blocks) runs the session, false when the plug-in made no instance.
template <typename Load, typename Render>
int sessionMain(const char* name, int argc, char** argv, const std::vector<float>& input, Load load, Render render)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--signal") {
        if (!writeFloats(args[1].c_str(), input)) {
            std::fprintf(stderr, "%s: cannot write %s\n", name, args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() != 2 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "usage: %s --signal FILE\n       %s IN OUT\n", name, name);
        return 2;
    }
    std::vector<float> in, out;
    if (!readFloats(args[0].c_str(), in) || in.empty()) {
        std::fprintf(stderr, "%s: %s is not a non-empty file of 32-bit floats\n", name, args[0].c_str());
        return 1;
    }
    if (const std::string why = load(); !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        return 1;
    }
    int blocks = 0;
    if (!render(in, out, blocks)) {
        std::fprintf(stderr, "%s: the plug-in made no instance\n", name);
        return 1;
    }
    if (!writeFloats(args[1].c_str(), out)) {
        std::fprintf(stderr, "%s: cannot write %s\n", name, args[1].c_str());
        return 1;
    }
    size_t nonzero = 0;
    for (float v : out)
        nonzero += v != 0.0f;
    std::printf("%zu samples in %d blocks, %zu not zero, FNV-1a %016llx\n", out.size(), blocks, nonzero,
                static_cast<unsigned long long>(golden::fnv1a(out)));
    return 0;
}

} // namespace crosssession
