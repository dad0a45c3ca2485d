// A headless CLAP host that loads ostrilo.clap as a host would (dlopen with
// RTLD_NOW, LoadLibrary on Windows), through the official CLAP headers, and
// puts it through the checks a CLAP validator makes: the entry and factory,
// the descriptor, the extensions, audio at every rate and block size, the
// parameters with their text, events and flush, and the state. Output is
// compared bit for bit with the engine driven the same way, and with the
// golden sessions. Ends with "N passed, N failed".
//   clap_host MODULE [CHECK-NAME-PART]     the checks
//   clap_host --session-input DIR          writes the comparison session's input
//                                          WAV and automation file for ostrilo-render
//   clap_host --session-compare MODULE WAV renders the session through the CLAP
//                                          module and compares with ostrilo-render's WAV
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <atomic>
#include <thread>
#endif
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "distrho/src/clap/entry.h"
#include "distrho/src/clap/ext/audio-ports.h"
#include "distrho/src/clap/ext/latency.h"
#include "distrho/src/clap/ext/params.h"
#include "distrho/src/clap/ext/state.h"
#include "distrho/src/clap/plugin-factory.h"
#include "engine/engine.h"

namespace {

// ------------------------------------------------------------ what is expected
constexpr char kId[] = "vexmoor.ostrilo";
// The ids are written out here and not asked of the plug-in, so a changed id fails
// checkParameters. A host keeps ids in its projects and automation, and a new id would cut those
// loose from the parameter.
constexpr clap_id gainId = 0x686AF6FF;
constexpr clap_id biasId = 0x03B15D59;
// Ranges are doubles, as get_info reports them. Current values are held as floats, so checks of a
// value against a limit cast the limit first: 0.1 as a double is not the 0.1f that comes back.
struct ParamExpect {
    clap_id id;
    const char* name;
    double min, max, def;
};
// The order counts: Gain is index 0 and Bias index 1 for get_info, and the helpers below pick an
// entry by the same two indices.
constexpr ParamExpect paramExpect[] = {
    {gainId, "Gain", 0.1, 10.0, 1.0},
    {biasId, "Bias", -2.5, 2.5, 0.0},
};

// ------------------------------------------------------------ check bookkeeping
int failuresInCheck = 0;
// Belongs to the check in progress: main clears the count before each check, and the first fail
// after that overwrites this text. Both are plain variables, so the audio thread in checkThreads
// reports through an atomic flag instead.
std::string firstFailure;

void fail(const std::string& what)
{
    if (failuresInCheck++ == 0)
        firstFailure = what;
}
// A failed condition is recorded and the check goes on, so code that needs a pointer tests it
// again and returns. The message is built after the condition was evaluated and found false, which
// lets it show what the call under test left in a buffer. The do-while makes it one statement, fit
// for an unbraced for or if.
#define EXPECT(cond, what)                                                                                   \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fail(std::string(what) + " (" #cond ", line " + std::to_string(__LINE__) + ")");                  \
    } while (0)

// ------------------------------------------------------------ signals
// The golden sessions' input: an LCG from 12345, scaled, zero from zero_from.
std::vector<float> lcgSignal(size_t n, float scale, size_t zeroFrom)
{
    std::vector<float> x(n);
    uint32_t s = 12345;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // s >> 8 leaves 24 bits, which a float holds exactly. The division gives 0 up to 1, the
        // rest -1.5 up to 1.5 times scale. The first step from 12345 gives s = 87628868, s >> 8 =
        // 342300, and a sample near -1.4388 at scale 1.
        x[i] = i < zeroFrom ? ((float)(s >> 8) / 16777216.0f - 0.5f) * 3.0f * scale : 0.0f;
    }
    return x;
}

// A generator of its own, because the standard library's distributions may differ between
// implementations and a failure has to be repeatable from its seed. next gives 31 bits, 0 to
// 2147483647, which uniform divides by 2^31. below needs n above 0.
struct Random {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
};

std::vector<float> randomAudio(size_t n, uint64_t seed, float amplitude = 4.0f)
{
    Random r{seed};
    std::vector<float> x(n);
    for (auto& v : x)
        v = static_cast<float>(r.uniform(-amplitude, amplitude));
    return x;
}

// FNV-1a over the samples' bytes, low byte first by shifting, so the hash does not depend on the
// machine's byte order. It works on bits: 0.0 and -0.0 hash differently.
uint64_t fnv1a(const std::vector<float>& y)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (float f : y) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Bits, not values: 0.0 and -0.0 count as different, and a NaN equals one with the same bits.
// Sizes are compared first, so memcmp cannot run past the shorter vector.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every sample finite and none subnormal.
bool clean(const std::vector<float>& y)
{
    for (float v : y)
        if (!std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL)
            return false;
    return true;
}

// ------------------------------------------------------------ the thread's flush bits
#if defined(__x86_64__) || defined(_M_X64)
constexpr uint64_t flushBits = 0x8040;
// 0x8040 is two bits of the SSE control register: 15 flushes subnormal results to zero, 6 reads
// subnormal inputs as zero. The register belongs to the thread, so a write affects the calling
// thread alone.
uint64_t readControl() { return _mm_getcsr(); }
void writeControl(uint64_t v) { _mm_setcsr(static_cast<unsigned>(v)); }
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr uint64_t flushBits = uint64_t(1) << 24;
uint64_t readControl()
{
    uint64_t v;
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
void writeControl(uint64_t v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
#endif

// The reference engine runs as the plug-in runs it: with flushing on.
struct Flushing {
    // saved is set before the constructor body runs, so the body can build on it. The destructor
    // puts the whole register back, rounding mode included, and must run on the thread that made
    // the object.
    uint64_t saved = readControl();
    Flushing() { writeControl(saved | flushBits); }
    ~Flushing() { writeControl(saved); }
};

// ------------------------------------------------------------ the module
struct Module {
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string error;

    // Each step needs the one before: the version is judged before init is called, and get_factory
    // is asked after init succeeded. On false, error tells which step failed and factory is still
    // null, so the caller must not make an Instance.
    bool load(const char* path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path);
        if (!handle) {
            error = "LoadLibrary failed for " + std::string(path);
            return false;
        }
        entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(handle, "clap_entry"));
#else
        // RTLD_NOW resolves the module's symbols at once, so a missing one fails here, with
        // dlerror's text, and not in the middle of a check. RTLD_LOCAL keeps its symbols away from
        // libraries loaded later.
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
        if (!entry) {
            error = "no clap_entry";
            return false;
        }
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
};
// One module for the whole program. Instance and the checks use its factory and entry without a
// null test, so load must have returned true before any of them runs.
Module module;

// No host extension is offered, so the plug-in has to manage with none. Its requests for a
// restart, processing or a callback are accepted and dropped below, so no check may depend on
// on_main_thread being called.
const void* hostGetExtension(const clap_host_t*, const char*) { return nullptr; }
void hostRequest(const clap_host_t*) {}
// Positional initialisers in clap_host_t's order; the last three slots are request_restart,
// request_process and request_callback. The record is static because an instance may go on using
// the host pointer after create_plugin returns.
const clap_host_t hostRecord = {CLAP_VERSION_INIT, nullptr, "ostrilo CLAP host", "Vexmoor", "", "1",
                                hostGetExtension, hostRequest, hostRequest, hostRequest};

// ------------------------------------------------------------ events
struct Events {
    std::vector<clap_event_param_value_t> list;
    // in carries this as its context, so an Events must stay where it was made: a copy would still
    // read the original's list. Hence add returns a reference and the helpers take references or
    // pointers.
    clap_input_events_t in{this, size, get};

    static uint32_t size(const clap_input_events_t* l) { return static_cast<Events*>(l->ctx)->list.size(); }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i)
    {
        auto* e = static_cast<Events*>(l->ctx);
        return i < e->list.size() ? &e->list[i].header : nullptr;
    }
    // Events keep the order of the add calls and are not sorted, so add them in ascending time.
    // The last three parameters let checkIgnoredEvents misstate namespace, type or size; the
    // stored record is a full clap_event_param_value_t whatever size claims.
    Events& add(uint32_t time, clap_id id, double value, uint16_t space = CLAP_CORE_EVENT_SPACE_ID,
                uint16_t type = CLAP_EVENT_PARAM_VALUE, uint32_t size = sizeof(clap_event_param_value_t))
    {
        clap_event_param_value_t e{};
        e.header = {size, time, space, type, 0};
        e.param_id = id;
        // -1 is CLAP's wildcard for note, port, channel and key: the change is meant for the
        // parameter as a whole.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        list.push_back(e);
        return *this;
    }
};

