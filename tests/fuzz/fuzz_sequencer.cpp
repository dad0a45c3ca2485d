// A host whose every call is the input's choice: initialize, activateBus,
// setBusArrangements, setupProcessing, setActive, process, getState, setState
// and terminate in any order, with process data of any shape (buses,
// channels, null buffers, numSamples 0, negative or large, each buffer exactly
// as long as the block claims, 32-bit or 64-bit samples) and parameter queues
// of any content (offsets, NaN and infinite values, unknown IDs, counts that
// lie).
//
// Besides no crash, no hang and no access outside the buffers (ASan), the host
// keeps its own account of what the component must hold and checks:
// - the output is finite and bounded whatever the input, NaN, infinities and
//   huge samples included (they count as silence), and stays so after them;
// - a call in 64-bit samples silences its 64-bit outputs and changes nothing
//   else, and a set-up for them is refused;
// - outputs the call has no use for are left alone, and silence is zeros;
// - getState returns exactly the values last taken from the host or a state;
// - a failing setState leaves getState's bytes as they were;
// - the thread's flush-to-zero and denormals-are-zero bits survive process.
//
// Input: one byte per call choosing the call (see Op), then that call's
// arguments; make_seeds.py writes the layout out for the seeds.
#include <float.h>

#include <memory>

#include "tests/fuzz/fuzz_host.h"
#include "tests/support/denormal_mode.h"

using namespace fuzzhost;

namespace {

enum Op : uint8_t {
    OpInitialize,
    OpTerminate,
    OpActivateBus,
    OpSetBusArrangements,
    OpSetupProcessing,
    OpSetActive,
    OpProcess,
    OpFlush,
    OpGetState,
    OpSetState,
    OpSetProcessing,
    OpQueryRelease,
    OpProcess64,
    OpCount
};

// What the component must hold, kept by the host from the calls it made.
struct Model {
    bool initialised = false; // a non-null context is held
    bool inputActive = false;
    bool outputActive = false;
    bool active = false; // both buses on at the last switch-on
    float params[2] = {1.0f, 0.0f};

