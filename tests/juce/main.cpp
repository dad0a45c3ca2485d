// ostrilo in a third-party host: JUCE's VST 3 hosting scans the bundle,
// instantiates it, lists its parameters with their texts, processes audio at
// several rates and block sizes with automation, saves and restores state, and
// every answer is compared with the project's own tables and engine.
//
// Usage: ostrilo_juce_host [GoogleTest flags] PATH/TO/ostrilo.vst3 [PATH/TO/ostrilo.lv2]
// With the LV2 bundle, JUCE's LV2 hosting checks that too (lv2.cpp).
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include "expect.h"
#include "lv2_checks.h"
#include "tests/support/golden.h"

namespace {

// Seventeen significant digits are enough to tell any two different doubles apart, so a failure
// message shows a difference in the last bit too. Strings take the non-template overloads below,
// which put quotes round them and make an empty one visible.
template <typename T>
std::string show(const T& v)
{
    std::ostringstream s;
    s << std::setprecision(17) << v;
    return s.str();
}
std::string show(const juce::String& v) { return "\"" + v.toStdString() + "\""; }
std::string show(const std::string& v) { return "\"" + v + "\""; }

using Instance = std::unique_ptr<juce::AudioPluginInstance>;

// The description stays empty until the first test stores what its scan found, and create() builds
// instances from it. The tests that need an instance therefore depend on the scan test having run
// before them in the same process.
struct Host {
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;

    // The manager takes ownership of the raw pointer, so nothing here deletes it.
    Host() { formats.addFormat(new juce::VST3PluginFormat()); }

    // Gives null on failure, after printing JUCE's reason, so callers check the pointer before
    // use. The rate and block size are only the starting setup; render() and the state test call
    // prepareToPlay before they process.
    Instance create(double rate, int block)
    {
        juce::String error;
        Instance p = formats.createPluginInstance(description, rate, block, error);
        if (!p)
            std::cout << "cannot create an instance: " << error << std::endl;
        return p;
    }
};

// The bundles under test (from the command line) and the host, made in main
// while JUCE is initialised.
juce::String g_bundle, g_lv2Bundle;
// A pointer rather than a plain global, so that main decides when the host is made and destroyed.
// host() dereferences it unchecked and is valid only between those two moments.
std::unique_ptr<Host> g_host;
Host& host() { return *g_host; }
// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: inside a
// helper it would leave the helper and let the test go on.
#define ASSERT_SCANNED() \
    ASSERT_TRUE(host().description.name.isNotEmpty()) << "the scan found no plug-in in " << g_bundle

// Null when the index is out of range or the parameter is not a hosted one. The parameter loop
// checks for that; render() and the state test dereference the result directly and so rely on
// parameters 0 and 1 being there.
juce::HostedAudioProcessorParameter* param(juce::AudioPluginInstance& p, int index)
{
    return dynamic_cast<juce::HostedAudioProcessorParameter*>(p.getParameters()[index]);
}

// The IComponent part of the state blob that JUCE's VST 3 host saves.
juce::MemoryBlock componentState(const juce::MemoryBlock& blob)
{
    // Stays empty when the blob is not JUCE's XML or has no IComponent child. An empty block then
    // fails the comparison in sameBytes, so neither case needs an error path of its own.
    juce::MemoryBlock bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize())))
        if (auto* c = xml->getChildByName("IComponent"))
            bytes.fromBase64Encoding(c->getAllSubText());
    return bytes;
}

// The inverse of componentState, for states written by hand. The text must come from MemoryBlock's
// own encoder, since JUCE's format puts the size in front and is not standard Base64. The caller
// gives the size, so a component part of the wrong length can be built too.
juce::MemoryBlock stateBlob(const void* component, size_t size)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(component, size).toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(state, blob);
    return blob;
}

// The size is compared first, so memcmp never reads past a shorter block, and an empty or 7-byte
// state is simply unequal.
bool sameBytes(const juce::MemoryBlock& m, const std::array<unsigned char, 8>& want)
{
    return m.getSize() == 8 && std::memcmp(m.getData(), want.data(), 8) == 0;
}

