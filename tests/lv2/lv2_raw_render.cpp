// One fixed session through the built LV2 object, as an LV2 host drives it,
// written as raw 32-bit floats in the processor's byte order: built for every
// Linux processor, run on x86-64 and (under QEMU) on aarch64 over the same
// input, the two outputs must be the same bytes. The same command line as the
// VST 3 session's raw_render, so tests/cross/compare_renders.sh runs either.
//   lv2_raw_render --signal FILE   writes the session's input
//   lv2_raw_render IN OUT          renders IN (raw floats) into OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/cross/session_io.h"

namespace {

// Three rates in turn (a new instance for each, as LV2 hosts do when the
// rate changes, and a deactivate/activate half-way through each), blocks
// that straddle the engine's 16-sample chunks, and run(0) among them.
struct Segment {
    double rate;
    int64_t length;
};
constexpr Segment segments[] = {{44100.0, 2600}, {96000.0, 2200}, {22050.0, 1400}};
constexpr uint32_t blockSizes[] = {16, 1, 15, 17, 7, 0, 32, 33, 100, 3, 64, 511, 2, 48, 31, 257};

// Control values at the first block start at or after a sample position,
// out of range and not finite now and then, as hosts send them.
struct Change {
    int64_t at;
    uint32_t port;
    float value;
};
constexpr Change changes[] = {
    {0, lv2host::portGain, 3.0f},     {0, lv2host::portBias, 0.0f},    {40, lv2host::portGain, 8.0f},
    {300, lv2host::portBias, 1.0f},   {301, lv2host::portGain, 0.5f},  {640, lv2host::portBias, -2.0f},
    {900, lv2host::portGain, 10.0f},  {1200, lv2host::portGain, 0.1f}, {1201, lv2host::portBias, 2.5f},
    {1700, lv2host::portGain, 12.0f}, {2100, lv2host::portBias, -4.0f}, {2600, lv2host::portGain, 6.2f},
    {3000, lv2host::portBias, __builtin_nanf("")}, {3333, lv2host::portGain, 1.5f}, {4000, lv2host::portBias, 0.3f},
    {4400, lv2host::portGain, __builtin_inff()},   {4801, lv2host::portGain, 4.4f}, {5201, lv2host::portBias, -1.7f},
    {5900, lv2host::portGain, 0.7f},
};

// The session's input: as many samples as its segments hold.
std::vector<float> sessionInput()
{
    int64_t n = 0;
    for (const Segment& s : segments)
        n += s.length;
    return crosssession::input(n);
}


bool render(const std::vector<float>& in, std::vector<float>& out, int& blocks)
{
    out.assign(in.size(), 0.0f);
    const int64_t total = static_cast<int64_t>(in.size());
    int64_t pos = 0, segmentEnd = 0;
    size_t nextChange = 0, sizeIndex = 0;
    float gain = lv2host::defaultGain, bias = lv2host::defaultBias;
    blocks = 0;
    for (size_t s = 0; s < sizeof segments / sizeof segments[0] && pos < total; ++s) {
        lv2host::Instance p(segments[s].rate);
        if (!p.ok())
            return false;
        segmentEnd += segments[s].length;
        if (segmentEnd > total || s + 1 == sizeof segments / sizeof segments[0])
            segmentEnd = total;
        const int64_t half = pos + (segmentEnd - pos) / 2;
        bool cycled = false;
        while (pos < segmentEnd) {
            if (!cycled && pos >= half) {
                p.d->deactivate(p.h);
                p.d->activate(p.h);
                cycled = true;
            }
            const int64_t want = blockSizes[sizeIndex++ % (sizeof blockSizes / sizeof blockSizes[0])];
            const uint32_t n = static_cast<uint32_t>(want < segmentEnd - pos ? want : segmentEnd - pos);
            for (; nextChange < sizeof changes / sizeof changes[0] && changes[nextChange].at <= pos; ++nextChange)
                (changes[nextChange].port == lv2host::portGain ? gain : bias) = changes[nextChange].value;
            p.gain = gain;
            p.bias = bias;
            p.run(in.data() + pos, out.data() + pos, n);
            pos += n;
            ++blocks;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return crosssession::sessionMain("lv2_raw_render", argc, argv, sessionInput(), [] {
        lv2host::Library& lib = lv2host::sharedLibrary();
        return lib.descriptor(0) ? std::string() : "cannot load " + lv2host::objectPath() + ": " + lib.error;
    }, render);
}