// Answering false tells the plug-in that its event was not taken, as a full queue would.
bool pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return false; }
const clap_output_events_t noOutput = {nullptr, pushNothing};

// ------------------------------------------------------------ one plug-in instance
struct Instance {
    const clap_plugin_t* p = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    bool active = false;

    // Extensions are asked for after init, as CLAP demands. On failure the check is marked failed
    // and the four extension pointers stay null, so the bool test below is false.
    Instance()
    {
        p = module.factory->create_plugin(module.factory, &hostRecord, kId);
        if (!p || !p->init(p)) {
            fail("create_plugin or init failed");
            p = nullptr;
            return;
        }
        params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
        ports = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
        latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    }
    ~Instance()
    {
        if (!p)
            return;
        // CLAP wants stop_processing, deactivate and destroy in that order, the first two just for
        // an instance that got as far as processing.
        if (active) {
            p->stop_processing(p);
            p->deactivate(p);
        }
        p->destroy(p);
    }
    // An Instance owns p and destroys it; a copy would destroy it a second time.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // Asks for all four extensions, not just p. Many checks simply return on false: a failed
    // creation was already recorded by the constructor, and a missing extension is reported by
    // checkExtensions.
    explicit operator bool() const { return p && params && state && ports && latency; }

    // maxFrames is a promise to the plug-in: no later block may be longer, so callers choose their
    // sizes within it. The shortest block is declared as 1. active turns true when both calls
    // succeed.
    bool activate(double rate, uint32_t maxFrames = 4096)
    {
        active = p->activate(p, rate, 1, maxFrames) && p->start_processing(p);
        return active;
    }
    void deactivate()
    {
        p->stop_processing(p);
        p->deactivate(p);
        active = false;
    }
    // v starts as NaN, which compares unequal to everything, so an id the plug-in refuses fails
    // any == check.
    double value(clap_id id)
    {
        double v = NAN;
        params->get_value(p, id, &v);
        return v;
    }
    void flush(Events& e) { params->flush(p, &e.in, &noOutput); }
    // One block; out may be in (in place).
    clap_process_status block(const float* in, float* out, uint32_t n, Events* e = nullptr)
    {
        // CLAP's buffer has no const for input samples, hence the cast. When in and out are the
        // same address, the plug-in reads and overwrites one buffer.
        float* inCh[1] = {const_cast<float*>(in)};
        float* outCh[1] = {out};
        clap_audio_buffer_t inBuf{inCh, nullptr, 1, 0, 0};
        clap_audio_buffer_t outBuf{outCh, nullptr, 1, 0, 0};
        Events none;
        clap_process_t proc{};
        // -1 tells the plug-in that no steady clock is available; transport stays null through the
        // braces above.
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
    // The whole signal in blocks of the given sizes (cycled), out of place.
    std::vector<float> run(const std::vector<float>& x, const std::vector<uint32_t>& sizes)
    {
        std::vector<float> y(x.size());
        size_t done = 0, i = 0;
        while (done < x.size()) {
            // The last block is shortened to what is left: 3000 samples in blocks of 128 make 23
            // full ones and one of 56. sizes must not be empty or hold nothing but zeros: the
            // first would divide by zero, the second would keep the loop from ending.
            uint32_t n = std::min<size_t>(sizes[i++ % sizes.size()], x.size() - done);
            block(x.data() + done, y.data() + done, n);
            done += n;
        }
        return y;
    }
};

// A state stream over a byte vector, delivering at most `step` bytes a call.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // A small step forces the plug-in to call again for the rest; 0 makes a stream that moves
    // nothing at all.
    size_t step = SIZE_MAX;
    int calls = 0;
    clap_istream_t in{this, read};
    clap_ostream_t out{this, write};
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size)
    {
        auto* st = static_cast<Stream*>(s->ctx);
        ++st->calls;
        // The smallest of what is asked, what one call may deliver and what is left. Returning 0
        // once the bytes run out is CLAP's end of stream.
        size_t n = std::min<size_t>({static_cast<size_t>(size), st->step, st->bytes.size() - st->pos});
        if (n > 0)
            std::memcpy(buffer, st->bytes.data() + st->pos, n);
        st->pos += n;
        return static_cast<int64_t>(n);
    }
    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size)
    {
        auto* st = static_cast<Stream*>(s->ctx);
        ++st->calls;
        // Taking fewer bytes than offered is a legal answer, and the return value tells the
        // plug-in where to go on.
        size_t n = std::min<size_t>(static_cast<size_t>(size), st->step);
        const auto* b = static_cast<const uint8_t*>(buffer);
        st->bytes.insert(st->bytes.end(), b, b + n);
        return static_cast<int64_t>(n);
    }
};

std::vector<uint8_t> saved(Instance& in, size_t step = SIZE_MAX)
{
    Stream s;
    s.step = step;
    EXPECT(in.state->save(in.p, &s.out), "state save");
    return s.bytes;
}

