// ostrilo-render against the engine run directly: the same input, settings and
// automation must give the same samples, bit for bit, in the input's format.
// The reference is what a careful host gets from the plug-in: the settings at
// time 0 in place before the first sample (the engine reset with them), every
// later change taking effect exactly at its sample, whatever the block size.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/parameters.h"
#include "engine/engine.h"
#include "host/vst3_host.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"

namespace {

const std::string kWork = RENDER_WORK_DIR;

struct RunResult {
    int code = -1;
    std::string output; // stdout and stderr together
};

std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// env: assignments put before the command, such as HOME=/somewhere.
RunResult render(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    std::string cmd = env.empty() ? "" : "env ";
    for (const std::string& e : env)
        cmd += shellQuote(e) + ' ';
    cmd += shellQuote(RENDER_TOOL);
    for (const std::string& a : args) {
        cmd += ' ';
        cmd += shellQuote(a);
    }
    cmd += " 2>&1 </dev/null";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

struct Audio {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

void writeAudio(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels)),
              static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

Audio readAudio(const std::string& path)
{
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (!f)
        return a;
    a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
    sf_readf_float(f, a.samples.data(), a.info.frames);
    sf_close(f);
    return a;
}

// Parameter positions as the component numbers them.
enum { kGain = 0, kBias = 1 };

struct Point {
    long long sample;
    int param;
    double plain;
};

const ParameterData& entryOf(int param) { return parameterEntry(parameterFind(param == kGain ? dataGainID : dataBiasID)); }

// The engine driven as the component drives it, one channel, with each change
// in force from its own sample on; of several at one sample the last counts.
std::vector<float> reference(const std::vector<float>& x, double rate, std::vector<Point> points)
{
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.sample < b.sample; });
    Engine e;
    engine_init(&e);
    for (int k : {kGain, kBias})
        engine_set_parameter(&e, entryOf(k).index, static_cast<float>(entryOf(k).defaultValue));
    auto apply = [&](const Point& point) {
        const ParameterData& p = entryOf(point.param);
        const double normalized = parameterUnmap(p, point.plain);
        engine_set_parameter(&e, p.index, static_cast<float>(parameterAdjust(p, parameterMap(p, normalized))));
    };
    size_t next = 0;
    for (; next < points.size() && points[next].sample == 0; ++next)
        apply(points[next]);
    engine_set_sample_rate(&e, static_cast<float>(rate));
    engine_reset(&e);
    std::vector<float> y(x.size());
    for (size_t start = 0; start < x.size();) {
        for (; next < points.size() && points[next].sample == static_cast<long long>(start); ++next)
            apply(points[next]);
        size_t end = next < points.size() ? static_cast<size_t>(points[next].sample) : x.size();
        end = std::min(end, x.size());
        {
            testsupport::DenormalMode flush(true); // as in the process call
            const float* in = x.data() + start;
            float* out = y.data() + start;
            engine_process(&e, &in, &out, end - start);
        }
        start = end;
    }
    return y;
}

enum Signal { kSinesAndNoise, kFullScaleSquare };

std::vector<float> makeInput(Signal s, int rate, int channels, int frames, float amplitude)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            golden::lcgStep(seed);
            double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
            double t = static_cast<double>(i) / rate;
            double value = s == kFullScaleSquare
                               ? ((i / (rate / 200 + c)) % 2 ? 1.0 : -1.0)
                               : std::sin(2 * M_PI * 220.0 * (c + 1) * t) * 0.8 + std::sin(2 * M_PI * 3150.0 * t) * 0.15 +
                                     noise;
            v[static_cast<size_t>(i) * channels + c] = static_cast<float>(value * amplitude);
        }
    }
    return v;
}

