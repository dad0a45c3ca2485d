// A CLAP host whose every call is the input's choice, on the mono plug-in or
// the stereo one (the input's first byte): activate (at any rate, frame
// bounds included), deactivate, start and stop processing, reset, process
// (ports and channels of any shape, null buffers, in place, an output on the
// other channel's input, one input buffer for both channels, events of every
// kind, size, time and value, lists that hand out null), params flush,
// get_value, text both ways, state save into streams that fail or take a few
// bytes at a time and state load from streams that fail, come up short or
// report more than they gave; then destroy, switched off or not.
//
// Besides no crash, no trap, no hang and no access outside the buffers
// (ASan), the host keeps its own account of what the plug-in must hold:
// - its audio ports have the plug-in's channels;
// - the output is finite and bounded whatever the input on each of the
//   plug-in's channels, and silence is zeros on every output channel the
//   engine does not write (all of them when the first ports lack one of the
//   plug-in's channels);
// - each channel of the stereo plug-in is, bit for bit, what a mono plug-in
//   given the same calls gives on that channel alone: two mono instances run
//   beside it, one a channel, on copies of its inputs;
// - activate succeeds exactly when inactive at a rate above 0 (also as a
//   float) and at most 1e8 Hz;
// - get_value and a saved state give the values last taken from events or a
//   loaded state, each clamped to its range, and a saved state loads in the
//   other plug-in, mono or stereo, with those values (clamped as every load
//   clamps);
// - text_to_value gives a finite number or false;
// - every call gives the thread's control word back as it found it, under
//   any exception mask a host may leave, raised flags aside.
//
// Input: the plug-in (bit 0 of the first byte: 0 mono, 1 stereo), then one
// byte per call choosing the call (see Op), then its arguments.
#include <float.h>

#include <memory>

#include "clap/plugin.h"
#include "data/parameters.h"
#include "data/plugin_clap.h"
#include "data/plugin_data.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" const clap::plugin_entry clap_entry;

using namespace fuzzhost;

namespace {

enum Op : uint8_t {
    OpActivate,
    OpDeactivate,
    OpProcess,
    OpFlush,
    OpGetValue,
    OpSave,
    OpLoad,
    OpText,
    OpReset,
    OpStartStop,
    OpCount
};

// Rates that matter besides pickDouble's: the smallest and largest accepted,
// just outside, and rates that drove the smoothers astray where accepted.
const double oddRates[] = {1.0, 1e-45, 1e8, 100000000.00000001, 3e38, 1980136192.0, 5714449920.0,
                           2842170943.0, 22050.0, 8000.0, 768000.0, -44100.0};

double pickRate(Reader& in)
{
    uint8_t how = in.u8();
    if (how < 64)
        return oddRates[how % (sizeof oddRates / sizeof oddRates[0])];
    if (how < 128)
        return 44100.0;
    return pickDouble(in);
}

// What the plug-in must hold, kept by the host from the calls it made.
struct Model {
    bool active = false;
    float values[parameterCount];
    Model()
    {
        for (size_t k = 0; k < parameterCount; ++k)
            values[k] = static_cast<float>(parameterInData[k].defaultValue);
    }
};

// An event list built from the input: parameter values for the two IDs or
// any other, of the core namespace or not, of the right type or not, with a
// size that is the record's, too short for it (the buffer is then only as
// long as claimed, where it holds at least the header) or longer; times in
// order, out of order or beyond the block. get hands out null now and then.
struct Events {
    std::vector<std::unique_ptr<uint8_t[]>> records;
    std::vector<const clap::event_header*> list;
    std::vector<bool> valueEvent; // a value the plug-in must apply
    clap::input_events table{};

    static uint32_t size(const clap::input_events* l) { return static_cast<uint32_t>(self(l)->list.size()); }
    static const clap::event_header* get(const clap::input_events* l, uint32_t i)
    {
        const Events* e = self(l);
        return i < e->list.size() ? e->list[i] : nullptr;
    }
    static const Events* self(const clap::input_events* l) { return static_cast<const Events*>(l->ctx); }

