// An LV2 host whose every call is the input's choice, on the mono plug-in or
// the stereo one (the input's first byte): instantiate at any rate (a refused
// one ends the input), connect any port index to a buffer, a control value or
// null, activate, run with any sample count, control values of any float
// (NaN, infinities, out of range) changed between runs, outputs in place of
// their inputs, on the other channel's input or apart, one input buffer for
// both channels, deactivate; then cleanup, switched off or not.
//
// Besides no crash, no trap, no hang and no access outside the buffers
// (ASan), it checks:
// - instantiate gives an instance exactly for a rate above 0 (also as a
//   float) and at most 1e8 Hz;
// - every connected output is finite and bounded whatever the input and the
//   controls, and silence where its channel's input is not connected;
// - each channel of the stereo plug-in is, bit for bit, what a mono plug-in
//   given the same calls gives on that channel alone, whichever buffers the
//   host shares among the ports (LV2 lets a host connect any input and any
//   output to one buffer): two mono instances run beside it, one a channel,
//   on copies of its inputs;
// - inputs and control ports are read, never written;
// - every run gives the thread's control word back as it found it, under any
//   exception mask a host may leave, raised flags aside.
//
// Input: the plug-in (bit 0 of the first byte: 0 mono, 1 stereo), the rate,
// then one byte per call choosing the call (see Op) and its arguments.
#include <lv2.h>

#include <vector>

#include "data/lv2_data.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

using namespace fuzzhost;

namespace {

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

// An instance and the plug-in it is.
struct Instance {
    const LV2_Descriptor* d = nullptr;
    const LV2PluginData* data = nullptr;
    LV2_Handle h = nullptr;
};

Instance instantiate(uint32_t index, double rate)
{
    Instance i;
    i.d = lv2_descriptor(index);
    i.data = &dataLV2Plugins[index];
    FUZZ_CHECK(i.d && i.d->URI == i.data->uri);
    i.h = i.d->instantiate(i.d, rate, "/nowhere/ostrilo.lv2/", nullptr);
    return i;
}

// The host's side of the ports: what each is connected to now. in and out
// hold each channel's buffer; a run may point an output at an input's.
struct Ports {
    uint32_t channels = 1;
    std::vector<float> in[2], out[2];
    float* inAt[2] = {};
    float* outAt[2] = {};
    float controls[dataLV2ControlCount] = {1.0f, 0.0f};
    bool inConnected[2] = {true, true}, outConnected[2] = {true, true};
    bool controlConnected[dataLV2ControlCount] = {true, true};