std::string fmt17(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// One line per point, its time in seconds precise enough to round back to
// its sample.
void writeAutomation(const std::string& path, int rate, const std::vector<Point>& points)
{
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "# generated by the test\n");
    for (const Point& p : points) {
        std::fprintf(f, "%s %s %s\n", fmt17(static_cast<double>(p.sample) / rate).c_str(),
                     p.param == kGain ? "Gain" : "Bias", fmt17(p.plain).c_str());
    }
    std::fclose(f);
}

struct Case {
    const char* name;
    int format;
    int rate;
    int channels;
    int frames;
    int block;
    const char* gain; // --gain, or null for none
    const char* bias;
    std::vector<Point> automation;
    Signal signal;
    float amplitude;
};

const Case kCases[] = {
    {"wav_float_mono_defaults", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 4800, 512, nullptr, nullptr, {}, kSinesAndNoise, 1.0f},
    {"wav_float_stereo_drive", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 9000, 64, "4", "0.2", {}, kSinesAndNoise, 1.0f},
    {"flac24_stereo_negative_bias", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 6000, 1000, "8", "-0.5", {}, kSinesAndNoise, 0.9f},
    {"aiff16_block_of_one", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 1500, 1, "2", "0", {}, kSinesAndNoise, 0.9f},
    {"wav16_three_channels_partial_last_block", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 3, 10007, 4096, "10", "2.5", {},
     kSinesAndNoise, 0.9f},
    // Filter overshoot above full scale must clip in an integer file, not wrap.
    {"wav24_overshoot_clips", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 4000, 128, "0.1", nullptr, {}, kFullScaleSquare, 1.0f},
    {"wav_float_keeps_levels_above_full_scale", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 3000, 100, "0.1", "-0.9", {},
     kSinesAndNoise, 3.0f},
    // Points at a block start, inside blocks, at neighbouring samples, one
    // replacing the command line's value at sample 0, one at the last sample.
    {"automation_96k",
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     96000,
     1,
     20000,
     256,
     "1.5",
     nullptr,
     {{0, kGain, 3.0}, {100, kBias, 0.4}, {256, kGain, 0.5}, {300, kGain, 9.0}, {301, kGain, 7.0}, {5000, kBias, -2.5},
      {12345, kGain, 10.0}, {19999, kBias, 1.0}},
     kSinesAndNoise,
     1.0f},
    {"automation_stereo_flac16",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     44100,
     2,
     8000,
     333,
     nullptr,
     "0.1",
     {{333, kBias, -0.3}, {1000, kGain, 5.0}, {1332, kGain, 0.2}, {7000, kBias, 0.0}},
     kSinesAndNoise,
     0.7f},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderMatchesEngine : public ::testing::TestWithParam<Case> {};

TEST_P(RenderMatchesEngine, BitForBitInTheInputsFormat)
{
    const Case& c = GetParam();
    std::filesystem::create_directories(kWork);
    const std::string base = kWork + "/" + c.name;
    const std::string ext = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC   ? ".flac"
                            : (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff"
                                                                                : ".wav";
    const std::string inPath = base + "_in" + ext, outPath = base + "_out" + ext, autoPath = base + "_automation.txt";
    writeAudio(inPath, c.format, c.rate, c.channels, makeInput(c.signal, c.rate, c.channels, c.frames, c.amplitude));

    std::vector<std::string> args = {"--plugin", OSTRILO_BUNDLE_PATH, "--block", std::to_string(c.block), "-q"};
    std::vector<Point> points;
    if (c.gain) {
        args.insert(args.end(), {"--gain", c.gain});
        points.push_back({0, kGain, std::stod(c.gain)});
    }
    if (c.bias) {
        args.insert(args.end(), {"--bias", c.bias});
        points.push_back({0, kBias, std::stod(c.bias)});
    }
    if (!c.automation.empty()) {
        writeAutomation(autoPath, c.rate, c.automation);
        args.insert(args.end(), {"--automation", autoPath});
        points.insert(points.end(), c.automation.begin(), c.automation.end());
    }
    args.insert(args.end(), {inPath, outPath});
    RunResult r = render(args);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "") << "-q prints nothing";

    // The reference starts from the input as the file holds it.
    Audio in = readAudio(inPath);
    std::vector<float> expected(in.samples.size());
    for (int ch = 0; ch < c.channels; ++ch) {
        std::vector<float> x(static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i)
            x[static_cast<size_t>(i)] = in.samples[static_cast<size_t>(i) * c.channels + ch];
        std::vector<float> y = reference(x, c.rate, points);
        for (int i = 0; i < c.frames; ++i)
            expected[static_cast<size_t>(i) * c.channels + ch] = y[static_cast<size_t>(i)];
    }
    // ...and goes through the same sample format on its way to the file.
    const std::string refPath = base + "_reference" + ext;
    writeAudio(refPath, c.format, c.rate, c.channels, expected);
    Audio want = readAudio(refPath);
    Audio got = readAudio(outPath);

    EXPECT_EQ(got.info.format, c.format);
    EXPECT_EQ(got.info.samplerate, c.rate);
    EXPECT_EQ(got.info.channels, c.channels);
    ASSERT_EQ(got.info.frames, c.frames);
    ASSERT_EQ(got.samples.size(), want.samples.size());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < want.samples.size(); ++i) {
        if (std::memcmp(&want.samples[i], &got.samples[i], sizeof(float)) != 0 && mismatches++ == 0)
            first = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first at frame " << first / c.channels << " channel " << first % c.channels
                              << ": " << got.samples[first] << " instead of " << want.samples[first];
    if (c.signal == kFullScaleSquare) {
        // The case only means something if the plug-in did overshoot.
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderMatchesEngine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

std::vector<std::string> changeLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream s(output);
    for (std::string line; std::getline(s, line);)
        if (line.rfind("change: ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
}

// Every change reaches the plug-in at offset 0 of a block that starts at its
// sample; the settings at time 0 before the first sample; of two changes at
// one sample the later line wins.
TEST(Render, DeliversEachChangeAtItsOwnSample)
{
    std::filesystem::create_directories(kWork);
    const std::string inPath = kWork + "/offsets_in.wav", outPath = kWork + "/offsets_out.wav";
    const std::string autoPath = kWork + "/offsets_automation.txt";
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, makeInput(kSinesAndNoise, 48000, 1, 1000, 0.5f));
    FILE* f = std::fopen(autoPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0 Gain 2\n"                 // replaces --gain at sample 0
               "0.000625 gain 3\n"          // sample 30
               "0.0013333333333 BIAS 0.5\n" // sample 64
               "0.01 Bias -1\n"             // sample 480
               "0.0104 Bias -1.5\n"         // sample 499
               "0.015 Gain 5\n"             // sample 720...
               "0.015 Bias 1\n"
               "0.015 Gain 6\n"             // ...where this one wins
               "0.5 Gain 1\n",              // after the end: not delivered
               f);
    std::fclose(f);
    RunResult r = render({"--plugin", OSTRILO_BUNDLE_PATH, "--block", "64", "--gain", "1.5", "--verbose", "--automation",
                          autoPath, inPath, outPath});
    ASSERT_EQ(r.code, 0) << r.output;
    auto gain = [](double plain) { return fmt17(parameterUnmap(entryOf(kGain), plain)); };
    const std::vector<std::string> want = {
        "sample=0 param=Gain plain=2 normalized=" + gain(2.0) + " (in place before the first sample)",
        "sample=30 param=Gain plain=3 normalized=" + gain(3.0),
        "sample=64 param=Bias plain=0.5 normalized=0.59999999999999998",
        "sample=480 param=Bias plain=-1 normalized=0.29999999999999999",
        "sample=499 param=Bias plain=-1.5 normalized=0.20000000000000001",
        "sample=720 param=Gain plain=6 normalized=" + gain(6.0),
        "sample=720 param=Bias plain=1 normalized=0.69999999999999996",
    };
    EXPECT_EQ(changeLines(r.output), want) << r.output;
    EXPECT_NE(r.output.find("1 automation point after the end of the file ignored"), std::string::npos) << r.output;
}

// Changes at the first and the last sample, inside blocks, in the last
// block, several at one sample: every block size gives the same samples, and
// so does rendering without automation.
TEST(Render, OutputIsTheSameForEveryBlockSize)
{
    std::filesystem::create_directories(kWork);
    const int rate = 44100, frames = 10007, channels = 2;
    const std::string inPath = kWork + "/blocks_in.wav", autoPath = kWork + "/blocks_automation.txt";
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels,
               makeInput(kSinesAndNoise, rate, channels, frames, 1.0f));
    const std::vector<Point> automation = {
        {0, kGain, 6.0},    {0, kBias, -0.4},   {0, kGain, 8.0},     {1, kBias, 0.3},   {63, kGain, 0.5},
        {64, kGain, 2.0},   {65, kGain, 9.5},   {777, kBias, -2.5},  {777, kBias, 1.5}, {4095, kGain, 0.1},
        {4097, kBias, 0.0}, {9990, kGain, 7.0}, {10005, kBias, 2.0}, {10006, kGain, 3.0},
    };
    writeAutomation(autoPath, rate, automation);
    Audio in = readAudio(inPath);
    struct Variant {
        const char* name;
        bool automated;
    };
    for (const Variant& v : {Variant{"automated", true}, Variant{"plain", false}}) {
        std::vector<Point> points = {{0, kGain, 4.0}};
        if (v.automated)
            points.insert(points.end(), automation.begin(), automation.end());
        std::vector<float> want(in.samples.size());
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<float> x(frames);
            for (int i = 0; i < frames; ++i)
                x[i] = in.samples[static_cast<size_t>(i) * channels + ch];
            std::vector<float> y = reference(x, rate, points);
            for (int i = 0; i < frames; ++i)
                want[static_cast<size_t>(i) * channels + ch] = y[i];
        }
        for (int block : {1, 7, 64, 512, 4096, 10007, 65536}) {
            SCOPED_TRACE(std::string(v.name) + ", --block " + std::to_string(block));
            const std::string outPath = kWork + "/blocks_" + v.name + "_" + std::to_string(block) + ".wav";
            std::vector<std::string> args = {"--plugin", OSTRILO_BUNDLE_PATH, "-q", "--gain", "4",
                                             "--block", std::to_string(block)};
            if (v.automated)
                args.insert(args.end(), {"--automation", autoPath});
            args.insert(args.end(), {inPath, outPath});
            RunResult r = render(args);
            ASSERT_EQ(r.code, 0) << r.output;
            Audio got = readAudio(outPath);
            ASSERT_EQ(got.samples.size(), want.size());
            size_t mismatches = 0, first = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                if (std::memcmp(&want[i], &got.samples[i], sizeof(float)) != 0 && mismatches++ == 0)
                    first = i;
            }
            EXPECT_EQ(mismatches, 0u) << "first at frame " << first / channels << ": " << got.samples[first]
                                      << " instead of " << want[first];
        }
    }
}