std::string hex(const juce::MemoryBlock& m)
{
    return juce::String::toHexString(m.getData(), static_cast<int>(m.getSize())).toStdString();
}

std::string hex(const std::array<unsigned char, 8>& a) { return juce::String::toHexString(a.data(), 8).toStdString(); }

// The seed is fixed, so the same rate and length give the same samples on each call. The two sines
// reach at most 0.9 and the noise lies within 0.05 of zero, which keeps the input inside plus or
// minus 0.95.
std::vector<float> signal(double rate, int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t seed = 99;
    for (int i = 0; i < n; ++i) {
        golden::lcgStep(seed);
        double t = i / rate;
        // The upper 24 bits of the seed divided by 2^24 give a number from 0 up to but not
        // including 1. Shifted and scaled, that is noise from -0.05 up to 0.05.
        v[static_cast<size_t>(i)] = static_cast<float>(0.7 * std::sin(2 * M_PI * 330.0 * t) +
                                                       0.2 * std::sin(2 * M_PI * 4100.0 * t) +
                                                       (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.1);
    }
    return v;
}

// An automation point: from the first block that starts at or after `time`.
struct Point {
    // In seconds. At 48000 Hz the point at 0.031 s falls on sample 1488; in blocks of 512 it waits
    // for the block that starts at 1536.
    double time;
    int param;
    // In the parameter's own units, such as Gain 4.0; render() normalises it before it goes to the
    // host.
    double plain;
};

// Must stay sorted by time, because render() stops at the first point that is not yet due. The
// last point also needs a block start between it and the end of the render: at 44100 Hz it falls
// on sample 11025, and the mixed block pattern delivers it at 11170, before the end near 13230.
const std::vector<Point> kAutomation = {
    {0.0, 0, 4.0}, {0.0, 1, 0.2}, {0.031, 0, 0.5}, {0.052, 1, -1.0}, {0.08, 0, 10.0},
    {0.12, 1, 2.5}, {0.12, 0, 1.0}, {0.2, 0, 7.5}, {0.25, 1, -0.3},
};

} // namespace

TEST(JuceVst3, ScanFindsOnePlugInWithTheProjectsDescription)
{
    const juce::String& bundle = g_bundle;
    juce::VST3PluginFormat vst3;
    EXPECT_TRUE(vst3.fileMightContainThisPluginType(bundle)) << "JUCE takes " + bundle.toStdString() + " for a VST 3 bundle";
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, bundle);
    EXPECT_EQ(found.size(), 1) << "plug-ins found in the bundle";
    if (found.isEmpty())
        return;
    // Kept for the later tests, which create their instances from it. If nothing was found, the
    // return above leaves the description empty and ASSERT_SCANNED stops those tests with a clear
    // message.
    host().description = *found[0];
    const juce::PluginDescription& d = host().description;
    EXPECT_EQ(d.name.toStdString(), expect::productName()) << "name";
    EXPECT_EQ(d.manufacturerName.toStdString(), expect::vendor()) << "vendor";
    EXPECT_EQ(d.version.toStdString(), expect::version()) << "version";
    EXPECT_EQ(d.category.toStdString(), expect::subCategories()) << "category";
    EXPECT_EQ(d.pluginFormatName, juce::String("VST3")) << "format";
    EXPECT_TRUE(!d.isInstrument) << "not an instrument";
    EXPECT_EQ(d.numInputChannels, 1) << "input channels";
    EXPECT_EQ(d.numOutputChannels, 1) << "output channels";
}

