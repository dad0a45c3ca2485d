// The CLAP checks' rig: the module loaded as a host loads it (the host
// layer's loader: dlopen with RTLD_NOW, LoadLibrary on Windows), instances,
// events, streams, signals and the engine as the reference.
#include "tests/clap/clap_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "tests/support/denormal_mode.h"

namespace claprig {

// Loads a CLAP module, creates plug-ins from its factory and drives them with blocks, events and
// state streams, so that their output can be compared with the bare engine's. Module::load must
// have succeeded before an Instance is built, because the constructor uses the factory unchecked.
// throughPlugin and reference take the same signal and change list along two paths: the first
// turns each position into an offset within a block, the second splits the engine's run there.
// sameBits then compares the two results.
const PluginKind kinds[kindCount] = {
    {"Mono", "vexmoor.ostrilo", "Sandvane hard clipper example", 1, CLAP_PORT_MONO, CLAP_PLUGIN_FEATURE_MONO},
    {"Stereo", "vexmoor.ostrilo.stereo", "Sandvane hard clipper example (stereo)", 2, CLAP_PORT_STEREO,
     CLAP_PLUGIN_FEATURE_STEREO},
};

// GoogleTest allows only letters, digits and underscores in these names, so the label serves and
// not the id with its dots.
std::string kindName(const ::testing::TestParamInfo<PluginKind>& info) { return info.param.label; }

// ------------------------------------------------------------ the module
bool Module::load(const char* path)
{
    if (!library.open(path)) {
        error = library.error();
        return false;
    }
    entry = library.object<const clap_plugin_entry_t>("clap_entry");
    if (!entry) {
        error = library.missing("clap_entry");
        return false;
    }
    // The version is checked first, so an entry with an incompatible layout never has its init
    // called.
    if (!clap_version_is_compatible(entry->clap_version) || !entry->init(path)) {
        error = "clap_entry refuses";
        return false;
    }
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) {
        error = "no plug-in factory";
        return false;
    }
    return true;
}

Module& module()
{
    static Module m;
    return m;
}

namespace {
const void* hostGetExtension(const clap_host_t*, const char*) { return nullptr; }
void hostRequest(const clap_host_t*) {}
bool pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return false; }
} // namespace

const clap_host_t hostRecord = {CLAP_VERSION_INIT, nullptr, "ostrilo CLAP host", "Vexmoor", "", "1",
                                hostGetExtension, hostRequest, hostRequest, hostRequest};
// Gives flush and process a valid output list that refuses each event pushed to it.
const clap_output_events_t noOutput = {nullptr, pushNothing};

// ------------------------------------------------------------ signals
std::vector<float> randomAudio(size_t n, uint64_t seed, float amplitude)
{
    // The generator is local, so a seed gives the same signal on each call, whatever was drawn
    // before.
    Random r{seed};
    std::vector<float> x(n);
    for (auto& v : x)
        v = static_cast<float>(r.uniform(-amplitude, amplitude));
    return x;
}

Audio spread(const std::vector<float>& x, uint32_t channels)
{
    Audio a(channels, x);
    // Only the second channel is reversed: {1, 2, 3} becomes {1, 2, 3} and {3, 2, 1}.
    if (channels > 1)
        std::reverse(a[1].begin(), a[1].end());
    return a;
}

Audio copies(const std::vector<float>& x, uint32_t channels) { return Audio(channels, x); }