// The plug-in starts at the settings asked for: a loud sine at Gain 4 has
// the settled level from its first period on, not a glide down from Gain 1.
TEST(Render, SettingsAreInPlaceBeforeTheFirstSample)
{
    std::filesystem::create_directories(kWork);
    const int rate = 48000, frames = 9600;
    const std::string inPath = kWork + "/settled_in.wav", outPath = kWork + "/settled_out.wav";
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * 1000.0 * i / rate));
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, x);
    RunResult r = render({"--plugin", OSTRILO_BUNDLE_PATH, "--gain", "4", inPath, outPath});
    ASSERT_EQ(r.code, 0) << r.output;
    Audio got = readAudio(outPath);
    ASSERT_EQ(got.samples.size(), static_cast<size_t>(frames));
    auto peak = [&](int from, int to) {
        float p = 0;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::fabs(got.samples[i]));
        return p;
    };
    const float settled = peak(frames / 2, frames);
    EXPECT_NEAR(settled, 0.25f, 0.01f); // 3.6 clipped to 1, then divided by 4
    for (int period = 0; period < 4; ++period) {
        SCOPED_TRACE("period " + std::to_string(period));
        EXPECT_NEAR(peak(period * 48, (period + 1) * 48), settled, 0.02f * settled);
    }
    // The summary's peak is that level, not a start-up transient.
    const size_t at = r.output.find("peak out ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_LT(std::stod(r.output.substr(at + 9)), -11.5) << r.output;
}