// A host's folder scan: the bundle copied into a folder of its own.
TEST(JuceVst3, FolderScanFindsItToo)
{
    const juce::String& bundle = g_bundle;
    juce::VST3PluginFormat vst3;
    // Used only for its unique path in the temporary directory; a folder is made there instead of
    // a file.
    juce::TemporaryFile folder;
    juce::File dir = folder.getFile();
    dir.createDirectory();
    juce::File copy = dir.getChildFile("ostrilo.vst3");
    EXPECT_TRUE(juce::File(bundle).copyDirectoryTo(copy)) << "bundle copied for the folder scan";
    juce::KnownPluginList list;
    juce::PluginDirectoryScanner scanner(list, vst3, juce::FileSearchPath(dir.getFullPathName()), false, juce::File());
    juce::String name;
    // Each call scans one candidate and returns false once none is left. The results gather in the
    // list, so the body is empty.
    while (scanner.scanNextFile(true, name)) {
    }
    EXPECT_EQ(list.getNumTypes(), 1) << "plug-ins found by the folder scan";
    EXPECT_EQ(scanner.getFailedFiles().size(), 0) << "files the folder scan failed on";
    if (list.getNumTypes() == 1)
        EXPECT_EQ(list.getTypes()[0].name.toStdString(), expect::productName()) << "folder scan: name";
    // The checks above are EXPECTs, which do not leave the test, so the copied bundle is removed
    // even when one of them fails.
    dir.deleteRecursively();
}