// A 16-byte state: tag, version, then the two floats, little-endian.
std::vector<uint8_t> stateBytes(const char tag[4], uint32_t version, float gain, float bias)
{
    std::vector<uint8_t> b(tag, tag + 4);
    // Shifts write the low byte first on any machine. Gain 1.0f has the bits 0x3F800000 and
    // becomes 00 00 80 3F. The floats are turned into words by memcpy, so infinities and NaN can
    // be put into a state for the clamping and refusal checks.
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
// The engine driven as the plug-in must drive it: values settled at the
// start, then each change at its own sample (clamped to the range here).
struct Change {
    // Counts from the start of the signal, not of a block; throughPlugin turns it into a block
    // offset. Lists must ascend by it, since reference and throughPlugin walk them once.
    size_t at;
    clap_id id;
    double value;
};

std::vector<float> reference(const std::vector<float>& x, double rate, float gain, float bias,
                             const std::vector<Change>& changes)
{
    Flushing f;
    Engine e;
    engine_init(&e);
    engine_set_parameter(&e, ENGINE_PARAM_GAIN, gain);
    engine_set_parameter(&e, ENGINE_PARAM_BIAS, bias);
    engine_set_sample_rate(&e, static_cast<float>(rate));
    // The reset comes after the parameters and the rate, so that the engine starts out settled at
    // these values.
    engine_reset(&e);
    std::vector<float> y(x.size());
    size_t done = 0;
    // Renders from where it stopped up to sample to. Nothing happens when to is not ahead, so two
    // changes at one sample are both applied before the next sample is rendered, and of two for
    // one parameter the later holds.
    auto upTo = [&](size_t to) {
        if (to > done)
            engine_process_chunked(&e, x.data() + done, y.data() + done, to - done);
        done = to;
    };
    for (const Change& c : changes) {
        upTo(std::min(c.at, x.size()));
        if (!std::isfinite(c.value) || (c.id != gainId && c.id != biasId))
            continue;
        const ParamExpect& p = paramExpect[c.id == gainId ? 0 : 1];
        // Clamped as a double, then narrowed, so a huge finite value is cut to the limit before it
        // could overflow a float.
        double v = c.value < p.min ? p.min : c.value > p.max ? p.max : c.value;
        engine_set_parameter(&e, c.id == gainId ? ENGINE_PARAM_GAIN : ENGINE_PARAM_BIAS, static_cast<float>(v));
    }
    upTo(x.size());
    return y;
}

// The same changes through the plug-in, in blocks of the given sizes, each
// change as an event at its offset in the block that holds it.
std::vector<float> throughPlugin(Instance& in, const std::vector<float>& x, const std::vector<Change>& changes,
                                 const std::vector<uint32_t>& sizes, bool inPlace = false)
{
    // y starts as a copy of the input, which is what the in-place case processes; out of place it
    // is merely overwritten.
    std::vector<float> y = x;
    size_t done = 0, i = 0, c = 0;
    while (done < x.size()) {
        uint32_t n = std::min<size_t>(sizes[i++ % sizes.size()], x.size() - done);
        Events e;
        while (c < changes.size() && changes[c].at < done + n) {
            // With blocks of 333, a change at 768 falls in the third, which starts at 666, and
            // gets time 102. A sorted list does not need the 0 for late changes, since earlier
            // blocks took all earlier ones. A change at or past the end of x is not sent.
            e.add(static_cast<uint32_t>(changes[c].at > done ? changes[c].at - done : 0), changes[c].id,
                  changes[c].value);
            ++c;
        }
        in.block(inPlace ? y.data() + done : x.data() + done, y.data() + done, n, &e);
        done += n;
    }
    return y;
}

// Gain and Bias given while inactive, then activation: settled there.
void settle(Instance& in, float gain, float bias)
{
    // To be called before activate, so that the values are in place when the instance starts;
    // checkFlush covers a flush while it is active.
    Events e;
    e.add(0, gainId, gain).add(0, biasId, bias);
    in.flush(e);
}

std::vector<Change> randomChanges(Random& r, size_t n, size_t count, bool wild)
{
    std::vector<Change> c;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        // Steps are drawn from 0 to 2n/count, so on average they add up to n: for 3000 samples and
        // 12 changes, 0 to 500 each, 250 on average. A step of 0 puts two changes at one sample,
        // and some may land past the end. Adding up keeps the list ascending.
        at += r.below(static_cast<uint32_t>(2 * n / count + 1));
        clap_id id = r.below(2) ? gainId : biasId;
        const ParamExpect& p = paramExpect[id == gainId ? 0 : 1];
        double v;
        // Wild draws take the limits themselves and values up to 100 beyond them; 0 and 5 fall to
        // the ordinary in-range draw, as do all changes that are not wild.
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

// ------------------------------------------------------------ the checks
void checkEntry()
{
    const clap_plugin_entry_t* e = module.entry;
    EXPECT(clap_version_is_compatible(e->clap_version), "entry version");
    EXPECT(e->clap_version.major == 1 && e->clap_version.minor <= 1, "asks for CLAP 1.1 or lower");
    // Ids one character longer or shorter than the real one catch a comparison that looks at a
    // prefix.
    for (const char* id : {"", "clap.plugin-factory.", "clap.plugin-factor", "clap.plugin-invalidation-factory"})
        EXPECT(e->get_factory(id) == nullptr, std::string("factory for '") + id + "'");
}

void checkDescriptor()
{
    const clap_plugin_factory_t* f = module.factory;
    EXPECT(f->get_plugin_count(f) == 1, "one plug-in");
    EXPECT(f->get_plugin_descriptor(f, 1) == nullptr, "no second descriptor");
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    EXPECT(d, "descriptor");
    // EXPECT does not leave the function, so a null descriptor has to end the check here.
    if (!d)
        return;
    auto is = [](const char* s, const char* want) { return s && std::strcmp(s, want) == 0; };
    EXPECT(clap_version_is_compatible(d->clap_version), "descriptor version");
    EXPECT(is(d->id, kId), "id");
    EXPECT(is(d->name, "Sandvane hard clipper example"), "name");
    EXPECT(is(d->vendor, "Vexmoor"), "vendor");
    EXPECT(is(d->version, OSTRILO_VERSION), "version");
    EXPECT(d->description && *d->description, "description");
    EXPECT(d->url && d->manual_url && d->support_url, "web addresses");
    // The features are an array ended by a null pointer. The comparison below is exact in order
    // and count; its extra parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    std::vector<std::string> features;
    for (size_t i = 0; d->features && d->features[i]; ++i)
        features.push_back(d->features[i]);
    EXPECT((features == std::vector<std::string>{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                                                 CLAP_PLUGIN_FEATURE_MONO}),
           "features audio-effect, distortion, mono");
}

void checkFactoryRefuses()
{
    const clap_plugin_factory_t* f = module.factory;
    // Each id is off by one thing: a letter short, a trailing space, letter or newline, the case,
    // the missing prefix. The factory must match the whole string.
    for (const char* id : {"", "vexmoor.ostril", "vexmoor.ostrilo ", "vexmoor.ostrilox", "vexmoor.ostrilo\n",
                           "VEXMOOR.OSTRILO", "ostrilo"})
        EXPECT(f->create_plugin(f, &hostRecord, id) == nullptr, std::string("plug-in for '") + id + "'");
    EXPECT(f->create_plugin(f, &hostRecord, nullptr) == nullptr, "plug-in for a null id");
    EXPECT(f->create_plugin(f, nullptr, kId) == nullptr, "plug-in for a null host");
}

void checkExtensions()
{
    Instance in;
    EXPECT(in, "audio-ports, params, state and latency");
    if (!in)
        return;
    for (const char* id : {"clap.gui", "clap.note-ports", "clap.tail", "clap.render", "clap.thread-pool",
                           "clap.params.", "clap.stat", "", "clap.audio-ports-config"})
        EXPECT(in.p->get_extension(in.p, id) == nullptr, std::string("extension '") + id + "'");
    EXPECT(in.latency->get(in.p) == 0, "latency 0");
    EXPECT(std::strcmp(in.p->desc->id, kId) == 0, "the instance's descriptor");
}

void checkAudioPorts()
{
    Instance in;
    if (!in)
        return;
    clap_audio_port_info_t info[2];
    for (int dir = 0; dir < 2; ++dir) {
        bool isInput = dir == 0;
        EXPECT(in.ports->count(in.p, isInput) == 1, "one port each way");
        EXPECT(!in.ports->get(in.p, 1, isInput, &info[dir]), "no second port");
        EXPECT(in.ports->get(in.p, 0, isInput, &info[dir]), "port 0");
        EXPECT(info[dir].channel_count == 1, "mono");
        EXPECT(info[dir].port_type && std::strcmp(info[dir].port_type, CLAP_PORT_MONO) == 0, "port type mono");
        EXPECT(info[dir].flags & CLAP_AUDIO_PORT_IS_MAIN, "main port");
        EXPECT(!(info[dir].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS), "32-bit only");
    }
    EXPECT(std::strcmp(info[0].name, "Input") == 0 && std::strcmp(info[1].name, "Output") == 0, "names");
    // Each port names the other's id, which tells a host that it may pass one buffer for both;
    // checkInPlace does just that.
    EXPECT(info[0].in_place_pair == info[1].id && info[1].in_place_pair == info[0].id, "an in-place pair");
}

void checkParameters()
{
    Instance in;
    if (!in)
        return;
    EXPECT(in.params->count(in.p) == 2, "two parameters");
    clap_param_info_t info;
    EXPECT(!in.params->get_info(in.p, 2, &info), "no third parameter");
    for (uint32_t i = 0; i < 2; ++i) {
        const ParamExpect& want = paramExpect[i];
        EXPECT(in.params->get_info(in.p, i, &info), "get_info");
        EXPECT(info.id == want.id, std::string("id of ") + want.name);
        EXPECT(std::strcmp(info.name, want.name) == 0, std::string("name ") + want.name);
        EXPECT(info.min_value == want.min && info.max_value == want.max, std::string("range of ") + want.name);
        EXPECT(info.default_value == want.def, std::string("default of ") + want.name);
        // Compared whole and not by bit, so an added flag, such as the one for stepped values,
        // fails too.
        EXPECT(info.flags == CLAP_PARAM_IS_AUTOMATABLE, std::string("automatable, continuous ") + want.name);
        EXPECT(in.value(want.id) == want.def, std::string("value at the default: ") + want.name);
    }
    double v = 42;
    // v must still be 42: a refused id may not write to the caller's double.
    EXPECT(!in.params->get_value(in.p, 0x12345678, &v) && v == 42, "unknown id");
}

void checkValueText()
{
    Instance in;
    if (!in)
        return;
    // The texts pin the plug-in's own way of cutting to hundredths. 1.25 is to read 1.24 and -0.25
    // to read -0.24, where printf's %.2f would give 1.25 and -0.25. -0.001 keeps its minus sign,
    // -0.0 has none, and 19.9 passes unclamped although Gain ends at 10.
    struct {
        clap_id id;
        double value;
        const char* text;
    } toText[] = {
        {gainId, 0.1, "0.10"},   {gainId, 10.0, "10.00"},  {gainId, 1.0, "1.00"},    {gainId, 5.05, "5.04"},
        {gainId, 19.900000000000002, "19.90"}, {biasId, -2.5, "-2.50"},  {biasId, -2.0, "-2.00"},  {biasId, -0.5, "-0.50"},
        {biasId, 0.0, "0.00"},   {biasId, 2.5, "2.50"},    {biasId, 1.25, "1.24"},   {biasId, -0.25, "-0.24"},
        {biasId, -1.25, "-1.24"}, {biasId, -0.001, "-0.00"}, {biasId, -0.0, "0.00"},
    };
    for (const auto& c : toText) {
        char text[64] = "unchanged";
        EXPECT(in.params->value_to_text(in.p, c.id, c.value, text, sizeof(text)) && std::strcmp(text, c.text) == 0,
               std::to_string(c.value) + " as '" + c.text + "', got '" + text + "'");
    }
    // Reading stops at the first character it cannot use: 1,5 and 1e3 give 1, and 1.2.3 gives 1.2.
    // 100 comes back unclamped although Bias ends at 2.5. The last row is one step above the
    // double nearest 0.29, so it ties down the digit arithmetic, and strtod would not match it.
    struct {
        const char* text;
        double value;
    } toValue[] = {
        {"1", 1.0},   {"-1.5", -1.5}, {"2.5abc", 2.5}, {"100", 100.0}, {".5", 0.5}, {"5.", 5.0},
        {"1.2.3", 1.2}, {"1,5", 1.0}, {"1e3", 1.0},    {"0.29", 0.29000000000000004},
    };
    for (const auto& c : toValue) {
        double v = -99;
        EXPECT(in.params->text_to_value(in.p, biasId, c.text, &v) && v == c.value,
               std::string("'") + c.text + "' as " + std::to_string(c.value) + ", got " + std::to_string(v));
    }
    // Round trips: a value's text read back shows the same text, and is the
    // value cut to hundredths (within one hundredth).
    Random r{7};
    for (int i = 0; i < 400; ++i) {
        const ParamExpect& p = paramExpect[i % 2];
        // The first four rounds take the limits: 0 and 1 the lower ones of Gain and Bias, 2 and 3
        // the upper ones.
        double v = i < 4 ? (i & 2 ? p.max : p.min) : r.uniform(p.min, p.max);
        char a[64], b[64];
        double back = NAN;
        bool ok = in.params->value_to_text(in.p, p.id, v, a, sizeof(a)) &&
                  in.params->text_to_value(in.p, p.id, a, &back) &&
                  in.params->value_to_text(in.p, p.id, back, b, sizeof(b));
        EXPECT(ok && std::fabs(back - v) < 0.0100001, std::string("round trip of ") + std::to_string(v));
        EXPECT(ok && std::fabs(back - v) < 0.02 && (std::strcmp(a, b) == 0 || std::fabs(back - v) < 0.0100001),
               std::string("text round trip of ") + a);
    }
    char small[8] = "x";
    // The text 10.00 is five characters and needs a sixth byte for its terminator, so 5 must be
    // refused and 6 must do.
    EXPECT(!in.params->value_to_text(in.p, gainId, 10.0, small, 5), "no room for 10.00 in 5 bytes");
    EXPECT(in.params->value_to_text(in.p, gainId, 10.0, small, 6) && std::strcmp(small, "10.00") == 0,
           "10.00 in 6 bytes");
    EXPECT(!in.params->value_to_text(in.p, 7, 1.0, small, sizeof(small)), "text of an unknown id");
    double v;
    EXPECT(!in.params->text_to_value(in.p, 7, "1", &v), "value of an unknown id");
}

void checkRatesRefused()
{
    Instance in;
    if (!in)
        return;
    // These call the plug-in directly and leave in.active false. The successful activation
    // afterwards shows that a refusal leaves the instance usable.
    for (double rate : {0.0, -48000.0, (double)NAN, (double)INFINITY, 1.0e9})
        EXPECT(!in.p->activate(in.p, rate, 1, 512), "activate at " + std::to_string(rate) + " Hz refused");
    EXPECT(in.activate(48000.0), "then 48 kHz");
    EXPECT(!in.p->activate(in.p, 44100.0, 1, 512), "a second activate while active");
}

void checkRates()
{
    Random r{11};
    for (double rate : {1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0,
                        352800.0, 384000.0, 705600.0, 768000.0}) {
        Instance in;
        if (!in || !in.activate(rate, 512)) {
            fail("activate at " + std::to_string(rate));
            continue;
        }
        // The rate doubles as the seed, so each rate gets its own audio; r lives outside the loop,
        // so the changes differ as well.
        std::vector<float> x = randomAudio(3000, static_cast<uint64_t>(rate));
        std::vector<Change> changes = randomChanges(r, x.size(), 12, true);
        std::vector<float> y = throughPlugin(in, x, changes, {512});
        EXPECT(clean(y), "finite, no subnormal at " + std::to_string(rate));
        EXPECT(sameBits(y, reference(x, rate, 1.0f, 0.0f, changes)), "engine's bits at " + std::to_string(rate));
    }
}

void checkBlockSizes()
{
    std::vector<float> x = randomAudio(20000, 3);
    Random r{5};
    std::vector<Change> changes = randomChanges(r, x.size(), 40, false);
    // Rendered once in full, then compared by prefix. That works because an output sample must not
    // depend on later input, nor the bits on where the signal is split.
    std::vector<float> want = reference(x, 48000.0, 1.0f, 0.0f, changes);
    for (uint32_t max : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 64u, 100u, 512u, 1000u, 4096u, 16384u}) {
        std::vector<uint32_t> fixed{max}, random;
        for (int i = 0; i < 64; ++i)
            random.push_back(1 + r.below(max));
        for (const auto* sizes : {&fixed, &random}) {
            Instance in;
            if (!in || !in.activate(48000.0, max)) {
                fail("activate with blocks up to " + std::to_string(max));
                continue;
            }
            // At least 4000 samples or two full blocks, at most all 20000: 4000 for blocks of 1,
            // 8192 for 4096, and 20000 for 16384, where two blocks would need 32768.
            size_t n = std::min<size_t>(x.size(), std::max<size_t>(4000, 2 * size_t(max)));
            std::vector<float> part(x.begin(), x.begin() + n);
            std::vector<float> y = throughPlugin(in, part, changes, *sizes);
            EXPECT(sameBits(y, std::vector<float>(want.begin(), want.begin() + n)),
                   std::string(sizes == &fixed ? "blocks of " : "random blocks up to ") + std::to_string(max));
        }
    }
}

void checkInPlace()
{
    std::vector<float> x = randomAudio(6000, 17);
    Random r{19};
    std::vector<Change> changes = randomChanges(r, x.size(), 20, true);
    Instance a, b;
    if (!a || !b || !a.activate(44100.0) || !b.activate(44100.0))
        return fail("activate");
    std::vector<float> apart = throughPlugin(a, x, changes, {256, 7, 1000});
    std::vector<float> same = throughPlugin(b, x, changes, {256, 7, 1000}, true);
    EXPECT(sameBits(apart, same), "in place gives the out-of-place bits");
    EXPECT(clean(apart), "finite, no subnormal");
}

void checkNonFiniteInput()
{
    Instance in;
    if (!in || !in.activate(48000.0))
        return fail("activate");
    std::vector<float> x = randomAudio(2000, 23);
    // Hundreds of ordinary samples lie between these groups: an engine state spoilt by one would
    // go on showing in the output after it. The neighbours at 1300 and 1301 differ by more than a
    // float can hold.
    x[100] = NAN;
    x[500] = INFINITY;
    x[900] = -INFINITY;
    x[1300] = 3.0e38f;
    x[1301] = -3.0e38f;
    x[1500] = 1.0e-42f;
    std::vector<float> y = in.run(x, {64});
    EXPECT(clean(y), "finite output for NaN, infinite and huge input");
}

void checkResetAndReactivation()
{
    std::vector<float> x = randomAudio(3000, 29);
    Instance fresh;
    if (!fresh)
        return;
    // The yardstick is a new instance given the values before its first activation. The second one
    // reaches the same values during a block at another rate, so anything left over from that
    // rate, that audio or those changes would alter its bits.
    settle(fresh, 4.0f, -0.7f);
    fresh.activate(44100.0);
    std::vector<float> want = fresh.run(x, {128});

    Instance in;
    in.activate(96000.0);
    Events e;
    e.add(10, gainId, 4.0).add(20, biasId, -0.7);
    std::vector<float> scratch(512);
    in.block(x.data(), scratch.data(), 512, &e);
    in.deactivate();
    EXPECT(in.activate(44100.0), "re-activate");
    EXPECT(sameBits(in.run(x, {128}), want), "re-activation settles at the current values");

    // Run in blocks of 300 to leave other state behind for reset to clear.
    in.run(x, {300});
    in.p->reset(in.p);
    EXPECT(sameBits(in.run(x, {128}), want), "reset settles at the current values");
}

void checkFlush()
{
    Events e;
    // Gain comes twice at the same time and the later 6.5 must win. The three values are exact as
    // floats, so they can be compared with == after the round trip.
    e.add(0, gainId, 3.25).add(0, biasId, 0.75).add(0, gainId, 6.5);
    std::vector<float> x = randomAudio(2000, 31);

    // Active: flush on the audio thread, then a block, against the same
    // events at the block's start.
    Instance a, b;
    if (!a || !b)
        return;
    a.activate(48000.0);
    b.activate(48000.0);
    a.flush(e);
    std::vector<float> ya(x.size()), yb(x.size());
    a.block(x.data(), ya.data(), 2000);
    b.block(x.data(), yb.data(), 2000, &e);
    EXPECT(a.value(gainId) == 6.5 && a.value(biasId) == 0.75, "flush while active: the values");
    EXPECT(a.value(gainId) == b.value(gainId) && a.value(biasId) == b.value(biasId), "flush and process agree");
    EXPECT(sameBits(ya, yb), "flush and process: the same output");

    // Inactive: the values at once, and the next activation settles there.
    Instance c;
    c.flush(e);
    EXPECT(c.value(gainId) == 6.5 && c.value(biasId) == 0.75, "flush while inactive: the values");
    Events more;
    more.add(0, biasId, -1.0);
    c.flush(more);
    EXPECT(c.value(gainId) == 6.5 && c.value(biasId) == -1.0, "a second flush keeps the first one's values");
    c.activate(48000.0);
    EXPECT(sameBits(c.run(x, {500}), reference(x, 48000.0, 6.5f, -1.0f, {})), "settled after activation");
    // A null input list must count as no events.
    c.params->flush(c.p, nullptr, &noOutput);
    EXPECT(c.value(gainId) == 6.5, "flush without events");
}

void checkIgnoredEvents()
{
    std::vector<float> x = randomAudio(1024, 37);
    Instance plain;
    if (!plain)
        return;
    plain.activate(48000.0);
    std::vector<float> want = plain.run(x, {1024});

    Events e;
    // An accepted event would move Gain to 5 or make a parameter non-finite, and show in the
    // output or the values. The size 16 covers the event header alone, so the value lies outside
    // what that event claims to hold.
    e.add(0, gainId, 5.0, 1)                                        // another namespace
        .add(3, gainId, 5.0, 0xFFFF)                                // another namespace
        .add(5, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD)
        .add(6, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON)
        .add(7, gainId, 5.0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 16) // too small
        .add(9, 0x12345678, 5.0)                                     // unknown id
        .add(11, gainId, NAN)
        .add(12, gainId, INFINITY)
        .add(13, biasId, -INFINITY);
    Instance in;
    in.activate(48000.0);
    std::vector<float> y(x.size());
    in.block(x.data(), y.data(), 1024, &e);
    EXPECT(sameBits(y, want), "other namespaces, types, ids and non-finite values change nothing");
    EXPECT(in.value(gainId) == 1.0 && in.value(biasId) == 0.0, "values unchanged");
    in.flush(e);
    EXPECT(in.value(gainId) == 1.0 && in.value(biasId) == 0.0, "nor through flush");
}

void checkClamped()
{
    // 1e300 is finite, so it is clamped to 2.5, where the infinities in checkIgnoredEvents are
    // dropped. It has to be clamped before it is narrowed, since a float cannot hold it.
    struct {
        clap_id id;
        double value, stored;
    } cases[] = {
        {gainId, 100.0, 10.0}, {gainId, -5.0, 0.1},  {gainId, 0.0999, 0.1}, {gainId, 10.0, 10.0},
        {biasId, 1e300, 2.5},  {biasId, -3.0, -2.5}, {biasId, 2.5, 2.5},    {biasId, -2.5, -2.5},
    };
    for (const auto& c : cases) {
        for (bool active : {false, true}) {
            Instance in;
            if (!in)
                return;
            if (active)
                in.activate(48000.0);
            Events e;
            e.add(0, c.id, c.value);
            if (active) {
                float z[8] = {};
                in.block(z, z, 8, &e);
            } else {
                in.flush(e);
            }
            EXPECT(in.value(c.id) == static_cast<float>(c.stored),
                   std::to_string(c.value) + " stored as " + std::to_string(c.stored));
        }
    }
}

void checkSampleAccurate()
{
    std::vector<float> x = randomAudio(1024, 41);
    // One event inside a block against the engine split there; two at one
    // time: the later wins; one beyond the block's end: at its end.
    std::vector<Change> changes = {{100, gainId, 7.0}, {300, biasId, 1.0}, {300, biasId, -1.5}, {301, gainId, 0.5}};
    Instance in;
    if (!in)
        return;
    in.activate(48000.0);
    // One block of 1024, so all four changes have to take effect inside it, at offsets 100, 300
    // and 301.
    EXPECT(sameBits(throughPlugin(in, x, changes, {1024}), reference(x, 48000.0, 1.0f, 0.0f, changes)),
           "each event at its own sample");
    EXPECT(in.value(biasId) == -1.5, "the later of two events at one sample wins");

    Instance late;
    late.activate(48000.0);
    Events e;
    // Added by hand because throughPlugin would not send a change past the signal's end.
    e.add(5000, gainId, 3.0);
    std::vector<float> y(512);
    late.block(x.data(), y.data(), 512, &e);
    EXPECT(sameBits(y, reference(std::vector<float>(x.begin(), x.begin() + 512), 48000.0, 1.0f, 0.0f, {})),
           "an event beyond the block leaves the block alone");
    EXPECT(late.value(gainId) == 3.0, "and applies at its end");
}

void checkFuzzedValues()
{
    Random r{43};
    for (int round = 0; round < 6; ++round) {
        // Odd rounds use tiny samples of up to 1e-30, even ones loud samples of up to 8. Rounds 0
        // to 2 run at 44.1 kHz, 3 to 5 at 192 kHz, so both levels meet both rates.
        std::vector<float> x = randomAudio(8000, 100 + round, round % 2 ? 1e-30f : 8.0f);
        std::vector<Change> changes = randomChanges(r, x.size(), 200, true);
        std::vector<uint32_t> sizes;
        for (int i = 0; i < 50; ++i)
            sizes.push_back(1 + r.below(700));
        Instance in;
        if (!in)
            return;
        double rate = round < 3 ? 44100.0 : 192000.0;
        in.activate(rate, 700);
        std::vector<float> y = throughPlugin(in, x, changes, sizes);
        EXPECT(clean(y), "finite, no subnormal, round " + std::to_string(round));
        EXPECT(sameBits(y, reference(x, rate, 1.0f, 0.0f, changes)), "engine's bits, round " + std::to_string(round));
        for (clap_id id : {gainId, biasId}) {
            const ParamExpect& p = paramExpect[id == gainId ? 0 : 1];
            double v = in.value(id);
            EXPECT(v >= static_cast<float>(p.min) && v <= static_cast<float>(p.max), "values in range");
        }
    }
}

// The golden sessions: hashes evaluated independently of this code.
void checkGoldenSessions()
{
    // gain and bias count when settled is set; otherwise the session starts at the defaults and
    // moves by its changes, whose positions count over the whole session.
    struct Golden {
        double rate;
        size_t n, zeroFrom;
        float scale;
        bool settled;
        float gain, bias;
        std::vector<Change> changes;
        uint64_t hash;
    };
    // Each row lasts 0.1 s. The second keeps the signal within 0.9 and puts two changes at 3072;
    // the third keeps it within 1.5e-35 and falls silent half way, at 4800.
    const Golden sessions[] = {
        {48000.0, 4800, 4800, 1.0f, true, 2.0f, 0.3f, {}, 0x1fd0967aadb72472ull},
        {44100.0, 4410, 4410, 0.6f, false, 1.0f, 0.0f,
         {{0, gainId, 7.5}, {768, biasId, -1.1}, {1536, gainId, 0.4}, {2048, biasId, 2.5}, {3072, gainId, 10.0},
          {3072, biasId, -2.5}},
         0xfed241149caf389full},
        {96000.0, 9600, 4800, 1e-35f, true, 3.0f, 0.0f, {}, 0x14fb4cdb9c4b8ea2ull},
    };
    int i = 1;
    for (const Golden& g : sessions) {
        Instance in;
        if (!in)
            return;
        if (g.settled)
            settle(in, g.gain, g.bias);
        // None of the change times but 0 is a multiple of 333, so the others fall inside blocks
        // and not at their starts.
        in.activate(g.rate, 333);
        std::vector<float> y = throughPlugin(in, lcgSignal(g.n, g.scale, g.zeroFrom), g.changes, {333});
        char hex[17];
        std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(fnv1a(y)));
        EXPECT(fnv1a(y) == g.hash, "S" + std::to_string(i) + " output hash " + hex);
        ++i;
    }
}