// A file cut short is rendered as far as it can be read and says so; one cut
// before its first frame is a failure. One whose header announces gigabytes
// more than it holds is short too; a streamed WAV or a FLAC whose header
// gives no length is not.
struct Cut {
    const char* name;
    int format;
    const char* ext;
    enum { kHalf, kHeaderOnly, kStreamed, kHugeHeader, kUnknownLength, kWhole } how;
    int code;
    const char* message; // expected in the output; empty: no warning at all
};

class RenderCutFile : public ::testing::TestWithParam<Cut> {};

TEST_P(RenderCutFile, RendersWhatCanBeReadAndSaysSo)
{
    const Cut& c = GetParam();
    std::filesystem::create_directories(kWork);
    const int rate = 44100, frames = 20000;
    const std::string base = kWork + "/cut_" + c.name;
    const std::string wholePath = base + "_whole" + c.ext, inPath = base + "_in" + c.ext;
    const std::string wholeOut = base + "_whole_out" + c.ext, outPath = base + "_out" + c.ext;
    writeAudio(wholePath, c.format, rate, 1, makeInput(kSinesAndNoise, rate, 1, frames, 0.9f));
    std::filesystem::copy_file(wholePath, inPath, std::filesystem::copy_options::overwrite_existing);
    const auto size = std::filesystem::file_size(inPath);
    if (c.how == Cut::kHalf) {
        std::filesystem::resize_file(inPath, size / 2);
    } else if (c.how == Cut::kHeaderOnly) {
        std::filesystem::resize_file(inPath, 44); // the canonical WAV header, up to the data chunk's size
    } else if (c.how == Cut::kStreamed || c.how == Cut::kHugeHeader) {
        // The data chunk's size: streamed, or far more than the file holds.
        std::FILE* f = std::fopen(inPath.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::vector<char> bytes(size);
        ASSERT_EQ(std::fread(bytes.data(), 1, size, f), size);
        const auto data = std::string(bytes.data(), size).find("data");
        ASSERT_NE(data, std::string::npos);
        std::fseek(f, static_cast<long>(data + 4), SEEK_SET);
        std::fwrite(c.how == Cut::kStreamed ? "\xff\xff\xff\xff" : "\x00\x00\x00\xf0", 1, 4, f);
        std::fclose(f);
    } else if (c.how == Cut::kUnknownLength) {
        // STREAMINFO's sample count (the low 36 bits of bytes 21 to 25) set
        // to 0, which says "not known".
        std::fstream f(inPath, std::ios::in | std::ios::out | std::ios::binary);
        char b[5];
        f.seekg(21);
        f.read(b, 5);
        b[0] = static_cast<char>(b[0] & 0xF0);
        std::memset(b + 1, 0, 4);
        f.seekp(21);
        f.write(b, 5);
    }
    RunResult r = render({"--plugin", OSTRILO_BUNDLE_PATH, "--gain", "3", inPath, outPath});
    EXPECT_EQ(r.code, c.code) << r.output;
    if (*c.message)
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    else
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    if (c.code != 0) {
        EXPECT_FALSE(std::filesystem::exists(outPath));
        return;
    }
    Audio got = readAudio(outPath);
    const long long n = got.info.frames;
    if (c.how == Cut::kHugeHeader) {
        EXPECT_EQ(n, frames);
        EXPECT_NE(r.output.find("only 20000 of the 1342177280 frames"), std::string::npos) << r.output;
    } else if (c.how == Cut::kHalf) {
        ASSERT_GT(n, 0);
        ASSERT_LT(n, frames);
        EXPECT_NE(r.output.find("only " + std::to_string(n) + " of the 20000 frames"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("holds those " + std::to_string(n)), std::string::npos) << r.output;
    } else {
        EXPECT_EQ(n, frames);
    }
    // What was read is rendered as the whole file renders it.
    ASSERT_EQ(render({"--plugin", OSTRILO_BUNDLE_PATH, "--gain", "3", wholePath, wholeOut}).code, 0);
    Audio whole = readAudio(wholeOut);
    ASSERT_GE(whole.samples.size(), got.samples.size());
    EXPECT_EQ(std::memcmp(whole.samples.data(), got.samples.data(), got.samples.size() * sizeof(float)), 0);
}

const Cut kCuts[] = {
    {"wav24_half", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav", Cut::kHalf, 0, "warning: '"},
    {"aiff16_half", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ".aiff", Cut::kHalf, 0, "of the 20000 frames that its header announces"},
    {"flac16_half", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", Cut::kHalf, 0, "ends early: only "},
    {"wav16_header_only", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", Cut::kHeaderOnly, 1,
     "ends before its first frame: its header announces 20000 frames, none could be read"},
    {"wav_float_streamed", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav", Cut::kStreamed, 0, ""},
    {"wav24_whole", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav", Cut::kWhole, 0, ""},
    {"wav24_header_says_3_75_gib", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav", Cut::kHugeHeader, 0, "ends early: "},
    {"flac_of_unknown_length", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", Cut::kUnknownLength, 0, ""},
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cuts, RenderCutFile, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

// Without --plugin the renderer looks where a Linux host looks: ~/.vst3,
// /usr/local/lib/vst3, /usr/lib/vst3, then the build tree, passing over a
// bundle without a module for this machine; the summary names what it used.
TEST(Render, FindsTheBundleWhereAHostLooks)
{
    namespace fs = std::filesystem;
    const std::string built = fs::weakly_canonical(OSTRILO_BUNDLE_PATH).string();
    std::string system; // the first bundle installed on this machine, if any
    for (const char* dir : {"/usr/local/lib/vst3/ostrilo.vst3", "/usr/lib/vst3/ostrilo.vst3"}) {
        if (fs::exists(vhost::bundleModule(dir))) {
            system = dir;
            break;
        }
    }
    const std::string inPath = kWork + "/search_in.wav";
    fs::create_directories(kWork);
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, makeInput(kSinesAndNoise, 48000, 1, 480, 0.5f));
    struct Home {
        const char* name;
        enum { kEmpty, kInstalled, kOtherMachine } bundle;
    };
    for (const Home& h : {Home{"empty", Home::kEmpty}, Home{"installed", Home::kInstalled},
                          Home{"other_machine", Home::kOtherMachine}}) {
        SCOPED_TRACE(h.name);
        const std::string home = kWork + "/home_" + h.name, mine = home + "/.vst3/ostrilo.vst3";
        fs::remove_all(home);
        fs::create_directories(home);
        if (h.bundle == Home::kInstalled) {
            fs::create_directories(home + "/.vst3");
            fs::copy(built, mine, fs::copy_options::recursive);
        } else if (h.bundle == Home::kOtherMachine) {
            fs::create_directories(mine + "/Contents/no_such_machine-linux");
            fs::create_directories(mine + "/Contents/Resources");
        }
        RunResult r = render({inPath, home + "/out.wav"}, {"HOME=" + home});
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string used = h.bundle == Home::kInstalled ? mine : !system.empty() ? system : built;
        EXPECT_NE(r.output.find("\n  plug-in " + used + "\n"), std::string::npos) << r.output;
        const bool passedOver = r.output.find("note: passing over " + mine + ": it has no " + vhost::machineName() +
                                              "-linux module") != std::string::npos;
        EXPECT_EQ(passedOver, h.bundle == Home::kOtherMachine) << r.output;
    }
}

// How the renderer drives a plug-in, seen from inside one that writes down
// its calls: the settings in a process call of no samples, then off and on
// again; then blocks of at most --block samples, each starting at a change,
// whose changes all lie at offset 0, one point per parameter.
TEST(Render, DrivesThePluginAsACarefulHost)
{
    std::filesystem::create_directories(kWork);
    const int frames = 300, block = 64;
    const std::string inPath = kWork + "/host_in.wav", outPath = kWork + "/host_out.wav";
    const std::string autoPath = kWork + "/host_automation.txt";
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, makeInput(kSinesAndNoise, 48000, 1, frames, 0.5f));
    // Gain has ID 1 and Bias ID 2 in the recording plug-in.
    writeAutomation(autoPath, 48000,
                    {{0, kBias, 1.0}, {30, kGain, 2.0}, {64, kBias, 0.5}, {100, kGain, 3.0}, {100, kGain, 5.0},
                     {100, kBias, -1.0}, {299, kGain, 0.1}});
    RunResult r = render({"--plugin", RECORDING_BUNDLE, "--block", std::to_string(block), "--gain", "4",
                          "--automation", autoPath, inPath, outPath});
    ASSERT_EQ(r.code, 0) << r.output;
    std::vector<std::string> calls;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fake: ", 0) == 0)
            calls.push_back(line.substr(6));
    auto norm = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", v);
        return std::string(b);
    };
    const std::vector<std::string> start = {
        "setupProcessing max=64",
        "setActive 1",
        "setProcessing 1",
        "process n=0 1:0=" + norm((4.0 - 0.1) / 9.9) + " 2:0=" + norm((1.0 + 2.5) / 5.0),
        "setProcessing 0",
        "setActive 0",
        "setActive 1",
        "setProcessing 1",
    };
    ASSERT_GT(calls.size(), start.size() + 2) << r.output;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + start.size()), start) << r.output;
    EXPECT_EQ(calls[calls.size() - 2], "setProcessing 0");
    EXPECT_EQ(calls.back(), "setActive 0");
    // Blocks and what each one carries.
    std::vector<std::string> blocks;
    for (size_t i = start.size(); i + 2 < calls.size(); ++i)
        blocks.push_back(calls[i]);
    const std::vector<std::string> want = {
        "process n=30",
        "process n=34 1:0=" + norm((2.0 - 0.1) / 9.9),
        "process n=36 2:0=" + norm((0.5 + 2.5) / 5.0),
        "process n=64 1:0=" + norm((5.0 - 0.1) / 9.9) + " 2:0=" + norm((-1.0 + 2.5) / 5.0),
        "process n=64",
        "process n=64",
        "process n=7",
        "process n=1 1:0=" + norm(0.0),
    };
    EXPECT_EQ(blocks, want) << r.output;
}

TEST(Render, SummaryGivesPeaksTimeAndSpeed)
{
    std::filesystem::create_directories(kWork);
    const std::string inPath = kWork + "/summary_in.wav", outPath = kWork + "/summary_out.wav";
    std::vector<float> x(4800, 0.0f);
    x[100] = 0.5f; // peak in: -6.02 dBFS
    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, x);
    RunResult r = render({"--plugin", OSTRILO_BUNDLE_PATH, inPath, outPath});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("peak in -6.02 dBFS, peak out "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 channel (one plug-in instance), 0.10 s"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("x real time"), std::string::npos) << r.output;

    writeAudio(inPath, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, std::vector<float>(480, 0.0f));
    r = render({"--plugin", OSTRILO_BUNDLE_PATH, inPath, outPath});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("peak in -inf dBFS, peak out -inf dBFS"), std::string::npos) << r.output;
}

} // namespace
