// The entry, the factory and each plug-in's descriptor and extensions, as a
// host reads them before it makes any sound.
#include <cstring>
#include <iterator>

#include "tests/clap/clap_rig.h"

using namespace claprig;

namespace {

// Checks what a host can read from the loaded module before any audio runs. The Entry and Factory
// tests work on the one module that main has loaded, going from its entry to its factory. The
// Descriptor tests run once per plug-in kind: one finds the kind's descriptor through the factory,
// the others create an Instance and ask it for extensions and ports.
TEST(Entry, VersionAndFactoryIds)
{
    const clap_plugin_entry_t* e = module().entry;
    EXPECT_TRUE(clap_version_is_compatible(e->clap_version));
    EXPECT_TRUE(e->clap_version.major == 1 && e->clap_version.minor <= 1) << "asks for CLAP 1.1 or lower";
    // Near misses, one character too long and one too short, so that matching by prefix would be
    // caught.
    for (const char* id : {"", "clap.plugin-factory.", "clap.plugin-factor", "clap.plugin-invalidation-factory"})
        EXPECT_EQ(e->get_factory(id), nullptr) << "factory for '" << id << "'";
}

TEST(Factory, ListsEveryPluginInOrder)
{
    const clap_plugin_factory_t* f = module().factory;
    // Has to stop the test on a mismatch, since the loop uses i to index kinds as well.
    ASSERT_EQ(f->get_plugin_count(f), kindCount);
    for (uint32_t i = 0; i < kindCount; ++i) {
        const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->id, kinds[i].id);
    }
    EXPECT_EQ(f->get_plugin_descriptor(f, kindCount), nullptr) << "no descriptor past the last";
    // The largest index would pass a bounds check made on a signed value, where it turns into -1.
    EXPECT_EQ(f->get_plugin_descriptor(f, UINT32_MAX), nullptr);
}

TEST(Factory, RefusesOtherIdsAndNullArguments)
{
    const clap_plugin_factory_t* f = module().factory;
    for (const char* id : {"", "vexmoor.ostril", "vexmoor.ostrilo ", "vexmoor.ostrilox", "vexmoor.ostrilo\n",
                           "VEXMOOR.OSTRILO", "ostrilo", "vexmoor.ostrilo.", "vexmoor.ostrilo.stere",
                           "vexmoor.ostrilo.stereo ", "vexmoor.ostrilo.Stereo", "vexmoor.ostrilo.stereox",
                           "vexmoor.ostrilostereo"})
        EXPECT_EQ(f->create_plugin(f, &hostRecord, id), nullptr) << "plug-in for '" << id << "'";
    EXPECT_EQ(f->create_plugin(f, &hostRecord, nullptr), nullptr) << "plug-in for a null id";
    // The ids here are valid ones, which leaves the null host as the sole reason to refuse.
    for (const PluginKind& k : kinds)
        EXPECT_EQ(f->create_plugin(f, nullptr, k.id), nullptr) << "plug-in for a null host: " << k.id;
}

class Descriptor : public EachPlugin {};

TEST_P(Descriptor, SaysWhatThePluginIs)
{
    const clap_plugin_factory_t* f = module().factory;
    const clap_plugin_descriptor_t* d = nullptr;
    // Looks the descriptor up by id, so this test does not depend on the order that
    // ListsEveryPluginInOrder checks.
    for (uint32_t i = 0; i < f->get_plugin_count(f); ++i)
        if (const clap_plugin_descriptor_t* c = f->get_plugin_descriptor(f, i); c && !std::strcmp(c->id, kind().id))
            d = c;
    ASSERT_NE(d, nullptr) << kind().id;
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->name, kind().name);
    EXPECT_STREQ(d->vendor, "Vexmoor");
    EXPECT_STREQ(d->version, OSTRILO_VERSION);
    EXPECT_TRUE(d->description && *d->description);
    EXPECT_TRUE(d->url && d->manual_url && d->support_url) << "web addresses";
    std::vector<std::string> features;
    // The list ends at a null pointer. A null list leaves features empty and fails the comparison
    // below instead of crashing.
    for (size_t i = 0; d->features && d->features[i]; ++i)
        features.push_back(d->features[i]);
    EXPECT_EQ(features, (std::vector<std::string>{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                                                  kind().channelFeature}));
}

TEST_P(Descriptor, ExtensionsOfferedAndRefused)
{
    Instance in(kind());
    ASSERT_TRUE(in) << "audio-ports, params, state and latency";
    // clap.stat and clap.params. differ by one character from the ids of offered extensions, so
    // the lookup has to compare whole strings.
    for (const char* id : {"clap.gui", "clap.note-ports", "clap.tail", "clap.render", "clap.thread-pool",
                           "clap.params.", "clap.stat", "", "clap.audio-ports-config"})
        EXPECT_EQ(in.p->get_extension(in.p, id), nullptr) << "extension '" << id << "'";
    EXPECT_EQ(in.latency->get(in.p), 0u);
    EXPECT_STREQ(in.p->desc->id, kind().id) << "the instance's descriptor";
}

TEST_P(Descriptor, OneMainPortEachWayAnInPlacePair)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    // Filled as input then output, and kept past the loop because the pair check needs both ids at
    // once.
    clap_audio_port_info_t info[2];
    for (int dir = 0; dir < 2; ++dir) {
        bool isInput = dir == 0;
        SCOPED_TRACE(isInput ? "input" : "output");
        EXPECT_EQ(in.ports->count(in.p, isInput), 1u);
        EXPECT_FALSE(in.ports->get(in.p, 1, isInput, &info[dir])) << "no second port";
        ASSERT_TRUE(in.ports->get(in.p, 0, isInput, &info[dir]));
        EXPECT_EQ(info[dir].channel_count, kind().channels);
        EXPECT_TRUE(info[dir].port_type && std::strcmp(info[dir].port_type, kind().portType) == 0);
        EXPECT_TRUE(info[dir].flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE(info[dir].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) << "32-bit only";
    }
    EXPECT_STREQ(info[0].name, "Input");
    EXPECT_STREQ(info[1].name, "Output");
    EXPECT_TRUE(info[0].in_place_pair == info[1].id && info[1].in_place_pair == info[0].id) << "an in-place pair";
}

CLAP_EACH_PLUGIN(Descriptor);

} // namespace