    void build(Reader& in, uint32_t frames)
    {
        table.ctx = this;
        table.size = size;
        table.get = get;
        const int count = in.pick(9);
        uint32_t time = 0;
        for (int i = 0; i < count; ++i) {
            uint8_t shape = in.u8();
            uint32_t claimed = sizeof(clap::event_param_value);
            if ((shape & 7) == 5)
                claimed = sizeof(clap::event_header) + in.pick(static_cast<int>(sizeof(clap::event_param_value) - sizeof(clap::event_header)));
            else if ((shape & 7) == 6)
                claimed = sizeof(clap::event_param_value) + in.pick(64);
            size_t bytes = claimed < sizeof(clap::event_param_value) ? claimed : sizeof(clap::event_param_value);
            std::unique_ptr<uint8_t[]> rec(new uint8_t[bytes]);
            memset(rec.get(), 0xA5, bytes);
            clap::event_header h{};
            h.size = claimed;
            switch (in.pick(4)) {
            case 0: time = time + in.pick(40); break; // in order
            case 1: time = in.u16(); break; // anywhere, often beyond the block
            case 2: time = frames ? in.u16() % (frames + 1) : 0; break;
            default: break; // the same time again
            }
            h.time = time;
            h.space_id = (shape & 0x18) == 0x18 ? in.u16() : clap::kCoreEventSpaceId;
            h.type = (shape & 0x60) == 0x60 ? in.pick(16) : clap::kEventParamValue;
            h.flags = in.u8();
            memcpy(rec.get(), &h, sizeof h);
            bool isValue = h.space_id == clap::kCoreEventSpaceId && h.type == clap::kEventParamValue &&
                           claimed >= sizeof(clap::event_param_value);
            if (bytes == sizeof(clap::event_param_value)) {
                clap::event_param_value v;
                memcpy(&v, rec.get(), sizeof v);
                switch (in.pick(5)) {
                case 0:
                case 1: v.param_id = dataGainID; break;
                case 2:
                case 3: v.param_id = dataBiasID; break;
                default: v.param_id = in.u32(); break;
                }
                v.value = pickDouble(in);
                memcpy(rec.get(), &v, sizeof v);
            }
            const bool nullOut = in.pick(16) == 15;
            list.push_back(nullOut ? nullptr : reinterpret_cast<const clap::event_header*>(rec.get()));
            valueEvent.push_back(isValue && !nullOut);
            records.push_back(std::move(rec));
        }
    }

