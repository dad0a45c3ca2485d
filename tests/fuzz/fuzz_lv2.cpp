// An LV2 host whose every call is the input's choice: instantiate at any rate
// (a refused one ends the input), connect any port index to a buffer, a
// control value or null, activate, run with any sample count, control values
// of any float (NaN, infinities, out of range) changed between runs, the
// output in place of the input or apart, deactivate; then cleanup, switched
// off or not.
//
// Besides no crash, no trap, no hang and no access outside the buffers
// (ASan), it checks:
// - instantiate gives an instance exactly for a rate above 0 (also as a
//   float) and at most 1e8 Hz;
// - the output is finite and bounded whatever the input and the controls,
//   and a run without an input gives silence;
// - inputs and control ports are read, never written;
// - every run gives the thread's control word back as it found it, under any
//   exception mask a host may leave, raised flags aside.
//
// Input: the rate, then one byte per call choosing the call (see Op) and its
// arguments.
#include <lv2.h>

#include <vector>

#include "data/lv2_data.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

using namespace fuzzhost;

namespace {

constexpr float outputLimit = 64.0f;

enum Op : uint8_t { OpRun, OpConnect, OpControl, OpActivate, OpDeactivate, OpCount };

const double oddRates[] = {44100.0, 48000.0, 1.0, 1e-45, 1e8, 100000000.00000001, 3e38, 1980136192.0,
                           5714449920.0, 2842170943.0, 8000.0, 768000.0, -48000.0, 0.0};

double pickRate(Reader& in)
{
    uint8_t how = in.u8();
    if (how < 160)
        return oddRates[how % (sizeof oddRates / sizeof oddRates[0])];
    return pickDouble(in);
}

float pickControl(Reader& in)
{
    switch (in.pick(4)) {
    case 0: return static_cast<float>(pickDouble(in));
    case 1: return rawFloat(in);
    default: return -3.0f + 16.0f * (in.u16() / 65535.0f); // both ranges and beyond
    }
}

// The host's side of the ports: what each is connected to now.
struct Ports {
    std::vector<float> in, out;
    float controls[dataLV2ControlCount] = {1.0f, 0.0f};
    bool inConnected = true, outConnected = true, inPlace = false;
    bool controlConnected[dataLV2ControlCount] = {true, true};
};

void connectAll(const LV2_Descriptor* d, LV2_Handle h, Ports& p)
{
    d->connect_port(h, dataLV2PortIn, p.inConnected ? (p.inPlace ? p.out.data() : p.in.data()) : nullptr);
    d->connect_port(h, dataLV2PortOut, p.outConnected ? p.out.data() : nullptr);
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        d->connect_port(h, dataLV2Controls[c].port, p.controlConnected[c] ? &p.controls[c] : nullptr);
}

void doRun(Reader& in, const LV2_Descriptor* d, LV2_Handle h, Ports& p)
{
    const uint32_t n = pickFrames(in);
    const int mode = in.pick(blockSampleModes);
    p.inPlace = in.pick(4) == 3;
    // Fresh buffers of exactly n samples every run, connected again (hosts
    // may move buffers between runs).
    p.in.assign(n, 0.0f);
    p.out.assign(n, 12345.0f);
    for (float& s : p.in)
        s = pickBlockSample(in, mode);
    if (p.inPlace)
        p.out = p.in;
    connectAll(d, h, p);
    const std::vector<float> inBefore = p.in;
    const float controlsBefore[dataLV2ControlCount] = {p.controls[0], p.controls[1]};

    underControlWord(pickControlWord(in), [&] { d->run(h, n); });

    FUZZ_CHECK(memcmp(controlsBefore, p.controls, sizeof controlsBefore) == 0);
    if (!p.inPlace && n > 0)
        FUZZ_CHECK(memcmp(inBefore.data(), p.in.data(), n * sizeof(float)) == 0);
    if (!p.outConnected)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        if (p.inConnected)
            FUZZ_CHECK(isfinite(p.out[i]) && fabsf(p.out[i]) <= outputLimit);
        else
            FUZZ_CHECK(sameBits(p.out[i], 0.0f));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader in{bytes, size};
    const LV2_Descriptor* d = lv2_descriptor(0);
    FUZZ_CHECK(d && lv2_descriptor(1) && !lv2_descriptor(2));
    const double rate = pickRate(in);
    LV2_Handle h = d->instantiate(d, rate, "/nowhere/ostrilo.lv2/", nullptr);
    const bool accepted = rate > 0.0 && rate <= 1e8 && static_cast<float>(rate) > 0.0f;
    FUZZ_CHECK((h != nullptr) == accepted);
    if (!h)
        return 0;
    Ports p;
    p.in.assign(1, 0.0f);
    p.out.assign(1, 0.0f);
    connectAll(d, h, p);
    if (in.u8() & 1)
        d->activate(h);

    for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
        switch (in.pick(OpCount)) {
        case OpRun:
            doRun(in, d, h, p);
            break;
        case OpConnect: {
            // Ports the plug-in has, connected or not, and any other index.
            const uint8_t which = in.u8();
            const bool on = !(in.u8() & 1);
            switch (which % 5) {
            case 0: p.inConnected = on; break;
            case 1: p.outConnected = on; break;
            case 2: p.controlConnected[0] = on; break;
            case 3: p.controlConnected[1] = on; break;
            default: {
                float scratch = 0.0f;
                d->connect_port(h, dataLV2PortCount + in.u32() % 1000, &scratch);
                FUZZ_CHECK(scratch == 0.0f);
                break;
            }
            }
            connectAll(d, h, p);
            break;
        }
        case OpControl:
            p.controls[in.pick(dataLV2ControlCount)] = pickControl(in);
            break;
        case OpActivate:
            d->activate(h);
            break;
        case OpDeactivate:
            d->deactivate(h);
            break;
        }
    }
    if (in.u8() & 1)
        d->deactivate(h);
    d->cleanup(h);
    return 0;
}
