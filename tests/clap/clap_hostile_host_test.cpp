// ostrilo.clap as a hostile host drives it, loaded by its path (host/library.h)
// and called through the official CLAP headers: audio-thread calls with
// floating-point exceptions unmasked, and typed text that is no number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "distrho/src/clap/entry.h"
#include "distrho/src/clap/ext/params.h"
#include "distrho/src/clap/plugin-factory.h"
#include "host/library.h"
#include "tests/support/fp_traps.h"
#include "tests/support/reference.h"

namespace {

// Drives the plug-in through the C structs a host would use: Module fetches the entry and its
// factory, Instance creates one plug-in from that factory, and Events backs the list that process
// and flush read. The trap test sends one signal through a reference engine and through an
// instance and compares the bits. The text test calls only text_to_value, on an instance that is
// never activated. Both tests share the one module, which outlives their local instances.
constexpr clap_id gainId = 0x686AF6FF, biasId = 0x03B15D59;
constexpr char pluginId[] = "vexmoor.ostrilo";

// The plug-in finds no host extension here: the lookup answers null for every name, and the three
// requests do nothing.
const clap_host_t hostRecord = {
    CLAP_VERSION, nullptr, "ostrilo tests", "", "", "1", [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
};

// The module, opened once for the whole program.
struct Module {
    vhost::Library lib;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    Module() : lib(OSTRILO_CLAP_MODULE_PATH)
    {
        entry = static_cast<const clap_plugin_entry_t*>(lib.symbol("clap_entry"));
        // get_factory is asked only after init has returned true. A missing symbol or a refusing
        // init leaves factory null, and Instance::ok then reports false.
        if (entry && entry->init(OSTRILO_CLAP_MODULE_PATH))
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~Module()
    {
        if (factory)
            entry->deinit();
    }
};

Module& module()
{
    static Module m;
    return m;
}

// One parameter value event at sample 0, or a list of none.
struct Events {
    std::vector<clap_event_param_value_t> list;
    // ctx is the address of this object, so the object must stay in place while the plug-in reads
    // the list through it.
    clap_input_events_t in{this, size, get};
    static uint32_t size(const clap_input_events_t* l)
    {
        return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i)
    {
        return &static_cast<const Events*>(l->ctx)->list.at(i).header;
    }
    Events& value(clap_id id, double v)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        // In CLAP, -1 is the wildcard: the value is meant for the parameter as a whole, not for
        // one note, port, channel or key.
        e.port_index = e.channel = e.key = -1;
        e.value = v;
        list.push_back(e);
        return *this;
    }
};

struct Instance {
    const clap_plugin_t* p = nullptr;
    const clap_plugin_params_t* params = nullptr;
    Instance()
    {
        const clap_plugin_factory_t* f = module().factory;
        p = f ? f->create_plugin(f, &hostRecord, pluginId) : nullptr;
        // An instance whose init fails keeps p, so that the destructor still destroys it, but has
        // no params.
        if (p && p->init(p))
            params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    }
    ~Instance()
    {
        if (p)
            p->destroy(p);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    bool ok() const { return params != nullptr; }

    clap_process_status block(const float* in, float* out, uint32_t n, Events& e)
    {
        float* inCh[1] = {const_cast<float*>(in)};
        float* outCh[1] = {out};
        clap_audio_buffer_t inBuf{inCh, nullptr, 1, 0, 0};
        clap_audio_buffer_t outBuf{outCh, nullptr, 1, 0, 0};
        clap_process_t proc{};
        proc.steady_time = -1;
        proc.frames_count = n;
        proc.audio_inputs = &inBuf;
        proc.audio_outputs = &outBuf;
        proc.audio_inputs_count = proc.audio_outputs_count = 1;
        proc.in_events = &e.in;
        return p->process(p, &proc);
    }
};

#if defined(TEST_FP_TRAPS)
// Every audio-thread call under exceptions unmasked: a settled block, one
// gliding to a new gain, a flush with values that are no number, a reset.
// No trap, the engine's bits and the control word back, raised flags aside.
class ClapUnderTraps : public ::testing::TestWithParam<testsupport::TrapCase> {};

TEST_P(ClapUnderTraps, NoTrapSameBitsControlWordBack)
{
    const std::vector<float> in = testsupport::trapSignal(std::get<1>(GetParam()), 256);
    testhost::ReferenceEngine ref;
    const std::vector<float> want1 = ref.run(in);
    // The engine is not reset here, so the second run starts from the state the first one left, as
    // the plug-in's second block does.
    ref.setGain(2.5f);
    const std::vector<float> want2 = ref.run(in);

    Instance plugin;
    ASSERT_TRUE(plugin.ok());
    ASSERT_TRUE(plugin.p->activate(plugin.p, testhost::testRate, 1, 4096));
    ASSERT_TRUE(plugin.p->start_processing(plugin.p));
    Events none, gain, bad;
    gain.value(gainId, 2.5);
    bad.value(gainId, INFINITY).value(biasId, NAN).value(biasId, -INFINITY);
    std::vector<float> out1(256), out2(256);
    clap_process_status s1 = CLAP_PROCESS_ERROR, s2 = CLAP_PROCESS_ERROR;
    // Only the four plug-in calls run under the trap word; buffers and events are built before it,
    // and the checks come after.
    const auto run = testsupport::runUnderTrapWord(std::get<0>(GetParam()).word, [&] {
        s1 = plugin.block(in.data(), out1.data(), 256, none);
        s2 = plugin.block(in.data(), out2.data(), 256, gain);
        plugin.params->flush(plugin.p, &bad.in, nullptr);
        plugin.p->reset(plugin.p);
    });
    ASSERT_TRUE(testsupport::cameBackClean(run));
    EXPECT_EQ(s1, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(s2, CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(testhost::sameBits(out1, want1));
    EXPECT_TRUE(testhost::sameBits(out2, want2));
    // The start values differ from the expected 2.5 and 0.0, so a get_value that returns true
    // without writing fails. The values also show that neither the flush nor the reset changed a
    // parameter.
    double g = 0, b = 1;
    EXPECT_TRUE(plugin.params->get_value(plugin.p, gainId, &g) && g == 2.5) << g;
    EXPECT_TRUE(plugin.params->get_value(plugin.p, biasId, &b) && b == 0.0) << b;
    plugin.p->stop_processing(plugin.p);
    plugin.p->deactivate(plugin.p);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClapUnderTraps, testsupport::trapCases(), testsupport::trapCaseName);
#endif

// Typed text: a number where a digit was read and the value is finite,
// otherwise false with the value left as it was.
TEST(ClapTextToValue, RefusesTextWithoutADigitOrWithoutAFiniteValue)
{
    const std::string nines(400, '9');
    struct Case {
        std::string text;
        bool accepted;
        double value;
    };
    // 400 nines exceed the range of a double (about 1.8e308), while 300 nines are just under 1e300
    // and fit. Text after the number is ignored, so 2.5abc gives 2.5, but a leading space or plus
    // is refused. 100 must come back unclamped. The tolerance is relative, so a zero must match
    // exactly, though the sign of -0 is not checked.
    const Case cases[] = {
        {nines, false, 0},       {"-" + nines, false, 0}, {nines + ".5", false, 0}, {"", false, 0},
        {"-", false, 0},         {" 1", false, 0},        {"+1", false, 0},         {"abc", false, 0},
        {".", false, 0},         {"-.", false, 0},        {"1", true, 1.0},         {"-1.5", true, -1.5},
        {".5", true, 0.5},       {"-.5", true, -0.5},     {"5.", true, 5.0},        {"2.5abc", true, 2.5},
        {"0", true, 0.0},        {"-0", true, -0.0},      {"100", true, 100.0},
        {std::string(300, '9'), true, 1e300},
    };
    Instance plugin;
    ASSERT_TRUE(plugin.ok());
    for (const Case& c : cases)
        for (clap_id id : {gainId, biasId}) {
            // No case expects 12345, so finding it afterwards shows that the out value was not
            // written.
            double v = 12345.0;
            const bool ok = plugin.params->text_to_value(plugin.p, id, c.text.c_str(), &v);
            EXPECT_EQ(ok, c.accepted) << "'" << c.text.substr(0, 12) << "'";
            if (c.accepted)
                EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-12) << "'" << c.text.substr(0, 12) << "'";
            else
                EXPECT_EQ(v, 12345.0) << "'" << c.text.substr(0, 12) << "' wrote its out value";
        }
}

} // namespace