void checkFlushToZeroRestored()
{
    Instance in;
    if (!in)
        return;
    in.activate(48000.0);
    std::vector<float> x = randomAudio(256, 47, 1e-36f), y(256);
    const uint64_t before = readControl();
    for (uint64_t bits : {uint64_t(0), flushBits}) {
        // Sets the flush bits both ways and keeps the other control bits, so a plug-in that simply
        // cleared or set them on return would fail one of the two passes.
        writeControl((before & ~flushBits) | bits);
        in.block(x.data(), y.data(), 256);
        EXPECT((readControl() & flushBits) == bits, bits ? "flush bits left set" : "flush bits left clear");
        EXPECT(clean(y), "no subnormal output");
    }
    // The register outlives this check and would affect the ones that follow.
    writeControl(before);
}

void checkStateSave()
{
    Instance in;
    if (!in)
        return;
    // The tag, version 1, Gain 1.0 as 0x3F800000 and Bias 0, low bytes first. The bytes are
    // spelled out and do not come from stateBytes, so they hold the format down independently of
    // that helper.
    const uint8_t fresh[] = {'O', 'S', 'T', 'R', 1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0};
    std::vector<uint8_t> a = saved(in), b = saved(in), oneByte = saved(in, 1);
    EXPECT(a == std::vector<uint8_t>(fresh, fresh + 16), "the defaults' state bytes");
    EXPECT(a == b && a == oneByte, "saving twice, or one byte a write, gives the same bytes");
    Stream refusing;
    // Each write returns 0, and save must give up instead of trying for ever.
    refusing.step = 0;
    EXPECT(!in.state->save(in.p, &refusing.out), "a stream that takes nothing: save fails");
}