TEST(JuceVst3, InstanceAndParametersAreTheProjects)
{
    ASSERT_SCANNED();
    Instance p = host().create(48000, 512);
    EXPECT_TRUE(p != nullptr) << "instance created";
    if (!p)
        return;
    EXPECT_EQ(p->getTotalNumInputChannels(), 1) << "input channels";
    EXPECT_EQ(p->getTotalNumOutputChannels(), 1) << "output channels";
    EXPECT_EQ(p->getLatencySamples(), 0) << "latency";
    EXPECT_EQ(p->getTailLengthSeconds(), 0.0) << "tail";
    EXPECT_TRUE(!p->acceptsMidi() && !p->producesMidi()) << "no MIDI";
    EXPECT_TRUE(!p->supportsDoublePrecisionProcessing()) << "32-bit processing only";
    EXPECT_TRUE(!p->hasEditor()) << "no editor of its own";

    const std::vector<expect::Param> want = expect::params();
    EXPECT_EQ(p->getParameters().size(), static_cast<int>(want.size())) << "parameter count";
    // Bounded by both counts, so a wrong number of parameters is reported by the check above and
    // does not lead to an index past either list.
    for (int k = 0; k < static_cast<int>(want.size()) && k < p->getParameters().size(); ++k) {
        auto* q = param(*p, k);
        const std::string where = "parameter " + std::to_string(k);
        EXPECT_TRUE(q != nullptr) << where + " is a hosted parameter";
        if (!q)
            continue;
        EXPECT_EQ(q->getName(128).toStdString(), want[static_cast<size_t>(k)].title) << where + " name";
        EXPECT_EQ(q->getParameterID(), juce::String(want[static_cast<size_t>(k)].id)) << where + " ID";
        EXPECT_EQ(q->getLabel(), juce::String()) << where + " unit";
        // The host holds values as floats, so the expected double is narrowed the same way and the
        // comparison can be exact.
        EXPECT_EQ(q->getDefaultValue(), static_cast<float>(want[static_cast<size_t>(k)].defaultNormalized)) << where + " default";
        EXPECT_EQ(q->getValue(), static_cast<float>(want[static_cast<size_t>(k)].defaultNormalized)) << where + " value at start";
        EXPECT_TRUE(q->isAutomatable()) << where + " is automatable";
        EXPECT_TRUE(!q->isDiscrete() && !q->isBoolean()) << where + " is continuous";
        EXPECT_EQ(q->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << where + " steps";
    }
    if (p->getParameters().size() < 2)
        return;

    // Texts for values that a float holds exactly; the ends of each range.
    struct {
        int param;
        float normalized;
        const char* text;
    } const texts[] = {
        {0, 0.0f, "0.10"},  {0, 0.5f, "5.04"},  {0, 1.0f, "10.00"},
        {0, static_cast<float>(want[0].defaultNormalized), "1.00"},
        {1, 0.0f, "-2.50"}, {1, 0.25f, "-1.24"}, {1, 0.5f, "0.00"}, {1, 0.75f, "1.24"}, {1, 1.0f, "2.50"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(param(*p, t.param)->getText(t.normalized, 128), juce::String(t.text)) << want[static_cast<size_t>(t.param)].title + " text of " + show(t.normalized);
    }
    // Text to value, the other direction. With Bias running from -2.5 to 2.5, "-1.5" is (-1.5 +
    // 2.5) / 5 = 0.2, and "2.5abc" shows that letters after the number are ignored. Gain 1 has no
    // short normalised value, so that row computes it.
    struct {
        int param;
        const char* text;
        float normalized;
    } const values[] = {
        {0, "1", static_cast<float>(expect::toNormalized(0, 1.0))},
        {0, "10", 1.0f},
        {1, "-1.5", 0.2f},
        {1, "2.5abc", 1.0f},
        {1, "0", 0.5f},
    };
    for (const auto& v : values) {
        EXPECT_EQ(param(*p, v.param)->getValueForText(v.text), v.normalized) << want[static_cast<size_t>(v.param)].title + " value of the text " + v.text;
    }
    // The ranges as the controller converts them.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(expect::toNormalized(k, want[static_cast<size_t>(k)].minPlain), 0.0) << want[static_cast<size_t>(k)].title + " minimum";
        EXPECT_EQ(expect::toNormalized(k, want[static_cast<size_t>(k)].maxPlain), 1.0) << want[static_cast<size_t>(k)].title + " maximum";
    }
}

namespace {

// One render through JUCE and the same through the engine.
void render(Host& host, double rate, const char* name, const std::vector<int>& blocks)
{
    // The host promises the plug-in this largest size once, and no later block may exceed it. For
    // the mixed pattern it is 4096.
    const int maxBlock = *std::max_element(blocks.begin(), blocks.end());
    Instance p = host.create(rate, maxBlock);
    const std::string where = "render at " + show(rate) + " Hz, blocks " + name;
    EXPECT_TRUE(p != nullptr) << where + ": instance";
    if (!p)
        return;
    p->setNonRealtime(true);
    p->prepareToPlay(rate, maxBlock);
    const int n = static_cast<int>(0.3 * rate);
    const std::vector<float> in = signal(rate, n);
    std::vector<float> got(static_cast<size_t>(n)), want(static_cast<size_t>(n));
    expect::Reference ref(rate);
    juce::AudioBuffer<float> buffer(1, maxBlock);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int pos = 0, b = 0; pos < n; ++b) {
        // The pattern repeats until the input is used up, and the last block is cut to what
        // remains: 14400 samples in blocks of 512 make 28 full blocks and one of 64.
        const int len = std::min(blocks[static_cast<size_t>(b) % blocks.size()], n - pos);
        // Automation reaches the plug-in as the host's value at the block's start.
        while (next < kAutomation.size() && kAutomation[next].time * rate <= pos) {
            const Point& a = kAutomation[next++];
            // Narrowed to float once and handed to both sides, so that plug-in and reference start
            // from the same number and a rounding difference cannot come from the test.
            const float v = static_cast<float>(expect::toNormalized(a.param, a.plain));
            param(*p, a.param)->setValue(v);
            ref.set(a.param, v);
        }
        // The plug-in learns the block length from the buffer's size. The last argument keeps the
        // memory already allocated for maxBlock, so the varying sizes cause no new allocation.
        buffer.setSize(1, len, false, false, true);
        std::memcpy(buffer.getWritePointer(0), in.data() + pos, sizeof(float) * static_cast<size_t>(len));
        // Works in place, overwriting the buffer. The reference below therefore reads from the
        // untouched input vector.
        p->processBlock(buffer, midi);
        std::memcpy(got.data() + pos, buffer.getReadPointer(0), sizeof(float) * static_cast<size_t>(len));
        ref.process(in.data() + pos, want.data() + pos, len);
        pos += len;
    }
    p->releaseResources();
    // A point left over would mean that part of the automation was never tested, even if the
    // outputs agree.
    EXPECT_EQ(next, kAutomation.size()) << where + ": automation points delivered";
    int mismatches = 0, first = -1;
    for (int i = 0; i < n; ++i) {
        // Compares bits and not values, so 0.0 and -0.0 count as different and two identical NaNs
        // as equal. The counter is only reached for a differing sample, and its old value is 0
        // just once, which records the first position.
        if (std::memcmp(&got[static_cast<size_t>(i)], &want[static_cast<size_t>(i)], sizeof(float)) != 0 && mismatches++ == 0)
            first = i;
    }
    EXPECT_TRUE(mismatches == 0) << where + ": output equals the engine's bit for bit (" + std::to_string(mismatches) +
                               " samples differ" +
                               (first >= 0 ? ", first at " + std::to_string(first) + ": " + show(got[static_cast<size_t>(first)]) +
                                                 " instead of " + show(want[static_cast<size_t>(first)])
                                           : std::string()) +
                               ")";
    float peak = 0;
    for (float v : got)
        peak = std::max(peak, std::fabs(v));
    // Two silent outputs would also match bit for bit, so the comparison alone does not show that
    // any audio came through.
    EXPECT_TRUE(peak > 0.05f) << where + ": the output is not silent";
}

} // namespace

