// ostrilo's LV2 plug-in in JUCE's LV2 hosting. JUCE does not read LV2_PATH,
// so the bundle's folder is searched explicitly; and it makes a new plug-in
// instance in prepareToPlay, so every value is set after that. The output is
// compared with the project's engine given the values JUCE writes to the
// control ports (its own float range mapping, clamped to the port's range as
// the plug-in does), at the same block starts.
#include "lv2_checks.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "expect.h"

namespace {

constexpr char uri[] = "urn:vexmoor:ostrilo";

juce::HostedAudioProcessorParameter* param(juce::AudioPluginInstance& p, int index)
{
    return dynamic_cast<juce::HostedAudioProcessorParameter*>(p.getParameters()[index]);
}

// The plain value JUCE writes for a normalised one, as the plug-in takes it.
float portValue(int k, float normalized)
{
    // The mapping is done in float by JUCE's own class, not by expect::applied, whose route takes
    // doubles and could round the last bit differently; the output is later compared bit for bit.
    // With a Bias range of -2.5 to 2.5, a normalised 0.6 gives about 0.5. The clamp matters only
    // when rounding lands outside the range.
    const expect::Param q = expect::params()[static_cast<size_t>(k)];
    const float v = juce::NormalisableRange<float>(static_cast<float>(q.minPlain), static_cast<float>(q.maxPlain))
                        .convertFrom0to1(normalized);
    return static_cast<float>(std::min(std::max(static_cast<double>(v), q.minPlain), q.maxPlain));
}

// Two sines with amplitudes 0.8 and 0.3, so no sample exceeds 1.1 in size. The phase is computed
// afresh from i in double, so no error builds up along the signal.
std::vector<float> tone(double rate, int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(0.8 * std::sin(2 * M_PI * 440.0 * i / rate) +
                                                       0.3 * std::sin(2 * M_PI * 3100.0 * i / rate));
    return v;
}

} // namespace