    void defaults()
    {
        inputActive = outputActive = active = false;
        params[0] = 1.0f;
        params[1] = 0.0f;
    }
    std::vector<uint8_t> state() const
    {
        std::vector<uint8_t> bytes(8);
        memcpy(bytes.data(), params, 8);
        return bytes;
    }
};

struct Channel {
    float* samples = nullptr; // exactly max(numSamples, 0) floats, or null
    std::vector<float> before;
};

struct Bus {
    int32 claimedChannels = 0;
    std::vector<Channel> channels;
    std::unique_ptr<float*[]> pointers; // what channelBuffers32 points to, or null
};

// Samples the engine must take as silence, and the largest it takes as they
// are (just below 2^100).
const float badSamples[] = {
    NAN, -NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1.0e38f, -3.0e38f,
    0x1p100f, -0x1p100f, 0x1.fffffep99f, -0x1.fffffep99f, 1.0e31f, -1.0e36f, 1.0e20f, -1.0e6f,
};

// Sample modes: 0 16-bit audio, 1 loud audio (up to 128), 2 full-scale
// square, 3 and 4 any bit pattern (NaN, infinities, denormals, huge), 5 audio
// with now and then one of badSamples.
constexpr int sampleModes = 6;
float pickSample(Reader& in, int mode)
{
    switch (mode) {
    case 0: return static_cast<float>(static_cast<int16_t>(in.u16())) * (1.0f / 32768.0f);
    case 1: return static_cast<float>(static_cast<int16_t>(in.u16())) * (1.0f / 256.0f);
    case 2: return (in.u8() & 1) ? -1.0f : 1.0f;
    case 5: {
        uint8_t b = in.u8();
        if (b < 16)
            return badSamples[b];
        return static_cast<float>(static_cast<int8_t>(b)) * (1.0f / 64.0f);
    }
    default: {
        uint32_t bits = in.u32();
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    }
    }
}

int32 pickNumSamples(Reader& in)
{
    switch (in.pick(10)) {
    case 4: return 0;
    case 5: return -1 - in.pick(64);
    case 6: return INT32_MIN;
    case 7: return 1024 + in.u16() % 15361;
    case 8: return 16;
    case 9: return 17;
    default: return 1 + in.u16() % 300;
    }
}

// -1 to 3, the usual single bus first.
int32 pickCount(Reader& in)
{
    static const int32 counts[] = {1, 0, 2, 3, -1};
    return counts[in.pick(5)];
}

void buildBuses(Reader& in, std::vector<Bus>& buses, int32 count, int32 n, int sampleMode, bool output)
{
    size_t floats = n > 0 ? static_cast<size_t>(n) : 0;
    buses.resize(static_cast<size_t>(count));
    for (Bus& bus : buses) {
        // Channels claimed: mostly the one; -2 stands for a bus that claims a
        // channel but has no array for it.
        static const int32 shapes[] = {1, 1, 1, 1, 1, 2, 3, 0, -1, -2};
        int32 shape = shapes[in.pick(10)];
        if (shape == -2) {
            bus.claimedChannels = 1;
            continue;
        }
        bus.claimedChannels = shape;
        int real = shape > 0 ? shape : (in.u8() & 1);
        if (real == 0 && (in.u8() & 1))
            continue;
        bus.pointers.reset(new float*[static_cast<size_t>(real > 0 ? real : 1)]());
        bus.channels.resize(static_cast<size_t>(real));
        for (int c = 0; c < real; ++c) {
            Channel& ch = bus.channels[static_cast<size_t>(c)];
            if (in.pick(8) == 7)
                continue; // a null channel pointer
            ch.samples = static_cast<float*>(malloc(floats * sizeof(float)));
            FUZZ_CHECK(ch.samples || floats == 0);
            for (size_t i = 0; i < floats; ++i)
                ch.samples[i] = output ? untouched : pickSample(in, sampleMode);
            ch.before.assign(ch.samples, ch.samples + floats);
            bus.pointers[static_cast<size_t>(c)] = ch.samples;
        }
    }
}

void freeBuses(std::vector<Bus>& buses)
{
    for (Bus& bus : buses)
        for (Channel& ch : bus.channels)
            free(ch.samples);
}

// The channel the component uses: channel 0 of the first bus that claims a
// channel and has an array for it.
Channel* usedChannel(std::vector<Bus>& buses)
{
    for (Bus& bus : buses)
        if (bus.claimedChannels > 0 && bus.pointers)
            return bus.channels[0].samples ? &bus.channels[0] : nullptr;
    return nullptr;
}

void buildChanges(Reader& in, vhost::ParamChanges& changes)
{
    size_t queues = static_cast<size_t>(in.pick(5));
    for (size_t k = 0; k < queues; ++k) {
        vhost::ParamQueue& q = changes.addQueue(pickParamId(in));
        size_t points = static_cast<size_t>(in.pick(5));
        for (size_t i = 0; i < points; ++i) {
            int32 offset;
            switch (in.pick(6)) {
            case 2: offset = -1 - in.u16() % 1000; break;
            case 3: offset = INT32_MAX; break;
            case 4:
            case 5: offset = 1 + in.u16() % 400; break;
            default: offset = 0; break;
            }
            q.points.push_back({offset, pickDouble(in)});
        }
        int lie = in.pick(8);
        q.overrideCount = true;
        q.countToReport = static_cast<int32>(points) + (lie == 5 ? 1 : lie == 6 ? -1 : 0);
        q.failGetPoint = lie == 7;
    }
    int lie = in.pick(8);
    changes.overrideCount = true;
    changes.countToReport = static_cast<int32>(queues) + (lie == 6 ? 2 : lie == 7 ? -1 : 0);
}

// The host's account of processParams: the first point at offset 0 before the
// block, the last point after offset 0 after it, NaN and unknown IDs skipped.
__attribute__((noinline)) void applyToModel(const vhost::ParamChanges& changes, bool beforeBlock, Model& m)
{
    for (int32 i = 0; i < changes.reportedCount(); ++i) {
        const vhost::ParamQueue* q = changes.queue(i);
        if (!q || q->reportedCount() <= 0)
            continue;
        int32 offset;
        double value;
        if (!q->point(beforeBlock ? 0 : q->reportedCount() - 1, offset, value))
            continue;
        if (beforeBlock ? offset != 0 : offset <= 0)
            continue;
        int position = parameterFind(q->id);
        if (position < 0 || isnan(value))
            continue;
        // An equal value is no change: -0 stays -0 when 0 comes in.
        const ParameterData& entry = parameterEntry(position);
        double v = parameterAdjust(entry, parameterMap(entry, value));
        float& held = m.params[parameterInfoToDataIndex[position]];
        if (static_cast<double>(held) != v)
            held = static_cast<float>(v);
    }
}

void doProcess(Reader& in, Itf<IAudioProcessorVtbl> proc, Model& m, bool flush)
{
    ProcessData data{};
    std::vector<Bus> inputs, outputs;
    vhost::ParamChanges changes;
    int32 n = 0;
    if (!flush) { // a flush is no audio at all, only parameter changes
        n = pickNumSamples(in);
        int32 numIns = pickCount(in);
        int32 numOuts = pickCount(in);
        int sampleMode = in.pick(sampleModes);
        data.numSamples = n;
        data.numInputs = numIns;
        data.numOutputs = numOuts;
        if (numIns > 0 && in.pick(8) != 7) {
            buildBuses(in, inputs, numIns, n, sampleMode, false);
            data.inputs = new AudioBusBuffers[static_cast<size_t>(numIns)]();
        }
        if (numOuts > 0 && in.pick(8) != 7) {
            buildBuses(in, outputs, numOuts, n, sampleMode, true);
            data.outputs = new AudioBusBuffers[static_cast<size_t>(numOuts)]();
        }
        for (size_t b = 0; b < inputs.size(); ++b) {
            data.inputs[b].numChannels = inputs[b].claimedChannels;
            data.inputs[b].channelBuffers32 = inputs[b].pointers.get();
        }
        for (size_t b = 0; b < outputs.size(); ++b) {
            data.outputs[b].numChannels = outputs[b].claimedChannels;
            data.outputs[b].channelBuffers32 = outputs[b].pointers.get();
        }
    }
    if (in.pick(4) != 3) {
        buildChanges(in, changes);
        data.inputParameterChanges = asChanges(changes);
    }
    data.symbolicSampleSize = kSample32;

    // Processing in place: the output channel is the input channel.
    Channel* inCh = usedChannel(inputs);
    Channel* outCh = usedChannel(outputs);
    bool inPlace = inCh && outCh && (in.u8() & 1);
    if (inPlace) {
        for (Bus& bus : outputs)
            if (bus.claimedChannels > 0 && bus.pointers) {
                free(bus.channels[0].samples);
                bus.channels[0].samples = nullptr;
                bus.pointers[0] = inCh->samples;
                break;
            }
        outCh = inCh;
    }

    // The engine runs only when switched on with both buses and given both channels.
    bool engineRuns = m.active && n > 0 && inCh && outCh;
    bool silence = !engineRuns && n > 0;

    const testsupport::ControlScope control;
    const unsigned csrBefore = control.saved();
    unsigned modeBits = in.pick(4);
    unsigned csrIn = (csrBefore & ~0x8040u) | ((modeBits & 1) ? 0x8000u : 0) | ((modeBits & 2) ? 0x40u : 0);
    control.set(csrIn);
    tresult r = proc->process(proc.self, &data);
    unsigned csrOut = testsupport::readControl();
    control.set(csrBefore);
    FUZZ_CHECK(r == kResultOk);
    FUZZ_CHECK((csrOut & 0x8040u) == (csrIn & 0x8040u));

    // processParams compares and converts with denormals flushed (a held
    // denormal equals an incoming 0 there); the account is kept the same way.
    {
        testsupport::DenormalMode flush(true);
        applyToModel(changes, true, m);
        applyToModel(changes, false, m);
    }

    // Every output channel that the call supplies: silence is zeros; with
    // the engine running, the used channel is finite audio and the others are
    // silent too. Channels beyond a bus's count are never touched.
    size_t floats = n > 0 ? static_cast<size_t>(n) : 0;
    for (Bus& bus : outputs) {
        for (size_t c = 0; c < bus.channels.size(); ++c) {
            float* y = bus.pointers[c];
            if (!y)
                continue;
            bool supplied = static_cast<int32>(c) < bus.claimedChannels;
            bool isUsed = outCh && y == outCh->samples;
            const std::vector<float>& before = isUsed ? outCh->before : bus.channels[c].before;
            for (size_t i = 0; i < floats; ++i) {
                if (supplied && (silence || (engineRuns && !isUsed)))
                    FUZZ_CHECK(sameBits(y[i], 0.0f));
                else if (!engineRuns || !isUsed)
                    FUZZ_CHECK(sameBits(y[i], before[i]));
                else
                    FUZZ_CHECK(fabsf(y[i]) <= outputLimit);
            }
        }
    }
    // Inputs are read, never written (unless they are the output too).
    for (Bus& bus : inputs)
        for (Channel& ch : bus.channels) {
            if (!ch.samples || (inPlace && &ch == inCh))
                continue;
            for (size_t i = 0; i < floats; ++i)
                FUZZ_CHECK(sameBits(ch.samples[i], ch.before[i]));
        }

    freeBuses(inputs);
    freeBuses(outputs);
    delete[] data.inputs;
    delete[] data.outputs;
}

void doSetState(Reader& in, Itf<IComponentVtbl> comp, Model& m)
{
    FaultStream s;
    if (!(in.u8() & 1)) {
        float values[2] = {static_cast<float>(pickDouble(in)), static_cast<float>(pickDouble(in))};
        s.data.assign(reinterpret_cast<uint8_t*>(values), reinterpret_cast<uint8_t*>(values) + 8);
    } else {
        s.data = in.bytes(in.pick(13));
    }
    if (in.pick(4) == 3)
        s.plan = in.bytes(in.pick(7));
    std::vector<uint8_t> before = componentState(comp);
    FUZZ_CHECK(before == m.state());
    tresult r = comp->setState(comp.self, asStream(s));
    FUZZ_CHECK(r == kResultOk || r == kResultFalse);
    FUZZ_CHECK(s.refs == 0);
    float values[2] = {0, 0};
    bool good = s.data.size() == 8;
    if (good) {
        memcpy(values, s.data.data(), 8);
        good = !isnan(values[0]) && !isnan(values[1]);
    }
    FUZZ_CHECK(!(s.broken && r == kResultOk));
    if (!s.lied)
        FUZZ_CHECK((r == kResultOk) == good);
    if (r == kResultOk) {
        std::vector<uint8_t> now = componentState(comp);
        if (!s.lied)
            FUZZ_CHECK(now == clampedState(values));
        memcpy(m.params, now.data(), 8);
        FUZZ_CHECK(m.params[0] >= 0.1f && m.params[0] <= 10.0f);
        FUZZ_CHECK(m.params[1] >= -2.5f && m.params[1] <= 2.5f);
    }
    FUZZ_CHECK(componentState(comp) == m.state());
}

void doSetupProcessing(Reader& in, Itf<IAudioProcessorVtbl> proc)
{
    ProcessSetup setup{};
    // One byte: the mode, and now and then a sample size other than 32 bits.
    uint8_t how = in.u8();
    setup.processMode = how % 3;
    setup.symbolicSampleSize = how < 224 ? kSample32 : (how & 1) ? kSample64 : how;
    setup.maxSamplesPerBlock = static_cast<int32>(in.u32());
    setup.sampleRate = pickDouble(in);
    tresult r = proc->setupProcessing(proc.self, &setup);
    // A rate that rounds to 0 as a float is no rate either.
    bool sane = setup.sampleRate > 0.0 && setup.sampleRate <= 1e8 && static_cast<float>(setup.sampleRate) > 0.0f;
    if (setup.symbolicSampleSize != kSample32)
        FUZZ_CHECK(r == kResultFalse);
    else
        FUZZ_CHECK(r == (sane ? kResultOk : kInvalidArgument));
}

// A call in 64-bit samples (or of a size that is neither): input and output
// buses of doubles and parameter changes. The outputs the call supplies get
// n zeros for 64-bit samples and nothing for any other size; inputs, extra
// channels and the parameters stay as they were.
void doProcess64(Reader& in, Itf<IAudioProcessorVtbl> proc, Itf<IComponentVtbl> comp, const Model& m)
{
    int32 n = pickNumSamples(in);
    size_t doubles = n > 0 ? static_cast<size_t>(n) : 0;
    int32 size = in.pick(4) == 3 ? static_cast<int32>(in.u8()) + 2 : kSample64;
    struct Bus64 {
        int32 claimed;
        std::vector<std::vector<double>> channels;
        std::vector<double*> pointers;
    };
    auto build = [&](std::vector<Bus64>& buses, int32 count, double fill) {
        buses.resize(count > 0 ? static_cast<size_t>(count) : 0);
        for (Bus64& bus : buses) {
            int real = 1 + in.pick(2);
            bus.claimed = real - in.pick(2); // now and then one channel more than claimed
            bus.channels.assign(static_cast<size_t>(real), std::vector<double>(doubles, fill));
            for (auto& ch : bus.channels)
                bus.pointers.push_back(in.pick(8) == 7 ? nullptr : ch.data());
        }
    };
    std::vector<Bus64> inBuses, outBuses;
    build(inBuses, pickCount(in), 0.5);
    build(outBuses, pickCount(in), 1234.5);
    std::vector<AudioBusBuffers> ins(inBuses.size()), outs(outBuses.size());
    for (size_t b = 0; b < ins.size(); ++b) {
        ins[b].numChannels = inBuses[b].claimed;
        ins[b].channelBuffers64 = inBuses[b].pointers.data();
    }
    for (size_t b = 0; b < outs.size(); ++b) {
        outs[b].numChannels = outBuses[b].claimed;
        outs[b].channelBuffers64 = outBuses[b].pointers.data();
    }
    vhost::ParamChanges changes;
    buildChanges(in, changes);
    ProcessData data{};
    data.symbolicSampleSize = size;
    data.numSamples = n;
    data.numInputs = static_cast<int32>(ins.size());
    data.inputs = ins.empty() ? nullptr : ins.data();
    data.numOutputs = static_cast<int32>(outs.size());
    data.outputs = outs.empty() ? nullptr : outs.data();
    data.inputParameterChanges = asChanges(changes);
    FUZZ_CHECK(proc->process(proc.self, &data) == kResultOk);

    for (const Bus64& bus : outBuses)
        for (size_t c = 0; c < bus.channels.size(); ++c) {
            bool silenced = size == kSample64 && static_cast<int32>(c) < bus.claimed && bus.pointers[c];
            for (double v : bus.channels[c])
                FUZZ_CHECK(v == (silenced ? 0.0 : 1234.5));
        }
    for (const Bus64& bus : inBuses)
        for (const auto& ch : bus.channels)
            for (double v : ch)
                FUZZ_CHECK(v == 0.5);
    FUZZ_CHECK(componentState(comp) == m.state());
}

void doActivateBus(Reader& in, Itf<IComponentVtbl> comp, Model& m)
{
    // Mostly the two main buses, as hosts do; now and then anything at all.
    uint8_t how = in.u8();
    MediaType type = kAudio;
    BusDirection dir = how & 1;
    int32 index = 0;
    TBool state = ((how >> 1) & 3) != 3;
    if (how >= 192) {
        type = in.pick(4) - 1;
        dir = in.pick(4) - 1;
        index = in.pick(3) - 1;
        state = in.u8();
    }
    tresult r = comp->activateBus(comp.self, type, dir, index, state);
    bool valid = type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
    FUZZ_CHECK(r == (valid ? kResultOk : kInvalidArgument));
    if (valid)
        (dir == kInput ? m.inputActive : m.outputActive) = state != 0;
}

void doSetBusArrangements(Reader& in, Itf<IAudioProcessorVtbl> proc)
{
    SpeakerArrangement ins[3], outs[3];
    for (SpeakerArrangement& a : ins)
        a = (in.u8() & 1) ? in.raw<uint64_t>() : kSpeakerM;
    for (SpeakerArrangement& a : outs)
        a = (in.u8() & 1) ? in.raw<uint64_t>() : kSpeakerM;
    int32 numIns = pickCount(in);
    int32 numOuts = pickCount(in);
    bool nullIns = in.pick(6) == 5;
    bool nullOuts = in.pick(6) == 5;
    tresult r = proc->setBusArrangements(proc.self, nullIns ? nullptr : ins, numIns, nullOuts ? nullptr : outs, numOuts);
    FUZZ_CHECK(r == kResultOk || r == kResultFalse || r == kInvalidArgument);
    if (r == kResultOk)
        FUZZ_CHECK(numIns == 1 && numOuts == 1 && ins[0] == kSpeakerM && outs[0] == kSpeakerM);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader in{bytes, size};
    auto comp = createObject<IComponentVtbl>(dataPluginCID, IComponent_iid);
    auto proc = queryObject<IAudioProcessorVtbl>(comp, IAudioProcessor_iid);
    static FUnknown hostContext = {nullptr};
    Model m;

    for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
        switch (in.pick(OpCount)) {
        case OpInitialize: {
            FUnknown* context = in.pick(4) != 3 ? &hostContext : nullptr;
            tresult r = comp->initialize(comp.self, context);
            if (m.initialised) {
                FUZZ_CHECK(r == kResultFalse);
            } else {
                FUZZ_CHECK(r == kResultOk);
                m.initialised = context != nullptr;
                m.defaults();
            }
            break;
        }
        case OpTerminate:
            FUZZ_CHECK(comp->terminate(comp.self) == kResultOk);
            m.initialised = false;
            break;
        case OpActivateBus:
            doActivateBus(in, comp, m);
            break;
        case OpSetBusArrangements:
            doSetBusArrangements(in, proc);
            break;
        case OpSetupProcessing:
            doSetupProcessing(in, proc);
            break;
        case OpSetActive: {
            bool on = !(in.u8() & 1);
            FUZZ_CHECK(comp->setActive(comp.self, on) == kResultOk);
            if (on)
                m.active = m.inputActive && m.outputActive;
            break;
        }
        case OpProcess:
            doProcess(in, proc, m, false);
            break;
        case OpFlush:
            doProcess(in, proc, m, true);
            break;
        case OpProcess64:
            doProcess64(in, proc, comp, m);
            break;
        case OpGetState:
            FUZZ_CHECK(componentState(comp) == m.state());
            break;
        case OpSetState:
            doSetState(in, comp, m);
            break;
        case OpSetProcessing:
            FUZZ_CHECK(proc->setProcessing(proc.self, in.u8() & 1) == kNotImplemented);
            break;
        case OpQueryRelease: {
            auto req = queryObject<IProcessContextRequirementsVtbl>(proc, IProcessContextRequirements_iid);
            FUZZ_CHECK(req->getProcessContextRequirements(req.self) == 0);
            FUZZ_CHECK(req->release(req.self) == 2);
            break;
        }
        }
    }
    // Hosts do not always switch off or terminate before the last release.
    uint8_t ending = in.u8();
    if (ending & 1)
        comp->setActive(comp.self, false);
    if (ending & 2)
        comp->terminate(comp.self);
    FUZZ_CHECK(proc->release(proc.self) == 1);
    FUZZ_CHECK(comp->release(comp.self) == 0);
    return 0;
}
