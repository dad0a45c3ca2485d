// The comparison session that tools/test-clap.sh renders through the VST 3
// module with ostrilo-render and through each CLAP plug-in here: 0.2 s at
// 48 kHz, Gain and Bias settled at the start, then changes at their own
// samples, several inside one 512-sample block.
#include "tests/clap/session.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "tests/clap/clap_rig.h"
#include "tests/support/golden.h"

namespace claprig {

namespace {

// Provides one fixed signal and change list for two commands. sessionInput writes them as a float
// WAV file and an automation text file; sessionCompare later reads a rendered WAV back, plays the
// same session through a plug-in and compares the bits. Both take their data from the constants
// here and sessionSignal, so after a change to these, a WAV rendered earlier no longer fits the
// comparison.
constexpr double sessionRate = 48000.0;
constexpr size_t sessionLength = 9600;
// sessionCompare reads these by position, so gain must stay first and bias second.
const Change sessionStart[] = {{0, gainId, 2.0}, {0, biasId, 0.3}};
// Kept in time order. 2345, 2346 and 2400 share the 512-sample block that starts at 2048.
const Change sessionChanges[] = {
    {1000, gainId, 5.5},  {2345, biasId, -1.25}, {2346, gainId, 0.75},   {2400, biasId, 0.5},
    {4000, biasId, 2.5},  {6001, gainId, 9.0},   {6001, biasId, -0.375}, {8000, gainId, 1.25},
    {8003, biasId, 0.0},
};

// The golden generator's signal at full scale, never zeroed.
std::vector<float> sessionSignal()
{
    golden::Session s{};
    s.n = sessionLength;
    s.scale = 1.0f;
    s.zeroFrom = sessionLength;
    return golden::input(s);
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes the file even after a short write, and counts a failed close as an error, since
    // buffered bytes may reach the disk only then.
    if (f)
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::string le(uint32_t v, int bytes)
{
    std::string s;
    // Low byte first: 48000 is 0xBB80 and comes out as 80 BB 00 00. bytes may be at most 4, as a
    // shift by 32 is undefined here.
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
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
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(b[at + i]);
        return v;
    };
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = u32(at + 4);
        if (b.compare(at, 4, "data") == 0 && at + 8 + size <= b.size()) {
            out.resize(size / 4);
            std::memcpy(out.data(), b.data() + at + 8, out.size() * 4);
            return true;
        }
        // Chunks are padded to an even length, so one of 5 bytes is followed by a pad byte and
        // moves at by 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

} // namespace

int sessionInput(const std::string& dir)
{
    std::vector<float> x = sessionSignal();
    std::string data(reinterpret_cast<const char*>(x.data()), x.size() * 4);
    // The RIFF size leaves out its first 8 bytes: 36 for the rest of the header and 38400 of
    // samples make 38436. Format 3 is IEEE float.
    std::string wav = "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) +
                      le(48000, 4) + le(48000 * 4, 4) + le(4, 2) + le(32, 2) + "data" + le(data.size(), 4) + data;
    std::string automation = "# the CLAP comparison session, one change a line: TIME NAME VALUE\n";
    char line[128];
    for (const Change& c : sessionStart) {
        std::snprintf(line, sizeof(line), "0 %s %.17g\n", c.id == gainId ? "Gain" : "Bias", c.value);
        automation += line;
    }
    // Times go out in seconds. 17 significant digits are enough to read the same double back.
    for (const Change& c : sessionChanges) {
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

int sessionCompare(const char* path, const std::string& wav, const char* pluginId)
{
    std::vector<float> vst3;
    // The length must match, because the comparison indexes vst3 by the plug-in's sample count.
    if (!readWavFloats(wav, vst3) || vst3.size() != sessionLength) {
        std::printf("FAIL %s is no %zu-sample float WAV file\n", wav.c_str(), sessionLength);
        return 1;
    }
    const PluginKind* kind = nullptr;
    for (const PluginKind& k : kinds)
        if (!std::strcmp(k.id, pluginId))
            kind = &k;
    if (!kind) {
        std::printf("FAIL no plug-in '%s' is known here\n", pluginId);
        return 1;
    }
    if (!module().load(path)) {
        std::printf("FAIL %s: %s\n", path, module().error.c_str());
        return 1;
    }
    int status = 0;
    for (uint32_t block : {512u, 37u}) {
        Instance in(*kind);
        if (!in)
            return 1;
        // Must come before activate, so the session starts settled instead of moving towards these
        // values.
        settle(in, static_cast<float>(sessionStart[0].value), static_cast<float>(sessionStart[1].value));
        in.activate(sessionRate, block);
        std::vector<Change> changes(std::begin(sessionChanges), std::end(sessionChanges));
        Audio y = throughPlugin(in, copies(sessionSignal(), kind->channels), changes, {block});
        for (size_t c = 0; c < y.size(); ++c) {
            size_t first = 0;
            // Compares bits, not values: 0.0 and -0.0 count as different, two identical NaNs as
            // equal.
            while (first < y[c].size() && std::memcmp(&y[c][first], &vst3[first], 4) == 0)
                ++first;
            if (first == y[c].size()) {
                std::printf("ok   %s, channel %zu, blocks of %u: %zu samples, the VST 3 module's bits (FNV-1a %016llx)\n",
                            kind->id, c, block, y[c].size(), static_cast<unsigned long long>(golden::fnv1a(y[c])));
            } else {
                std::printf("FAIL %s, channel %zu, blocks of %u: sample %zu differs: CLAP %.9g, VST 3 %.9g\n",
                            kind->id, c, block, first, y[c][first], vst3[first]);
                status = 1;
            }
        }
    }
    // The Instances are gone by now, each destroyed at the end of its loop pass.
    module().entry->deinit();
    return status;
}

} // namespace claprig