    void ownBuffers()
    {
        for (uint32_t c = 0; c < channels; ++c) {
            inAt[c] = in[c].data();
            outAt[c] = out[c].data();
        }
    }
};

void connectControls(const Instance& i, Ports& p)
{
    for (size_t c = 0; c < dataLV2ControlCount; ++c)
        i.d->connect_port(i.h, lv2ControlPort(*i.data, c), p.controlConnected[c] ? &p.controls[c] : nullptr);
}

void connectAll(const Instance& i, Ports& p)
{
    for (uint32_t c = 0; c < p.channels; ++c) {
        i.d->connect_port(i.h, lv2InputPort(*i.data, c), p.inConnected[c] ? p.inAt[c] : nullptr);
        i.d->connect_port(i.h, lv2OutputPort(*i.data, c), p.outConnected[c] ? p.outAt[c] : nullptr);
    }
    connectControls(i, p);
}

// The plug-in the input drives and, for the stereo one, a mono instance per
// channel that gets the same calls.
struct Rig {
    Instance main;
    std::vector<Instance> shadows;
};

// How a run's buffers are shared, as bits: 0-1 what output 0 writes (3 its
// own input, in place; 2 input 1), 2-3 output 1 (3 input 1; 2 input 0),
// otherwise its own buffer; 4 one buffer for both inputs. Two outputs never
// share.
void shareBuffers(uint8_t how, Ports& p)
{
    if (p.channels < 2) {
        if ((how & 3) == 3)
            p.outAt[0] = p.inAt[0];
        return;
    }
    if (how & 16)
        p.inAt[1] = p.inAt[0];
    const uint8_t first = how & 3, second = (how >> 2) & 3;
    if (first >= 2)
        p.outAt[0] = p.inAt[first == 3 ? 0 : 1];
    if (second >= 2) {
        float* x = p.inAt[second == 3 ? 1 : 0];
        if (x != p.outAt[0])
            p.outAt[1] = x;
    }
}

// A mono instance beside the stereo one, for channel ch: connected as that
// channel is, on a copy of its input; gives its output.
std::vector<float> shadowRun(const Instance& s, Ports& p, uint32_t ch, const std::vector<float>& input,
                             uint32_t n, unsigned word)
{
    std::vector<float> buffer = p.inConnected[ch] ? input : std::vector<float>(n, untouched);
    s.d->connect_port(s.h, dataLV2PortIn, p.inConnected[ch] ? buffer.data() : nullptr);
    s.d->connect_port(s.h, dataLV2PortOut, p.outConnected[ch] ? buffer.data() : nullptr);
    connectControls(s, p);
    underControlWord(word, [&] { s.d->run(s.h, n); });
    return buffer;
}

void doRun(Reader& in, const Rig& r, Ports& p)
{
    const uint32_t n = pickFrames(in);
    const int mode = in.pick(blockSampleModes);
    const uint8_t share = in.u8();
    // Fresh buffers of exactly n samples every run, connected again (hosts
    // may move buffers between runs).
    for (uint32_t c = 0; c < p.channels; ++c) {
        p.in[c].assign(n, 0.0f);
        for (float& s : p.in[c])
            s = pickBlockSample(in, mode);
        p.out[c].assign(n, untouched);
    }
    p.ownBuffers();
    shareBuffers(share, p);
    connectAll(r.main, p);
    std::vector<float> before[2];
    for (uint32_t c = 0; c < p.channels; ++c)
        before[c].assign(p.inAt[c], p.inAt[c] + n);
    const std::vector<float> ownBefore[2] = {p.in[0], p.in[1]};
    const float controlsBefore[dataLV2ControlCount] = {p.controls[0], p.controls[1]};

    const unsigned word = pickControlWord(in);
    underControlWord(word, [&] { r.main.d->run(r.main.h, n); });

    FUZZ_CHECK(memcmp(controlsBefore, p.controls, sizeof controlsBefore) == 0);
    // An input buffer no connected output writes is as it was.
    for (uint32_t c = 0; c < p.channels; ++c) {
        bool written = false;
        for (uint32_t o = 0; o < p.channels; ++o)
            written |= p.outConnected[o] && p.outAt[o] == p.in[c].data();
        if (!written && n > 0)
            FUZZ_CHECK(memcmp(ownBefore[c].data(), p.in[c].data(), n * sizeof(float)) == 0);
    }
    for (uint32_t c = 0; c < p.channels; ++c) {
        if (!p.outConnected[c])
            continue;
        const float* y = p.outAt[c];
        for (uint32_t i = 0; i < n; ++i) {
            if (p.inConnected[c])
                FUZZ_CHECK(isfinite(y[i]) && fabsf(y[i]) <= outputLimit);
            else
                FUZZ_CHECK(sameBits(y[i], 0.0f));
        }
    }
    for (size_t c = 0; c < r.shadows.size(); ++c) {
        const std::vector<float> alone = shadowRun(r.shadows[c], p, static_cast<uint32_t>(c), before[c], n, word);
        if (p.outConnected[c] && n > 0)
            FUZZ_CHECK(memcmp(p.outAt[c], alone.data(), n * sizeof(float)) == 0);
    }
}

void doConnect(Reader& in, const Rig& r, Ports& p)
{
    // Ports the plug-in has, connected or not, and any other index.
    const uint8_t which = in.u8();
    const bool on = !(in.u8() & 1);
    const uint32_t c = (which / 5) % p.channels;
    switch (which % 5) {
    case 0: p.inConnected[c] = on; break;
    case 1: p.outConnected[c] = on; break;
    case 2: p.controlConnected[0] = on; break;
    case 3: p.controlConnected[1] = on; break;
    default: {
        float scratch = 0.0f;
        r.main.d->connect_port(r.main.h, lv2PortCount(*r.main.data) + in.u32() % 1000, &scratch);
        FUZZ_CHECK(scratch == 0.0f);
        break;
    }
    }
    connectAll(r.main, p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader in{bytes, size};
    FUZZ_CHECK(lv2_descriptor(0) && lv2_descriptor(1) && !lv2_descriptor(2));
    const uint32_t index = in.u8() & 1;
    const double rate = pickRate(in);
    Rig r;
    r.main = instantiate(index, rate);
    const bool accepted = rate > 0.0 && rate <= 1e8 && static_cast<float>(rate) > 0.0f;
    FUZZ_CHECK((r.main.h != nullptr) == accepted);
    if (!r.main.h)
        return 0;
    Ports p;
    p.channels = r.main.data->channels;
    for (uint32_t c = 0; c < p.channels; ++c) {
        p.in[c].assign(1, 0.0f);
        p.out[c].assign(1, 0.0f);
    }
    if (p.channels == 2)
        for (int c = 0; c < 2; ++c) {
            r.shadows.push_back(instantiate(0, rate));
            FUZZ_CHECK(r.shadows.back().h);
        }
    p.ownBuffers();
    connectAll(r.main, p);
    // Every call goes to the mono instances beside too (their ports are
    // connected at each run).
    auto all = [&](void (*LV2_Descriptor::*call)(LV2_Handle)) {
        (r.main.d->*call)(r.main.h);
        for (const Instance& s : r.shadows)
            (s.d->*call)(s.h);
    };
    if (in.u8() & 1)
        all(&LV2_Descriptor::activate);

    for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
        switch (in.pick(OpCount)) {
        case OpRun:
            doRun(in, r, p);
            break;
        case OpConnect:
            doConnect(in, r, p);
            break;
        case OpControl: {
            const int which = in.pick(dataLV2ControlCount); // before the value, as the input lays them out
            p.controls[which] = pickControl(in);
            break;
        }
        case OpActivate:
            all(&LV2_Descriptor::activate);
            break;
        case OpDeactivate:
            all(&LV2_Descriptor::deactivate);
            break;
        }
    }
    if (in.u8() & 1)
        all(&LV2_Descriptor::deactivate);
    all(&LV2_Descriptor::cleanup);
    return 0;
}