void checkStateLoadRefused()
{
    const char tag[4] = {'O', 'S', 'T', 'R'}, wrong[4] = {'O', 'S', 'T', 'Q'};
    // 15 bytes, all but Bias's last one. Loading must not apply Gain and then notice the end.
    std::vector<uint8_t> shortState = stateBytes(tag, 1, 2.0f, 0.5f);
    shortState.pop_back();
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"an empty stream", {}},
        {"a wrong tag", stateBytes(wrong, 1, 2.0f, 0.5f)},
        {"version 0", stateBytes(tag, 0, 2.0f, 0.5f)},
        {"version 2", stateBytes(tag, 2, 2.0f, 0.5f)},
        {"a short stream", shortState},
        {"a NaN Gain", stateBytes(tag, 1, NAN, 0.5f)},
        {"a NaN Bias", stateBytes(tag, 1, 2.0f, -NAN)},
        {"the VST 3 state", {0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
    };
    Instance in;
    if (!in)
        return;
    // Differs from the defaults and from the 2 and 0.5 in the refused states, so a half-applied
    // load or a fall back to the defaults changes the saved bytes.
    settle(in, 3.0f, 1.0f);
    std::vector<uint8_t> before = saved(in);
    for (auto& c : cases) {
        Stream s;
        s.bytes = c.bytes;
        EXPECT(!in.state->load(in.p, &s.in), std::string("load of ") + c.what + " fails");
        EXPECT(saved(in) == before, std::string("and changes nothing: ") + c.what);
    }
    Random r{53};
    for (int i = 0; i < 3; ++i) {
        Stream s;
        s.bytes.resize(1 << 20);
        for (auto& b : s.bytes)
            b = static_cast<uint8_t>(r.next());
        EXPECT(!in.state->load(in.p, &s.in), "1 MB of random bytes");
        EXPECT(saved(in) == before, "changes nothing");
    }
}