    // The account of what the plug-in does with the list: each value event
    // for a known ID with a finite value, clamped. Compared and converted
    // with denormals flushed, as the plug-in's call does, in the rounding
    // mode of the call's control word, which the plug-in leaves as it is.
    void apply(Model& m, unsigned word) const
    {
#if defined(__SSE__)
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(0x1f80 | 0x8040 | (word & 0x6000));
#else
        (void)word;
#endif
        for (size_t i = 0; i < list.size(); ++i) {
            if (!valueEvent[i])
                continue;
            clap::event_param_value v;
            memcpy(&v, list[i], sizeof v);
            int position = parameterFind(v.param_id);
            if (position < 0 || !isfinite(v.value))
                continue;
            size_t k = parameterInfoToDataIndex[position];
            float adjusted = static_cast<float>(parameterAdjust(parameterInData[k], v.value));
            if (m.values[k] != adjusted)
                m.values[k] = adjusted;
        }
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }
};

// A plug-in as the host holds it: the instance, its extensions, its channels.
struct Plugin {
    const clap::plugin* p = nullptr;
    const clap::plugin_params* params = nullptr;
    const clap::plugin_state* state = nullptr;
    uint32_t channels = 1;
};

const clap::host fuzzHost = {clap::kVersion, nullptr, "fuzz", "fuzz", "", "1", nullptr, nullptr, nullptr, nullptr};

Plugin create(bool stereo)
{
    const auto* factory = static_cast<const clap::plugin_factory*>(clap_entry.get_factory(clap::kPluginFactoryId));
    FUZZ_CHECK(factory);
    Plugin pl;
    pl.channels = stereo ? 2 : 1;
    pl.p = factory->create_plugin(factory, &fuzzHost, stereo ? dataClapStereoID : dataClapID);
    FUZZ_CHECK(pl.p && pl.p->init(pl.p));
    pl.params = static_cast<const clap::plugin_params*>(pl.p->get_extension(pl.p, clap::kExtParams));
    pl.state = static_cast<const clap::plugin_state*>(pl.p->get_extension(pl.p, clap::kExtState));
    FUZZ_CHECK(pl.params && pl.state);
    return pl;
}

// What the host lays out its buffers by: one port each way, with the
// plug-in's channels.
void checkPorts(const Plugin& pl)
{
    const auto* ports = static_cast<const clap::plugin_audio_ports*>(pl.p->get_extension(pl.p, clap::kExtAudioPorts));
    FUZZ_CHECK(ports);
    for (bool input : {true, false}) {
        clap::audio_port_info info;
        FUZZ_CHECK(ports->count(pl.p, input) == 1 && ports->get(pl.p, 0, input, &info));
        FUZZ_CHECK(info.channel_count == pl.channels && info.in_place_pair == info.port_id);
    }
}

// The plug-in the input drives and, for the stereo one, a mono instance per
// channel that every call but text goes to as well.
struct Rig {
    Plugin main;
    std::vector<Plugin> shadows;
};

struct Port {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers; // what data32 points to
    bool nullData = false;
    uint32_t claimed = 0;
};

// Mostly the plug-in's channels, now and then the other count, none or
// three.
void buildPorts(Reader& in, std::vector<Port>& ports, uint32_t frames, int mode, bool input, uint32_t want)
{
    static const int counts[] = {1, 1, 1, 0, 2};
    ports.resize(static_cast<size_t>(counts[in.pick(5)]));
    for (Port& port : ports) {
        const uint32_t channels[] = {want, want, want, 3 - want, 0, 3};
        port.claimed = channels[in.pick(6)];
        port.nullData = in.pick(8) == 7;
        port.channels.resize(port.claimed);
        for (auto& ch : port.channels) {
            ch.resize(frames);
            for (float& s : ch)
                s = input ? pickBlockSample(in, mode) : untouched;
        }
        for (auto& ch : port.channels)
            port.pointers.push_back(in.pick(8) == 7 ? nullptr : ch.data());
    }
}

std::vector<clap::audio_buffer> buffers(std::vector<Port>& ports)
{
    std::vector<clap::audio_buffer> out(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        out[i].channel_count = ports[i].claimed;
        out[i].data32 = ports[i].nullData || ports[i].pointers.empty() ? nullptr : ports[i].pointers.data();
    }
    return out;
}

// Channel ch of the first port, as the plug-in takes it.
float* channelOf(std::vector<Port>& ports, uint32_t ch)
{
    if (ports.empty() || ports[0].claimed <= ch || ports[0].nullData)
        return nullptr;
    return ports[0].pointers[ch];
}

void checkValues(const Plugin& pl, const Model& m)
{
    for (size_t i = 0; i < parameterCount; ++i) {
        double v = -1.0;
        FUZZ_CHECK(pl.params->get_value(pl.p, parameterDescriptions[i].id, &v));
        FUZZ_CHECK(sameBits(static_cast<float>(v), m.values[parameterInfoToDataIndex[i]]));
    }
}

void checkValues(const Rig& r, const Model& m)
{
    checkValues(r.main, m);
    for (const Plugin& s : r.shadows)
        checkValues(s, m);
}

// How the first ports' buffers are shared: bits 0-1 what output channel 0
// writes (1 input 0, in place; 2 input 1), bits 2-3 output channel 1 (1
// input 1, in place; 2 input 0), otherwise its own buffer; bit 4 one buffer
// for both input channels (a mono source on both). Two outputs never share.
void shareBuffers(uint8_t how, std::vector<Port>& ins, std::vector<Port>& outs)
{
    Port &i = ins[0], &o = outs[0];
    if ((how & 16) && i.claimed > 1 && i.pointers[1])
        i.pointers[1] = i.pointers[0];
    auto input = [&](uint32_t c) { return c < i.claimed ? i.pointers[c] : nullptr; };
    const uint32_t first = how & 3, second = (how >> 2) & 3;
    float* x0 = first == 1 ? input(0) : first == 2 ? input(1) : nullptr;
    if (x0)
        o.pointers[0] = x0;
    float* x1 = second == 1 ? input(1) : second == 2 ? input(0) : nullptr;
    if (x1 && o.claimed > 1 && o.pointers[1] && x1 != o.pointers[0])
        o.pointers[1] = x1;
}

bool isOneOf(const float* y, const std::vector<float*>& list)
{
    for (const float* p : list)
        if (p == y)
            return true;
    return false;
}

// A mono instance beside the stereo one, for channel ch: the same calls, on
// a copy of that channel's input where the stereo one runs, with no audio
// where it does not. Gives its output.
std::vector<float> shadowProcess(const Plugin& s, const std::vector<float>* input, uint32_t frames,
                                 const clap::input_events* events, unsigned word)
{
    std::vector<float> buffer = input ? *input : std::vector<float>();
    float* channel[1] = {buffer.data()};
    clap::audio_buffer port{};
    port.data32 = channel;
    port.channel_count = 1;
    clap::process data{};
    data.frames_count = frames;
    data.audio_inputs = input ? &port : nullptr;
    data.audio_inputs_count = input ? 1 : 0;
    data.audio_outputs = input ? &port : nullptr;
    data.audio_outputs_count = input ? 1 : 0;
    data.in_events = events;
    clap::process_status status = clap::kProcessError;
    underControlWord(word, [&] { status = s.p->process(s.p, &data); });
    FUZZ_CHECK(status == clap::kProcessContinue);
    return buffer;
}

void doProcess(Reader& in, const Rig& r, Model& m)
{
    const uint32_t frames = pickFrames(in);
    const int mode = in.pick(blockSampleModes);
    const uint32_t n = r.main.channels;
    std::vector<Port> ins, outs;
    buildPorts(in, ins, frames, mode, true, n);
    buildPorts(in, outs, frames, mode, false, n);
    if (channelOf(ins, 0) && channelOf(outs, 0))
        shareBuffers(in.u8(), ins, outs);
    std::vector<std::vector<float>> inputsBefore;
    for (Port& port : ins)
        inputsBefore.insert(inputsBefore.end(), port.channels.begin(), port.channels.end());
    std::vector<clap::audio_buffer> inBufs = buffers(ins), outBufs = buffers(outs);
    Events events;
    const bool noEvents = in.pick(8) == 7;
    if (!noEvents)
        events.build(in, frames);

    clap::process data{};
    data.frames_count = frames;
    const bool nullInputs = in.pick(16) == 15; // a count with no array
    data.audio_inputs = inBufs.empty() || nullInputs ? nullptr : inBufs.data();
    data.audio_inputs_count = static_cast<uint32_t>(inBufs.size());
    data.audio_outputs = outBufs.empty() ? nullptr : outBufs.data();
    data.audio_outputs_count = static_cast<uint32_t>(outBufs.size());
    data.in_events = noEvents ? nullptr : &events.table;

    // The core's channels, and each one's input as it was before the call.
    std::vector<float*> core;
    std::vector<std::vector<float>> coreInput(n);
    bool runs = m.active && data.audio_inputs;
    for (uint32_t c = 0; c < n; ++c) {
        const float* x = channelOf(ins, c);
        float* y = channelOf(outs, c);
        runs = runs && x && y;
        if (x)
            coreInput[c].assign(x, x + frames);
        core.push_back(y);
    }
    if (!runs)
        core.clear();
    std::vector<float*> outputs;
    for (Port& port : outs)
        outputs.insert(outputs.end(), port.pointers.begin(), port.pointers.end());

    clap::process_status status = clap::kProcessError;
    const unsigned word = pickControlWord(in);
    underControlWord(word, [&] { status = r.main.p->process(r.main.p, &data); });
    FUZZ_CHECK(status == clap::kProcessContinue);
    events.apply(m, word);

    std::vector<std::vector<float>> alone;
    for (size_t c = 0; c < r.shadows.size(); ++c)
        alone.push_back(shadowProcess(r.shadows[c], runs ? &coreInput[c] : nullptr, frames, data.in_events, word));

    for (Port& port : outs) {
        if (port.nullData)
            continue;
        for (float* y : port.pointers) {
            if (!y)
                continue;
            if (!isOneOf(y, core)) {
                for (uint32_t i = 0; i < frames; ++i)
                    FUZZ_CHECK(sameBits(y[i], 0.0f));
                continue;
            }
            for (uint32_t i = 0; i < frames; ++i)
                FUZZ_CHECK(isfinite(y[i]) && fabsf(y[i]) <= outputLimit);
        }
    }
    for (size_t c = 0; c < alone.size() && runs; ++c)
        FUZZ_CHECK(memcmp(core[c], alone[c].data(), frames * sizeof(float)) == 0);
    // Inputs are read, never written (unless they are an output too).
    size_t k = 0;
    for (Port& port : ins)
        for (auto& ch : port.channels) {
            if (!isOneOf(ch.data(), outputs) && !ch.empty())
                FUZZ_CHECK(memcmp(ch.data(), inputsBefore[k].data(), ch.size() * sizeof(float)) == 0);
            ++k;
        }
    checkValues(r, m);
}

void doFlush(Reader& in, const Rig& r, Model& m)
{
    Events events;
    events.build(in, 0);
    const bool nullList = in.pick(8) == 7;
    const unsigned word = pickControlWord(in);
    auto flush = [&](const Plugin& pl) {
        underControlWord(word, [&] { pl.params->flush(pl.p, nullList ? nullptr : &events.table, nullptr); });
    };
    flush(r.main);
    for (const Plugin& s : r.shadows)
        flush(s);
    if (!nullList)
        events.apply(m, word);
    checkValues(r, m);
}

// Streams whose every call takes the next byte of a plan: 0 behaves, and of
// the rest the low two bits choose fail (-1), nothing (0), a short count, or
// (reads only) a count above what was asked.
struct PlanStream {
    std::vector<uint8_t> data;
    size_t pos = 0;
    std::vector<uint8_t> plan;
    size_t next = 0;
    bool complete = true; // every call moved what it said, and nothing beyond was claimed