TEST(JuceVst3, ProcessingWithAutomationIsTheEnginesOutput)
{
    ASSERT_SCANNED();
    struct {
        const char* name;
        std::vector<int> blocks;
    } const patterns[] = {
        {"of 1", {1}},
        {"of 64", {64}},
        {"of 512", {512}},
        {"of 1, 17, 333, 64, 4096, 100, 2048", {1, 17, 333, 64, 4096, 100, 2048}},
    };
    // Twelve renders, three rates by four patterns, each with a new instance so that no state
    // carries over from one to the next.
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& pattern : patterns)
            render(host(), rate, pattern.name, pattern.blocks);
}

TEST(JuceVst3, StateIsSavedRestoredAndClamped)
{
    ASSERT_SCANNED();
    Instance a = host().create(48000, 256);
    Instance b = host().create(48000, 256);
    if (!a || !b) {
        EXPECT_TRUE(false) << "instances for the state checks";
        return;
    }
    juce::MemoryBlock blob;
    a->getStateInformation(blob);
    juce::MemoryBlock bytes = componentState(blob);
    EXPECT_TRUE(sameBytes(bytes, expect::state(1.0f, 0.0f))) << "state after creation: got " + hex(bytes) + ", expected " + hex(expect::state(1.0f, 0.0f));

    // Values set through the host reach the component at the next block.
    const float gainN = static_cast<float>(expect::toNormalized(0, 4.0));
    const float biasN = static_cast<float>(expect::toNormalized(1, 0.2));
    // The expected state is built from what applied() makes of the narrowed normalised values, not
    // from 4.0 and 0.2, since the way through a float need not give those back exactly.
    const float gain = expect::applied(0, gainN), bias = expect::applied(1, biasN);
    a->prepareToPlay(48000, 256);
    param(*a, 0)->setValue(gainN);
    param(*a, 1)->setValue(biasN);
    juce::AudioBuffer<float> buffer(1, 256);
    // The audio does not matter here; the block is processed only so that the two values reach the
    // component before its state is read.
    buffer.clear();
    juce::MidiBuffer midi;
    a->processBlock(buffer, midi);
    a->getStateInformation(blob);
    bytes = componentState(blob);
    EXPECT_TRUE(sameBytes(bytes, expect::state(gain, bias))) << "state after automation: got " + hex(bytes) + ", expected " + hex(expect::state(gain, bias));

    // Restored into another instance: its parameters and its sound follow.
    b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(param(*b, 0)->getValue(), static_cast<float>(expect::toNormalized(0, gain))) << "restored Gain";
    EXPECT_EQ(param(*b, 1)->getValue(), static_cast<float>(expect::toNormalized(1, bias))) << "restored Bias";
    juce::MemoryBlock again;
    b->getStateInformation(again);
    EXPECT_TRUE(componentState(again) == bytes) << "restored state saved again: got " + hex(componentState(again)) +
                                               ", expected " + hex(bytes);
    b->prepareToPlay(48000, 256);
    const std::vector<float> in = signal(48000, 2048);
    expect::Reference ref(48000);
    // Both values are set before the first sample, so the restored instance has to match the
    // reference from its first block on.
    ref.setPlain(0, gain);
    ref.setPlain(1, bias);
    int mismatches = 0;
    for (int pos = 0; pos < 2048; pos += 256) {
        std::memcpy(buffer.getWritePointer(0), in.data() + pos, 256 * sizeof(float));
        b->processBlock(buffer, midi);
        float want[256];
        ref.process(in.data() + pos, want, 256);
        // Adds one for each differing block, not for each sample, so the count is at most 8.
        mismatches += std::memcmp(buffer.getReadPointer(0), want, sizeof want) != 0;
    }
    EXPECT_EQ(mismatches, 0) << "blocks that differ from the engine after the restore";

    // States written by hand: out-of-range values are clamped, a wrong size is refused.
    struct {
        const char* name;
        // Gain in the first four bytes and Bias in the next four, low byte first. A vector,
        // because one case is deliberately a byte short.
        std::vector<unsigned char> component;
        float gain, bias; // what the component holds afterwards
    } const cases[] = {
        {"Gain 20, Bias -inf", {0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x80, 0xFF}, 10.0f, -2.5f},
        {"Gain 0.5, Bias 1", {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F}, 0.5f, 1.0f},
        {"7 bytes", {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80}, 0.5f, 1.0f},
        {"NaN Gain", {0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x00, 0x00}, 0.5f, 1.0f},
    };
    Instance c = host().create(48000, 256);
    if (!c)
        return;
    // One instance takes the cases in order, and the order matters. The two refused states must
    // leave what the second case set, Gain 0.5 and Bias 1; the NaN case carries a valid Bias of 0,
    // which must not be taken over either.
    for (const auto& s : cases) {
        juce::MemoryBlock hand = stateBlob(s.component.data(), s.component.size());
        c->setStateInformation(hand.getData(), static_cast<int>(hand.getSize()));
        c->getStateInformation(blob);
        bytes = componentState(blob);
        EXPECT_TRUE(sameBytes(bytes, expect::state(s.gain, s.bias))) << std::string("state ") + s.name + ": got " + hex(bytes) + ", expected " + hex(expect::state(s.gain, s.bias));
        EXPECT_EQ(param(*c, 0)->getValue(), static_cast<float>(expect::toNormalized(0, s.gain))) << std::string("state ") + s.name + ": Gain";
        EXPECT_EQ(param(*c, 1)->getValue(), static_cast<float>(expect::toNormalized(1, s.bias))) << std::string("state ") + s.name + ": Bias";
    }
}