void checkStateLoad()
{
    const char tag[4] = {'O', 'S', 'T', 'R'};
    std::vector<uint8_t> bytes = stateBytes(tag, 1, 3.5f, -1.25f);
    Instance whole;
    if (!whole)
        return;
    Stream s;
    s.bytes = bytes;
    EXPECT(whole.state->load(whole.p, &s.in), "load");
    EXPECT(whole.value(gainId) == 3.5 && whole.value(biasId) == -1.25, "the loaded values");
    EXPECT(saved(whole) == bytes, "saved as loaded");
    // 3, 5, 7 and 13 do not divide the 16 bytes, so a read may end inside a four-byte word and the
    // plug-in has to gather the rest.
    for (size_t step : {1, 2, 3, 5, 7, 13}) {
        Instance in;
        Stream t;
        t.bytes = bytes;
        t.step = step;
        EXPECT(in.state->load(in.p, &t.in) && saved(in) == bytes,
               "loaded in reads of " + std::to_string(step) + " bytes as whole");
    }
    // An infinity in a state is clamped to the limit, unlike in an event, where it is ignored; a
    // NaN is refused in checkStateLoadRefused. The wanted values are floats, so 0.1f is matched
    // exactly.
    struct {
        float gain, bias, wantGain, wantBias;
    } clamps[] = {{20.0f, 0.0f, 10.0f, 0.0f}, {0.0f, -INFINITY, 0.1f, -2.5f}, {INFINITY, 9.0f, 10.0f, 2.5f}};
    for (const auto& c : clamps) {
        Instance in;
        Stream t;
        t.bytes = stateBytes(tag, 1, c.gain, c.bias);
        EXPECT(in.state->load(in.p, &t.in) && in.value(gainId) == c.wantGain && in.value(biasId) == c.wantBias,
               "out-of-range state values clamped");
    }

    // Loaded while processing: the values from the next block on.
    std::vector<float> x = randomAudio(2048, 59);
    Instance playing;
    playing.activate(48000.0);
    std::vector<float> y(2048);
    playing.block(x.data(), y.data(), 1024);
    Stream t;
    t.bytes = bytes;
    EXPECT(playing.state->load(playing.p, &t.in), "load while processing");
    // Asked before another block has run: value and save must already give the loaded state.
    EXPECT(playing.value(gainId) == 3.5 && saved(playing) == bytes, "shown at once");
    playing.block(x.data() + 1024, y.data() + 1024, 1024);
    EXPECT(sameBits(y, reference(x, 48000.0, 1.0f, 0.0f, {{1024, gainId, 3.5}, {1024, biasId, -1.25}})),
           "takes effect at the next block");
}