void lv2Checks(const juce::String& bundle, const CheckFn& report)
{
    std::cout << "-- LV2: " << bundle << std::endl;
    int checks = 0, failures = 0;
    // Counts and reports but does not stop anything: where later code depends on a condition, the
    // condition is tested again after the check.
    const auto check = [&](bool ok, const std::string& what) {
        ++checks;
        failures += !ok;
        report(ok, what);
    };
    // The bundle alone in a folder, as a user's ~/.lv2 holds it.
    juce::TemporaryFile temporary;
    // getFile only names an unused path; the directory has to be made before the bundle can be
    // copied into it.
    const juce::File folder = temporary.getFile();
    folder.createDirectory();
    check(juce::File(bundle).copyDirectoryTo(folder.getChildFile("ostrilo.lv2")), "LV2 bundle copied for the search");
    juce::LV2PluginFormat format;
    // This search makes the copied bundle known to the format object, so it must come before the
    // lookup by URI below. The last argument makes it recursive.
    const juce::StringArray found = format.searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true);
    check(found.contains(uri), std::string("JUCE's LV2 search of ") + folder.getFullPathName().toStdString() +
                                   " finds " + uri + " (found: " + found.joinIntoString(", ").toStdString() + ")");
    juce::OwnedArray<juce::PluginDescription> types;
    // For LV2 the identifier passed as the file is the plug-in's URI, not a path.
    format.findAllTypesForFile(types, uri);
    check(types.size() == 1, "LV2 descriptions for the URI: " + std::to_string(types.size()));
    if (types.isEmpty()) {
        folder.deleteRecursively();
        return;
    }
    const juce::PluginDescription d = *types[0];
    check(d.name.toStdString() == expect::productName(), "LV2 name: " + d.name.toStdString());
    check(d.manufacturerName.toStdString() == expect::vendor(), "LV2 vendor: " + d.manufacturerName.toStdString());
    check(d.pluginFormatName == "LV2", "LV2 format: " + d.pluginFormatName.toStdString());
    check(d.numInputChannels == 1 && d.numOutputChannels == 1,
          "LV2 channels: " + std::to_string(d.numInputChannels) + " in, " + std::to_string(d.numOutputChannels) + " out");

    const std::vector<expect::Param> want = expect::params();
    // Block 333 leaves a short last block at both rates: 11025 samples are 33 blocks and 36
    // samples, 24000 are 72 blocks and 24.
    for (double rate : {44100.0, 96000.0}) {
        for (int block : {64, 333}) {
            const std::string where = "LV2 at " + std::to_string(static_cast<int>(rate)) + " Hz, blocks of " +
                                      std::to_string(block);
            juce::String error;
            std::unique_ptr<juce::AudioPluginInstance> p = format.createInstanceFromDescription(d, rate, block, error);
            check(p != nullptr, where + ": instance (" + error.toStdString() + ")");
            // Leaves the loop over block sizes only; the next rate is still tried, and the folder
            // is still removed at the end.
            if (!p)
                break;
            check(p->getParameters().size() == 2, where + ": two parameters");
            // The code below indexes parameters 0 and 1 directly, so it needs exactly this count.
            if (p->getParameters().size() != 2)
                break;
            for (int k = 0; k < 2; ++k) {
                check(param(*p, k)->getName(64).toStdString() == want[static_cast<size_t>(k)].title,
                      where + ": parameter " + std::to_string(k) + " is " + param(*p, k)->getName(64).toStdString());
                // The default arrives normalised and passes through the float mapping, so it is
                // compared with a small tolerance rather than by its bits.
                const float defaultPlain = portValue(k, param(*p, k)->getDefaultValue());
                const float wantDefault = k == 0 ? 1.0f : 0.0f;
                check(std::fabs(defaultPlain - wantDefault) < 1e-6f,
                      where + ": parameter " + std::to_string(k) + " default " + std::to_string(defaultPlain));
            }
            p->setNonRealtime(true);
            p->prepareToPlay(rate, block);
            // Normalised values at block starts: the first settles, the rest glide.
            const float steps[][2] = {{0.3f, 0.6f}, {0.9f, 0.6f}, {0.05f, 0.1f}, {1.0f, 1.0f}, {0.5f, 0.0f}};
            const int n = static_cast<int>(0.25 * rate);
            const std::vector<float> in = tone(rate, n);
            std::vector<float> got(static_cast<size_t>(n)), ref(static_cast<size_t>(n));
            // The reference starts out with the first step's values, which is why step 0 below is
            // sent to the plug-in alone.
            expect::Reference engine(rate, portValue(0, steps[0][0]), portValue(1, steps[0][1]));
            juce::AudioBuffer<float> buffer(1, block);
            juce::MidiBuffer midi;
            size_t step = 0;
            for (int pos = 0, b = 0; pos < n; ++b) {
                const int len = std::min(block, n - pos);
                // A new step comes at blocks 0, 40, 80 and so on, so the number reached depends on
                // the run's length in blocks: at 44100 Hz, blocks of 64 make 173 blocks and reach
                // all five steps, while blocks of 333 make 34 and stay on the first.
                if (b % 40 == 0 && step < std::size(steps)) {
                    for (int k = 0; k < 2; ++k) {
                        param(*p, k)->setValue(steps[step][k]);
                        // portValue has already produced a plain value, so it goes in through
                        // setPlain; set would map it a second time.
                        if (step > 0)
                            engine.setPlain(k, portValue(k, steps[step][k]));
                    }
                    ++step;
                }
                // Neither keeps nor clears the old samples and reuses the allocation for a shorter
                // last block; the copy below fills all len samples.
                buffer.setSize(1, len, false, false, true);
                std::memcpy(buffer.getWritePointer(0), in.data() + pos, sizeof(float) * static_cast<size_t>(len));
                p->processBlock(buffer, midi);
                // processBlock works in place, so the result has to be copied out before the next
                // block's input overwrites it.
                std::memcpy(got.data() + pos, buffer.getReadPointer(0), sizeof(float) * static_cast<size_t>(len));
                // The reference gets the same block length, so its changes fall on the same
                // samples as the plug-in's.
                engine.process(in.data() + pos, ref.data() + pos, len);
                pos += len;
            }
            p->releaseResources();
            int differ = 0, first = -1;
            // The bytes are compared, so 0 and -0 count as different. differ++ runs only for a
            // sample that differs, and is 0 only at the first one, whose index is kept in first.
            for (int i = 0; i < n; ++i)
                if (std::memcmp(&got[static_cast<size_t>(i)], &ref[static_cast<size_t>(i)], 4) != 0 && differ++ == 0)
                    first = i;
            check(differ == 0, where + ": output equals the engine's bit for bit (" + std::to_string(differ) +
                                   " samples differ" + (first >= 0 ? ", first at " + std::to_string(first) : "") + ")");
            float peak = 0;
            for (float v : got)
                peak = std::max(peak, std::fabs(v));
            // Two silent outputs would also match bit for bit, so a minimum peak is asked for as
            // well.
            check(peak > 0.05f, where + ": the output is not silent");
        }
    }
    // The folder still holds the bundle, so it is deleted with its contents.
    folder.deleteRecursively();
    std::cout << "   LV2: " << checks - failures << " of " << checks << " checks passed" << std::endl;
}