    int64_t step(uint64_t size, bool reading)
    {
        uint8_t a = next < plan.size() ? plan[next++] : 0;
        uint64_t avail = reading ? data.size() - pos : size;
        uint64_t n = size < avail ? size : avail;
        if (a == 0)
            return static_cast<int64_t>(n);
        switch (a & 3) {
        case 0: complete = false; return -1;
        case 1: complete = false; return 0;
        case 2: return n > 1 ? static_cast<int64_t>(1 + (a >> 2) % (n - 1)) : static_cast<int64_t>(n);
        default: complete = false; return reading ? static_cast<int64_t>(size + 1 + (a >> 2)) : -1;
        }
    }
    static int64_t read(const clap::istream* s, void* buffer, uint64_t size)
    {
        PlanStream* p = static_cast<PlanStream*>(s->ctx);
        int64_t n = p->step(size, true);
        if (n > 0 && static_cast<uint64_t>(n) <= size && static_cast<uint64_t>(n) <= p->data.size() - p->pos) {
            memcpy(buffer, p->data.data() + p->pos, static_cast<size_t>(n));
            p->pos += static_cast<size_t>(n);
        }
        return n;
    }
    static int64_t write(const clap::ostream* s, const void* buffer, uint64_t size)
    {
        PlanStream* p = static_cast<PlanStream*>(s->ctx);
        int64_t n = p->step(size, false);
        if (n > 0) {
            const uint8_t* b = static_cast<const uint8_t*>(buffer);
            p->data.insert(p->data.end(), b, b + n);
        }
        return n;
    }
};

std::vector<uint8_t> stateBytes(const float values[parameterCount])
{
    std::vector<uint8_t> bytes(dataClapStateTag, dataClapStateTag + 4);
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    word(dataClapStateVersion);
    for (size_t k = 0; k < parameterCount; ++k) {
        uint32_t w;
        memcpy(&w, &values[k], 4);
        word(w);
    }
    return bytes;
}

// A saved state loads, through an honest stream, in a new instance of the
// other plug-in (stereo for mono, mono for stereo), which then holds the
// values saved, each clamped to its range as every load does, and saves
// them back. (A value taken from an event under another rounding mode than
// the harness's may lie a step outside its range as a float.)
void loadInOther(const Plugin& pl, const std::vector<uint8_t>& saved, const Model& m)
{
    Plugin other = create(pl.channels == 1);
    PlanStream s;
    s.data = saved;
    clap::istream is{&s, PlanStream::read};
    FUZZ_CHECK(other.state->load(other.p, &is));
    Model loaded;
    for (size_t k = 0; k < parameterCount; ++k)
        loaded.values[k] = static_cast<float>(parameterAdjust(parameterInData[k], m.values[k]));
    checkValues(other, loaded);
    PlanStream back;
    clap::ostream os{&back, PlanStream::write};
    FUZZ_CHECK(other.state->save(other.p, &os) && back.data == stateBytes(loaded.values));
    other.p->destroy(other.p);
}

void doSave(Reader& in, const Rig& r, const Model& m)
{
    PlanStream s;
    s.plan = in.bytes(in.pick(6));
    clap::ostream os{&s, PlanStream::write};
    bool ok = r.main.state->save(r.main.p, &os);
    if (s.complete)
        FUZZ_CHECK(ok);
    if (ok) {
        FUZZ_CHECK(s.data == stateBytes(m.values));
        loadInOther(r.main, s.data, m);
    }
}

void doLoad(Reader& in, const Rig& r, Model& m)
{
    PlanStream s;
    float values[parameterCount];
    const uint8_t how = in.u8();
    for (float& v : values)
        v = static_cast<float>(pickDouble(in));
    s.data = stateBytes(values);
    if (how & 1) // a damaged or shortened state
        s.data[in.pick(static_cast<int>(s.data.size()))] ^= in.u8();
    if (how & 2)
        s.data.resize(in.pick(static_cast<int>(s.data.size()) + 8));
    if (how & 4)
        s.plan = in.bytes(in.pick(6));
    // Each mono instance beside reads the same bytes through the same plan.
    const PlanStream fresh = s;
    clap::istream is{&s, PlanStream::read};
    bool ok = r.main.state->load(r.main.p, &is);
    for (const Plugin& shadow : r.shadows) {
        PlanStream t = fresh;
        clap::istream ts{&t, PlanStream::read};
        FUZZ_CHECK(shadow.state->load(shadow.p, &ts) == ok);
    }
    bool good = s.data.size() >= 16 && memcmp(s.data.data(), dataClapStateTag, 4) == 0;
    uint32_t version = 0, words[parameterCount] = {};
    if (good) {
        for (int i = 0; i < 4; ++i)
            version |= uint32_t(s.data[4 + i]) << (8 * i);
        for (size_t k = 0; k < parameterCount; ++k)
            for (int i = 0; i < 4; ++i)
                words[k] |= uint32_t(s.data[8 + 4 * k + i]) << (8 * i);
        good = version == dataClapStateVersion;
    }
    float loaded[parameterCount];
    for (size_t k = 0; k < parameterCount && good; ++k) {
        memcpy(&loaded[k], &words[k], 4);
        good = !isnan(loaded[k]);
    }
    if (s.complete)
        FUZZ_CHECK(ok == good);
    if (ok) {
        FUZZ_CHECK(good);
        for (size_t k = 0; k < parameterCount; ++k)
            m.values[k] = static_cast<float>(parameterAdjust(parameterInData[k], loaded[k]));
    }
    checkValues(r, m);
}

void doText(Reader& in, const Plugin& pl)
{
    const clap::id id = in.pick(3) == 2 ? in.u32() : (in.u8() & 1) ? dataGainID : dataBiasID;
    std::vector<uint8_t> raw = in.bytes(in.pick(64) == 63 ? 600 : in.pick(24));
    std::string text(raw.begin(), raw.end());
    double value = 12345.0;
    if (pl.params->text_to_value(pl.p, id, text.c_str(), &value)) {
        FUZZ_CHECK(parameterFind(id) >= 0);
        FUZZ_CHECK(isfinite(value));
    } else {
        FUZZ_CHECK(value == 12345.0);
    }
    char display[300];
    memset(display, 'x', sizeof display);
    uint32_t size = in.pick(3) == 0 ? in.pick(12) : sizeof display - 4;
    if (pl.params->value_to_text(pl.p, id, pickDouble(in), display, size)) {
        FUZZ_CHECK(size > 0 && memchr(display, 0, size) != nullptr);
    }
    for (size_t i = size; i < sizeof display; ++i)
        FUZZ_CHECK(display[i] == 'x');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader in{bytes, size};
    const bool stereo = in.u8() & 1;
    Rig r;
    r.main = create(stereo);
    checkPorts(r.main);
    if (stereo)
        r.shadows = {create(false), create(false)};
    Model m;
    // Every call but text goes to the mono instances beside too.
    auto all = [&](auto&& call) {
        call(r.main);
        for (const Plugin& s : r.shadows)
            call(s);
    };

    for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
        switch (in.pick(OpCount)) {
        case OpActivate: {
            const double rate = pickRate(in);
            const uint32_t lo = in.u8() & 1 ? in.u32() : 1, hi = in.u8() & 1 ? in.u32() : 4096;
            const bool want = !m.active && rate > 0.0 && rate <= 1e8 && static_cast<float>(rate) > 0.0f;
            all([&](const Plugin& pl) { FUZZ_CHECK(pl.p->activate(pl.p, rate, lo, hi) == want); });
            m.active = m.active || want;
            break;
        }
        case OpDeactivate: {
            // Also while inactive now and then, which a host should not do.
            const bool anyway = in.u8() & 1;
            if (m.active || anyway)
                all([&](const Plugin& pl) { pl.p->deactivate(pl.p); });
            m.active = false;
            break;
        }
        case OpProcess:
            doProcess(in, r, m);
            break;
        case OpFlush:
            doFlush(in, r, m);
            break;
        case OpGetValue: {
            double v = 7.0;
            clap::id id = in.u32();
            bool known = parameterFind(id) >= 0;
            FUZZ_CHECK(r.main.params->get_value(r.main.p, id, &v) == known);
            FUZZ_CHECK(known || v == 7.0);
            checkValues(r, m);
            break;
        }
        case OpSave:
            doSave(in, r, m);
            break;
        case OpLoad:
            doLoad(in, r, m);
            break;
        case OpText:
            doText(in, r.main);
            break;
        case OpReset: {
            const unsigned word = pickControlWord(in);
            all([&](const Plugin& pl) { underControlWord(word, [&] { pl.p->reset(pl.p); }); });
            checkValues(r, m);
            break;
        }
        case OpStartStop:
            if (in.u8() & 1)
                all([&](const Plugin& pl) { FUZZ_CHECK(pl.p->start_processing(pl.p)); });
            else
                all([&](const Plugin& pl) { pl.p->stop_processing(pl.p); });
            break;
        }
    }
    // Hosts do not always switch off before destroying.
    const bool switchOff = in.u8() & 1;
    all([&](const Plugin& pl) {
        if (m.active && switchOff)
            pl.p->deactivate(pl.p);
        pl.p->destroy(pl.p);
    });
    return 0;
}