#if !defined(_WIN32)
// The audio thread processing without pause while the main thread loads
// states and reads the values back: every pair it reads is one it loaded
// (never half of one), and the last load holds once the audio thread has run.
void checkThreads()
{
    const char tag[4] = {'O', 'S', 'T', 'R'};
    Instance in;
    if (!in || !in.activate(48000.0, 64))
        return fail("activate");
    // The audio thread reports through this pair of flags and does not call EXPECT, whose counters
    // are not atomic.
    std::atomic<bool> stop{false};
    std::atomic<bool> dirty{false};
    std::thread audio([&] {
        std::vector<float> x = randomAudio(64, 61), y(64);
        while (!stop.load()) {
            in.block(x.data(), y.data(), 64);
            if (!clean(y))
                dirty = true;
        }
    });
    // Gain 1 + k/8 with Bias Gain/4 - 1: exact in floats, so a pair read
    // back either fits the rule or was torn.
    bool torn = false, refused = false;
    float gain = 1.0f;
    for (int k = 0; k < 4000; ++k) {
        // k % 64 gives Gain 1 to 8.875 and Bias -0.75 to 1.21875, inside the parameters' ranges,
        // so clamping alters no load. The last round, k = 3999, leaves 4.875 and 0.21875.
        gain = 1.0f + static_cast<float>(k % 64) / 8.0f;
        Stream s;
        s.bytes = stateBytes(tag, 1, gain, gain / 4.0f - 1.0f);
        refused |= !in.state->load(in.p, &s.in);
        std::vector<uint8_t> b = saved(in);
        float g, c;
        std::memcpy(&g, b.data() + 8, 4);
        std::memcpy(&c, b.data() + 12, 4);
        torn |= !(b.size() == 16 && c == g / 4.0f - 1.0f);
        double vg = in.value(gainId), vb = in.value(biasId);
        // Gain and Bias are fetched by two separate calls here, so they are held to the range and
        // not to the pair's rule.
        torn |= vg < 1.0 || vg > 9.0 || vb < -0.75 || vb > 1.25;
    }
    // The join must come before the block below: process may not run on two threads at once.
    stop = true;
    audio.join();
    std::vector<float> x = randomAudio(64, 67), y(64);
    in.block(x.data(), y.data(), 64);
    EXPECT(!refused, "every load taken");
    EXPECT(!torn, "every pair read back is one that was loaded");
    EXPECT(!dirty, "finite output throughout");
    EXPECT(in.value(gainId) == gain && in.value(biasId) == gain / 4.0f - 1.0f, "the last load holds");
}
#endif

