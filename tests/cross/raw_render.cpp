// Renders one fixed session through a built module, as a host drives it, and
// writes the output as raw 32-bit floats in the processor's byte order. The
// same program is built for every Linux processor; run on x86-64 and (under
// QEMU) on aarch64 over the same input, the two outputs must be the same
// bytes. Needs no audio file library, so it builds wherever the module does.
// The module is the one of the build the program belongs to.
//   raw_render --signal FILE   writes the session's input
//   raw_render IN OUT          renders IN (raw floats) into OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"
#include "tests/cross/session_io.h"
#include "tests/support/golden.h"

namespace {

using Steinberg::int32;
using Steinberg::Vst::ParamID;
using testhost::gainId;
using testhost::biasId;

// The session: three sample rates in turn (switched off, set up, switched on
// again between them, as a host does when its rate changes), blocks whose
// sizes straddle the engine's 16-sample chunks (0 carries parameters alone).
struct Segment {
    double rate;
    int64_t length;
};
constexpr Segment segments[] = {{44100.0, 2600}, {96000.0, 2200}, {22050.0, 1400}};
constexpr int32 blockSizes[] = {16, 1, 15, 17, 7, 0, 32, 33, 100, 3, 64, 511, 2, 48, 31, 257};

// Normalised parameter changes at absolute sample positions, delivered in
// the block that holds them at their offset. Steps in Gain and Bias make the
// smoothers glide; several points fall into one block; some land at offset 0
// of a block and some right at a rate change.
struct Change {
    int64_t at;
    ParamID id;
    double value;
};
constexpr Change changes[] = {
    {0, gainId, 0.30},      {0, biasId, 0.50},      {40, gainId, 0.80},     {41, gainId, 0.95},
    {300, biasId, 0.70},    {301, gainId, 0.05},    {640, biasId, 0.15},    {641, biasId, 0.99},
    {642, biasId, 0.42},    {900, gainId, 1.00},    {1200, gainId, 0.00},   {1201, biasId, 0.00},
    {1700, gainId, 0.62},   {1700, biasId, 1.00},   {2100, gainId, 0.33},   {2599, biasId, 0.58},
    {2600, gainId, 0.90},   {2601, biasId, 0.20},   {3000, gainId, 0.12},   {3333, biasId, 0.85},
    {3334, gainId, 0.71},   {4000, biasId, 0.50},   {4400, gainId, 0.97},   {4800, biasId, 0.05},
    {4801, gainId, 0.44},   {5200, gainId, 0.01},   {5201, biasId, 0.93},   {5900, gainId, 0.66},
};

// The session's input: as many samples as its segments hold.
std::vector<float> sessionInput()
{
    int64_t n = 0;
    for (const Segment& s : segments)
        n += s.length;
    return crosssession::input(n);
}


void switchTo(testhost::Component& c, double rate)
{
    c.proc->setProcessing(false);
    c.comp->setActive(false);
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 4096, rate};
    c.proc->setupProcessing(setup);
    c.comp->setActive(true);
    c.proc->setProcessing(true);
}

// Runs the whole session; false if the component could not be made.
bool render(const std::vector<float>& in, std::vector<float>& out, int& blocks)
{
    testhost::Component c(true, true, true, segments[0].rate);
    if (!c.ok())
        return false;
    out.assign(in.size(), 0.0f);
    const int64_t total = static_cast<int64_t>(in.size());
    int64_t pos = 0, segmentEnd = 0;
    size_t nextChange = 0, sizeIndex = 0;
    blocks = 0;
    for (size_t s = 0; s < sizeof segments / sizeof segments[0] && pos < total; ++s) {
        if (s > 0)
            switchTo(c, segments[s].rate);
        segmentEnd += segments[s].length;
        if (segmentEnd > total || s + 1 == sizeof segments / sizeof segments[0])
            segmentEnd = total;
        while (pos < segmentEnd) {
            const int64_t want = blockSizes[sizeIndex++ % (sizeof blockSizes / sizeof blockSizes[0])];
            const int32 n = static_cast<int32>(want < segmentEnd - pos ? want : segmentEnd - pos);
            // A zero-length block takes the changes at its position; a block
            // of n samples those in [pos, pos + n).
            const int64_t end = n > 0 ? pos + n : pos + 1;
            testhost::ParamQueue gain, bias;
            gain.id = gainId;
            bias.id = biasId;
            for (; nextChange < sizeof changes / sizeof changes[0] && changes[nextChange].at < end; ++nextChange) {
                const Change& ch = changes[nextChange];
                const int32 offset = static_cast<int32>(ch.at > pos ? ch.at - pos : 0);
                (ch.id == gainId ? gain : bias).points.push_back({offset, ch.value});
            }
            testhost::ParamChanges list;
            if (!gain.points.empty())
                list.queues.push_back(&gain);
            if (!bias.points.empty())
                list.queues.push_back(&bias);
            c.process(in.data() + pos, out.data() + pos, n, &list);
            pos += n;
            ++blocks;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return crosssession::sessionMain("raw_render", argc, argv, sessionInput(), [] {
        testhost::Module& m = testhost::sharedModule();
        return m.ok() && m.entered ? std::string() : std::string("cannot load and enter ") + OSTRILO_MODULE_PATH;
    }, render);
}