TEST(JuceLv2, HostsTheLv2PlugInAsTheEngineRunsIt)
{
    if (g_lv2Bundle.isEmpty())
        GTEST_SKIP() << "no LV2 bundle given";
    // The callback turns each result into an EXPECT, so a failed check is recorded under its own
    // text and does not end the test.
    lv2Checks(g_lv2Bundle, [](bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; });
}

int main(int argc, char** argv)
{
    // Removes the flags it recognises from argv, so the count below sees only the paths. It must
    // come before that check.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: ostrilo_juce_host [GoogleTest flags] PATH/TO/ostrilo.vst3 [PATH/TO/ostrilo.lv2]" << std::endl;
        return 2;
    }
    // Has to outlive every JUCE object in main, so it is declared before the host is made.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File here = juce::File::getCurrentWorkingDirectory();
    // A relative path is taken from the working directory, while an absolute one is kept as it is.
    g_bundle = here.getChildFile(argv[1]).getFullPathName();
    if (argc == 3)
        g_lv2Bundle = here.getChildFile(argv[2]).getFullPathName();
    std::cout << juce::SystemStats::getJUCEVersion() << " hosting " << g_bundle << std::endl;
    g_host = std::make_unique<Host>();
    // Held in a variable because the host must still be destroyed between the end of the tests and
    // the return.
    const int status = RUN_ALL_TESTS();
    g_host.reset(); // its instances go before JUCE does
    return status;
}