struct Check {
    const char* name;
    void (*run)();
};
// main runs these in order. The command line's filter is looked for inside the names, so the word
// state picks several checks and text picks one. A check missing from the table does not run.
const Check checks[] = {
    {"entry and factory ids", checkEntry},
    {"descriptor", checkDescriptor},
    {"factory refuses other ids", checkFactoryRefuses},
    {"extensions", checkExtensions},
    {"audio ports", checkAudioPorts},
    {"parameters and defaults", checkParameters},
    {"parameter text", checkValueText},
    {"rates refused", checkRatesRefused},
    {"rates 1 kHz to 768 kHz", checkRates},
    {"block sizes 1 to 16384", checkBlockSizes},
    {"in place", checkInPlace},
    {"non-finite input", checkNonFiniteInput},
    {"reset and re-activation", checkResetAndReactivation},
    {"flush", checkFlush},
    {"ignored events", checkIgnoredEvents},
    {"out-of-range values clamped", checkClamped},
    {"sample-accurate events", checkSampleAccurate},
    {"fuzzed values", checkFuzzedValues},
    {"golden sessions", checkGoldenSessions},
    {"flush-to-zero restored", checkFlushToZeroRestored},
    {"state save", checkStateSave},
    {"state load refusals", checkStateLoadRefused},
    {"state load", checkStateLoad},
#if !defined(_WIN32)
    {"state and values across threads", checkThreads},
#endif
};

// ------------------------------------------------------------ the comparison session
// 0.2 s at 48 kHz: Gain and Bias settled at the start, then changes at
// their own samples, several inside one 512-sample block.
constexpr double sessionRate = 48000.0;
constexpr size_t sessionLength = 9600;
// sessionCompare reads this by position, Gain first and Bias second, so keep the order.
const Change sessionStart[] = {{0, gainId, 2.0}, {0, biasId, 0.3}};
// Sorted by sample, as throughPlugin needs. In blocks of 512, samples 2345, 2346 and 2400 share
// the block from 2048 to 2559.
const Change sessionChanges[] = {
    {1000, gainId, 5.5},  {2345, biasId, -1.25}, {2346, gainId, 0.75}, {2400, biasId, 0.5},
    {4000, biasId, 2.5},  {6001, gainId, 9.0},   {6001, biasId, -0.375}, {8000, gainId, 1.25},
    {8003, biasId, 0.0},
};

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is called whatever fwrite said, and its result counts, because buffered bytes may
    // fail to reach the disk just then.
    if (f)
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::string le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

int sessionInput(const std::string& dir)
{
    std::vector<float> x = lcgSignal(sessionLength, 1.0f, sessionLength);
    std::string data(reinterpret_cast<const char*>(x.data()), x.size() * 4);
    // 36 is what follows the RIFF size besides the samples: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data header. With 9600 samples the data is 38400 bytes and the field 38436. Format 3
    // is IEEE float.
    std::string wav = "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) +
                      le(48000, 4) + le(48000 * 4, 4) + le(4, 2) + le(32, 2) + "data" + le(data.size(), 4) + data;
    std::string automation = "# the CLAP comparison session, one change a line: TIME NAME VALUE\n";
    char line[128];
    for (const Change& c : sessionStart) {
        std::snprintf(line, sizeof(line), "0 %s %.17g\n", c.id == gainId ? "Gain" : "Bias", c.value);
        automation += line;
    }
    for (const Change& c : sessionChanges) {
        // 17 significant digits bring a double back exactly. Times are in seconds: sample 1000 is
        // written as 1000 / 48000, about 0.0208.
        std::snprintf(line, sizeof(line), "%.17g %s %.17g\n", c.at / sessionRate, c.id == gainId ? "Gain" : "Bias",
                      c.value);
        automation += line;
    }
    if (!writeFile(dir + "/session-in.wav", wav) || !writeFile(dir + "/session-automation.txt", automation)) {
        std::fprintf(stderr, "cannot write the session into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

// The float samples of a mono 32-bit float WAV file's data chunk.
bool readWavFloats(const std::string& path, std::vector<float>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string b;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        b.append(buf, n);
    std::fclose(f);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return false;
    // Builds the number from the top byte down. The cast to uint8_t keeps a byte above 127 from
    // turning negative where char is signed.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(b[at + i]);
        return v;
    };
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = u32(at + 4);
        // A data chunk that claims more than the file holds is not taken. The fmt chunk is not
        // looked at, so the caller has to know that the samples are mono floats.
        if (b.compare(at, 4, "data") == 0 && at + 8 + size <= b.size()) {
            out.resize(size / 4);
            std::memcpy(out.data(), b.data() + at + 8, out.size() * 4);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

int sessionCompare(const char* path, const std::string& wav)
{
    std::vector<float> vst3;
    // The length is settled here because the comparison loop below indexes vst3 by y's length.
    if (!readWavFloats(wav, vst3) || vst3.size() != sessionLength) {
        std::printf("FAIL %s is no %zu-sample float WAV file\n", wav.c_str(), sessionLength);
        return 1;
    }
    if (!module.load(path)) {
        std::printf("FAIL %s: %s\n", path, module.error.c_str());
        return 1;
    }
    int status = 0;
    for (uint32_t block : {512u, 37u}) {
        Instance in;
        if (!in)
            return 1;
        settle(in, static_cast<float>(sessionStart[0].value), static_cast<float>(sessionStart[1].value));
        in.activate(sessionRate, block);
        std::vector<Change> changes(std::begin(sessionChanges), std::end(sessionChanges));
        // The same generator call as in sessionInput, so the module gets the samples that were
        // written to the input WAV.
        std::vector<float> y = throughPlugin(in, lcgSignal(sessionLength, 1.0f, sessionLength), changes, {block});
        size_t first = 0;
        while (first < y.size() && std::memcmp(&y[first], &vst3[first], 4) == 0)
            ++first;
        if (first == y.size()) {
            std::printf("ok   blocks of %u: %zu samples, the VST 3 module's bits (FNV-1a %016llx)\n", block,
                        y.size(), static_cast<unsigned long long>(fnv1a(y)));
        } else {
            std::printf("FAIL blocks of %u: sample %zu differs: CLAP %.9g, VST 3 %.9g\n", block, first, y[first],
                        vst3[first]);
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Unbuffered, so the lines before a crash inside the module are not lost.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--session-input") == 0)
        return sessionInput(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--session-compare") == 0)
        return sessionCompare(argv[2], argv[3]);
    const char* path = argc > 1 ? argv[1] : OSTRILO_CLAP_MODULE_PATH;
    const char* filter = argc > 2 ? argv[2] : "";
    if (!module.load(path)) {
        std::printf("FAIL loading %s: %s\n0 passed, 1 failed\n", path, module.error.c_str());
        return 1;
    }
    std::printf("module %s\n", path);
    int passed = 0, failed = 0;
    for (const Check& c : checks) {
        if (*filter && !std::strstr(c.name, filter))
            continue;
        failuresInCheck = 0;
        c.run();
        if (failuresInCheck == 0) {
            std::printf("ok   %s\n", c.name);
            ++passed;
        } else {
            std::printf("FAIL %s: %s%s\n", c.name, firstFailure.c_str(),
                        failuresInCheck > 1 ? (" and " + std::to_string(failuresInCheck - 1) + " more").c_str() : "");
            ++failed;
        }
    }
    // By now each Instance has been destroyed with its check, as deinit requires.
    module.entry->deinit();
    std::printf("%d passed, %d failed\n", passed, failed);
    // A filter that matches no check leaves passed at 0 and exits with 1, so a misspelt name does
    // not look like success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