::testing::AssertionResult sameBits(const Audio& a, const Audio& b)
{
    // The comparison is of bytes, not values: 0 and -0 differ, while two NaNs with the same bits
    // are equal. Sizes are compared first, so that the indexing into b stays in range.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " channels against " << b.size();
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size())
            return ::testing::AssertionFailure() << "channel " << c << ": " << a[c].size() << " samples against "
                                                 << b[c].size();
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << ", sample " << i << ": " << a[c][i]
                                                     << " against " << b[c][i];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult clean(const Audio& y)
{
    for (size_t c = 0; c < y.size(); ++c)
        for (size_t i = 0; i < y[c].size(); ++i)
            if (!std::isfinite(y[c][i]) || std::fpclassify(y[c][i]) == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "channel " << c << ", sample " << i << ": " << y[c][i];
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ events
uint32_t Events::size(const clap_input_events_t* l) { return static_cast<Events*>(l->ctx)->list.size(); }

const clap_event_header_t* Events::get(const clap_input_events_t* l, uint32_t i)
{
    auto* e = static_cast<Events*>(l->ctx);
    return i < e->list.size() ? &e->list[i].header : nullptr;
}

// Events are kept in the order added, and CLAP wants them sorted by time, so the caller must add
// them that way. A size, space or type other than the default changes only the header; the stored
// record is still a full parameter value event.
Events& Events::add(uint32_t time, clap_id id, double value, uint16_t space, uint16_t type, uint32_t size)
{
    clap_event_param_value_t e{};
    e.header = {size, time, space, type, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    list.push_back(e);
    return *this;
}

// ------------------------------------------------------------ one plug-in instance
Instance::Instance(const PluginKind& k) : kind(k)
{
    p = module().factory->create_plugin(module().factory, &hostRecord, kind.id);
    if (!p || !p->init(p)) {
        // A constructor cannot use the ASSERT macros, so the failure is recorded here and the test
        // has to check operator bool itself.
        ADD_FAILURE() << "create_plugin or init failed for " << kind.id;
        p = nullptr;
        return;
    }
    params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    ports = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
}

Instance::~Instance()
{
    if (!p)
        return;
    if (active) {
        // CLAP wants this order: processing stopped, then deactivated, then destroyed.
        p->stop_processing(p);
        p->deactivate(p);
    }
    p->destroy(p);
}

bool Instance::activate(double rate, uint32_t maxFrames)
{
    // start_processing is asked only if activate succeeded. Blocks may then hold 1 to maxFrames
    // frames.
    active = p->activate(p, rate, 1, maxFrames) && p->start_processing(p);
    return active;
}

void Instance::deactivate()
{
    p->stop_processing(p);
    p->deactivate(p);
    active = false;
}

double Instance::value(clap_id id)
{
    // If get_value writes nothing the result stays NaN, which compares equal to no expected value.
    double v = NAN;
    params->get_value(p, id, &v);
    return v;
}

void Instance::flush(Events& e) { params->flush(p, &e.in, &noOutput); }

clap_process_status Instance::process(std::vector<float*> in, std::vector<float*> out, uint32_t n, Events* e)
{
    clap_audio_buffer_t inBuf{in.data(), nullptr, static_cast<uint32_t>(in.size()), 0, 0};
    clap_audio_buffer_t outBuf{out.data(), nullptr, static_cast<uint32_t>(out.size()), 0, 0};
    // Stands in for a missing list, so in_events is never null.
    Events none;
    clap_process_t proc{};
    proc.steady_time = -1;
    proc.frames_count = n;
    proc.audio_inputs = &inBuf;
    proc.audio_outputs = &outBuf;
    proc.audio_inputs_count = 1;
    proc.audio_outputs_count = 1;
    proc.in_events = e ? &e->in : &none.in;
    proc.out_events = &noOutput;
    return p->process(p, &proc);
}

clap_process_status Instance::block(const Audio& in, Audio& out, size_t at, uint32_t n, Events* e)
{
    std::vector<float*> inCh, outCh;
    for (const auto& c : in)
        inCh.push_back(const_cast<float*>(c.data()) + at);
    for (auto& c : out)
        outCh.push_back(c.data() + at);
    return process(inCh, outCh, n, e);
}

Audio Instance::run(const Audio& x, const std::vector<uint32_t>& sizes)
{
    Audio y(x.size(), std::vector<float>(x[0].size()));
    size_t done = 0, i = 0;
    while (done < x[0].size()) {
        // The last block is cut to what is left: 200 samples with sizes {64, 1, 100} run as 64, 1,
        // 100 and 35. sizes must not be empty or all zero, or the loop could not advance, and no
        // size may exceed the maxFrames given to activate.
        uint32_t n = std::min<size_t>(sizes[i++ % sizes.size()], x[0].size() - done);
        block(x, y, done, n);
        done += n;
    }
    return y;
}

// ------------------------------------------------------------ state
int64_t Stream::read(const clap_istream_t* s, void* buffer, uint64_t size)
{
    auto* st = static_cast<Stream*>(s->ctx);
    ++st->calls;
    // Hands out the least of what was asked, step and what is left. With 16 bytes and a step of 5,
    // a reader asking for all the rest gets 5, 5, 5, 1 and then 0, the end of the stream.
    size_t n = std::min<size_t>({static_cast<size_t>(size), st->step, st->bytes.size() - st->pos});
    if (n > 0)
        std::memcpy(buffer, st->bytes.data() + st->pos, n);
    st->pos += n;
    return static_cast<int64_t>(n);
}

int64_t Stream::write(const clap_ostream_t* s, const void* buffer, uint64_t size)
{
    auto* st = static_cast<Stream*>(s->ctx);
    ++st->calls;
    // A count below size is a short write: the plug-in must call again with the rest, or saved
    // returns a truncated state.
    size_t n = std::min<size_t>(static_cast<size_t>(size), st->step);
    const auto* b = static_cast<const uint8_t*>(buffer);
    st->bytes.insert(st->bytes.end(), b, b + n);
    return static_cast<int64_t>(n);
}

std::vector<uint8_t> saved(Instance& in, size_t step)
{
    Stream s;
    s.step = step;
    EXPECT_TRUE(in.state->save(in.p, &s.out)) << "state save";
    return s.bytes;
}

std::vector<uint8_t> stateBytes(const char tag[4], uint32_t version, float gain, float bias)
{
    std::vector<uint8_t> b(tag, tag + 4);
    // Shifting makes the bytes little-endian on any machine: 1.0f, with the bits 0x3F800000, is
    // stored as 00 00 80 3F.
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    uint32_t g, c;
    std::memcpy(&g, &gain, 4);
    std::memcpy(&c, &bias, 4);
    word(version);
    word(g);
    word(c);
    return b;
}

// ------------------------------------------------------------ the reference
namespace {
std::vector<float> referenceChannel(const std::vector<float>& x, double rate, float gain, float bias,
                                    const std::vector<Change>& changes)
{
    // The engine runs as the plug-in runs it: with flushing on.
    testsupport::DenormalMode flushing(true);
    Engine e;
    engine_init(&e);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, gain);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, bias);
    engine_set_sample_rate(&e, static_cast<float>(rate));
    // The reset comes after the values and the rate, so that the signal starts with gain and bias
    // settled.
    engine_reset(&e);
    std::vector<float> y(x.size());
    size_t done = 0;
    // Processes the samples from done up to but not including to, so a change acts from its own
    // sample on. Two changes at one sample cause no empty call between them. done also moves back
    // if to is smaller, so changes must be ordered by position.
    auto upTo = [&](size_t to) {
        if (to > done)
            engine_process_chunked(&e, x.data() + done, y.data() + done, to - done);
        done = to;
    };
    for (const Change& c : changes) {
        upTo(std::min(c.at, x.size()));
        if (!std::isfinite(c.value) || (c.id != gainId && c.id != biasId))
            continue;
        const ParamExpect& p = paramOf(c.id);
        // A Gain of 250 reaches the engine as 10, one of -3 as 0.1.
        double v = c.value < p.min ? p.min : c.value > p.max ? p.max : c.value;
        engine_set_parameter(&e, c.id == gainId ? ENGINE_PARAM_GAIN : ENGINE_PARAM_BIAS, static_cast<float>(v));
    }
    upTo(x.size());
    return y;
}
} // namespace

Audio reference(const Audio& x, double rate, float gain, float bias, const std::vector<Change>& changes)
{
    Audio y;
    for (const auto& c : x)
        y.push_back(referenceChannel(c, rate, gain, bias, changes));
    return y;
}

Audio throughPlugin(Instance& in, const Audio& x, const std::vector<Change>& changes,
                    const std::vector<uint32_t>& sizes, bool inPlace)
{
    Audio y = x;
    const size_t length = x[0].size();
    size_t done = 0, i = 0, c = 0;
    while (done < length) {
        uint32_t n = std::min<size_t>(sizes[i++ % sizes.size()], length - done);
        Events e;
        // Takes the changes that fall before the end of this block. With done = 64 and n = 64, a
        // change at 100 gets offset 36, and one at 128 waits for the next block. Those at or past
        // the end of the signal are never sent, and in the reference they come after the last
        // sample.
        while (c < changes.size() && changes[c].at < done + n) {
            e.add(static_cast<uint32_t>(changes[c].at > done ? changes[c].at - done : 0), changes[c].id,
                  changes[c].value);
            ++c;
        }
        in.block(inPlace ? y : x, y, done, n, &e);
        done += n;
    }
    return y;
}

void settle(Instance& in, float gain, float bias)
{
    Events e;
    e.add(0, gainId, gain).add(0, biasId, bias);
    in.flush(e);
}

std::vector<Change> randomChanges(Random& r, size_t n, size_t count, bool wild)
{
    std::vector<Change> c;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        // Steps run from 0 to 2n / count and average n / count: for n = 1000 and count = 10, 0 to
        // 200. Positions therefore never decrease, may repeat, and may run past n.
        at += r.below(static_cast<uint32_t>(2 * n / count + 1));
        clap_id id = r.below(2) ? gainId : biasId;
        const ParamExpect& p = paramOf(id);
        double v;
        // A wild draw hits a limit or goes up to 100 beyond it in four cases of six, which
        // exercises the clamping; 0 and 5 stay in range. Without wild no number is drawn here, so
        // the two modes give different sequences from the same seed.
        switch (wild ? r.below(6) : 0) {
        case 1: v = p.min; break;
        case 2: v = p.max; break;
        case 3: v = p.min - r.uniform(0, 100); break;
        case 4: v = p.max + r.uniform(0, 100); break;
        default: v = r.uniform(p.min, p.max); break;
        }
        c.push_back({at, id, v});
    }
    return c;
}

} // namespace claprig
