// ostrilo-siggen: writes test and demo signals (sine, sweep, chord, the demo
// sequence of both) as audio files, so that the demo and the tests need
// nothing beyond libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef OSTRILO_VERSION
#define OSTRILO_VERSION ""
#endif

namespace {

const char* const kProgram = "ostrilo-siggen";
constexpr double kPi = 3.14159265358979323846;

void usage(FILE* to)
{
    std::fprintf(to,
        "Usage: %s KIND OUTPUT [options]\n"
        "\n"
        "KIND:\n"
        "  sine     a sine at --frequency\n"
        "  sweep    an exponential sine sweep from 20 Hz to 20 kHz (or 0.45 x rate)\n"
        "  chord    an A minor chord (A3 C4 E4 A4) with a slow swell\n"
        "  demo     a sweep, then the chord: half the length each\n"
        "  silence  zeros\n"
        "\n"
        "OUTPUT's extension chooses the container: .wav, .flac, .aif or .aiff.\n"
        "\n"
        "Options:\n"
        "  --rate R        sample rate in Hz (default 48000)\n"
        "  --seconds S     length (default 4)\n"
        "  --channels C    channels, 1 to 8 (default 1); each further channel is 3 dB quieter\n"
        "  --amplitude A   peak level, 0 to 1 (default 0.5)\n"
        "  --frequency F   sine frequency in Hz (default 1000)\n"
        "  --subtype T     pcm16, pcm24 or float (default pcm24; FLAC takes no float)\n"
        "  -h, --help      this text\n"
        "  --version       the tool's version\n"
        "\n"
        "Exit status: 0 on success, 1 when OUTPUT cannot be written, 2 for a bad\n"
        "command line.\n",
        kProgram);
}

// Code 2 is for mistakes on the command line and adds the hint about --help; code 1 is for output
// that cannot be written. The exit runs no destructors of the caller's locals, so an open sound
// file has to be closed before this is called, as the write loop in main does.
[[noreturn]] void fail(int code, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    if (code == 2)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    std::exit(code);
}

// Accepts the text only if strtod consumes all of it: "1e3" gives 1000, while "48k" stops at the k
// and is refused. Ranges are left to main.
double number(const std::string& option, const char* text)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    double v = std::strtod(text, &end);
    // The empty string needs its own test, because there the end pointer also stands on a
    // terminating zero. "inf" and "nan" parse completely and are caught by isfinite.
    if (!*text || errno || *end || !std::isfinite(v))
        fail(2, option + " needs a number, not '" + text + "'");
    return v;
}

// Only s is lowered, so tail must be given in lower case; then "OUT.WAV" matches ".wav".
bool endsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, which a plain char from a non-ASCII path can
        // hold, hence the cast.
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    }
    return true;
}

// Raised-cosine fade in and out over f samples at both ends of [0, n).
double fade(long long i, long long n, long long f)
{
    // Callers pass n / 4 as an upper bound for f, which is 0 for fewer than four samples; this
    // avoids dividing by it. The same bound keeps the two ramps from overlapping.
    if (f <= 0)
        return 1.0;
    if (i < f)
        return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(f));
    // Counting back from n - 1 mirrors the fade in, so the first and the last sample are both
    // exactly 0. With f = 480, sample 240 from either end gets 0.5.
    if (i >= n - f)
        return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n - 1 - i) / static_cast<double>(f));
    return 1.0;
}

// Overwrites n samples of out from start on; the caller sizes the buffer. Time runs from the start
// of this part, not of the file.
void sweep(std::vector<double>& out, long long start, long long n, double rate)
{
    const double f0 = 20.0, f1 = std::min(20000.0, 0.45 * rate);
    const double t1 = static_cast<double>(n) / rate;
    // The frequency at time t is f0 * exp(k * t / t1), and the phase below is its integral times 2
    // pi. At 48000 Hz the end is 20000 Hz, k is ln 1000, about 6.91, and halfway through the sweep
    // passes about 632 Hz, the geometric mean.
    const double k = std::log(f1 / f0);
    const long long f = std::min<long long>(n / 4, static_cast<long long>(0.01 * rate));
    for (long long i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        // phase of a sweep whose frequency rises from f0 to f1 exponentially
        double phase = 2.0 * kPi * f0 * t1 / k * (std::exp(t / t1 * k) - 1.0);
        out[static_cast<size_t>(start + i)] = std::sin(phase) * fade(i, n, f);
    }
}

// Fills its part of out as sweep does, with the same fade of at most 10 ms or a quarter of the
// part.
void chord(std::vector<double>& out, long long start, long long n, double rate)
{
    static const double notes[] = {220.0, 261.6255653005986, 329.6275569128699, 440.0};
    const long long f = std::min<long long>(n / 4, static_cast<long long>(0.01 * rate));
    for (long long i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double s = 0;
        for (double hz : notes)
            s += std::sin(2.0 * kPi * hz * t);
        // a swell up to full level and back, so the drive changes over the chord
        double swell = 0.35 + 0.65 * std::sin(kPi * static_cast<double>(i) / static_cast<double>(n));
        // Dividing by the number of notes keeps the sum within -1 to 1 before the amplitude is
        // applied. The swell starts at 0.35, reaches 1 at n / 2 and falls back.
        out[static_cast<size_t>(start + i)] = s / 4.0 * swell * fade(i, n, f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    double rate = 48000, seconds = 4, amplitude = 0.5, frequency = 1000;
    long channels = 1;
    std::string subtype = "pcm24";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("%s %s\n", kProgram, OSTRILO_VERSION);
            return 0;
        }
        // A lone "-" counts as a positional argument. Every other option takes the next argument
        // as its value whatever it looks like, so "--amplitude -1" reaches the range check below.
        if (a.size() > 1 && a[0] == '-') {
            if (i + 1 >= argc)
                fail(2, "option " + a + " needs a value");
            const char* v = argv[++i];
            if (a == "--rate")
                rate = number(a, v);
            else if (a == "--seconds")
                seconds = number(a, v);
            else if (a == "--amplitude")
                amplitude = number(a, v);
            else if (a == "--frequency")
                frequency = number(a, v);
            else if (a == "--channels")
                channels = static_cast<long>(number(a, v));
            else if (a == "--subtype")
                subtype = v;
            else
                fail(2, "unknown option '" + a + "'");
            continue;
        }
        positional.push_back(a);
    }
    // The checks wait until all arguments are read, so options may come in any order, even where
    // one limit depends on another option.
    if (positional.size() != 2)
        fail(2, "needs a KIND and an OUTPUT file");
    const std::string kind = positional[0], path = positional[1];
    if (rate < 1 || rate > 768000 || rate != std::floor(rate))
        fail(2, "--rate must be a whole number of Hz from 1 to 768000");
    if (seconds <= 0 || seconds > 3600)
        fail(2, "--seconds must be above 0 and at most 3600");
    // The conversion to long has already dropped a fraction: 2.7 counts as 2, and 0.5 as 0, which
    // is refused.
    if (channels < 1 || channels > 8)
        fail(2, "--channels must be from 1 to 8");
    if (amplitude < 0 || amplitude > 1)
        fail(2, "--amplitude must be from 0 to 1");
    // This holds for every KIND, not just sine: --rate 2000 also needs a --frequency below the
    // default.
    if (frequency <= 0 || frequency >= rate / 2)
        fail(2, "--frequency must lie between 0 and half the sample rate");

    int major = 0;
    if (endsWith(path, ".wav"))
        major = SF_FORMAT_WAV;
    else if (endsWith(path, ".flac"))
        major = SF_FORMAT_FLAC;
    else if (endsWith(path, ".aif") || endsWith(path, ".aiff"))
        major = SF_FORMAT_AIFF;
    else
        fail(2, "OUTPUT must end in .wav, .flac, .aif or .aiff");
    int sub = 0;
    if (subtype == "pcm16")
        sub = SF_FORMAT_PCM_16;
    else if (subtype == "pcm24")
        sub = SF_FORMAT_PCM_24;
    else if (subtype == "float")
        sub = SF_FORMAT_FLOAT;
    else
        fail(2, "--subtype must be pcm16, pcm24 or float");

    // At the limits, 3600 s at 768000 Hz, this is 2764800000 samples, more than 32 bits can count
    // as a signed number. The buffer starts as zeros, which is all that silence needs.
    const long long n = std::llround(seconds * rate);
    std::vector<double> mono(static_cast<size_t>(n), 0.0);
    if (kind == "sine") {
        for (long long i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] = std::sin(2.0 * kPi * frequency * static_cast<double>(i) / rate);
    } else if (kind == "sweep") {
        sweep(mono, 0, n, rate);
    } else if (kind == "chord") {
        chord(mono, 0, n, rate);
    } else if (kind == "demo") {
        // An odd length gives the chord the extra sample: 7 splits into 3 and 4. Both parts fade
        // to 0, so they join without a jump.
        sweep(mono, 0, n / 2, rate);
        chord(mono, n / 2, n - n / 2, rate);
    } else if (kind != "silence") {
        fail(2, "unknown KIND '" + kind + "' (sine, sweep, chord, demo or silence)");
    }

    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = major | sub;
    // Asked before sf_open, so that a bad pairing such as FLAC with float counts as a command line
    // error and leaves an existing OUTPUT untouched.
    if (!sf_format_check(&info))
        fail(2, "libsndfile cannot write that combination of container and --subtype");
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        fail(1, "cannot write '" + path + "': " + sf_strerror(nullptr));
    // One interleaved frame, reused for each sample. Channel 0 keeps the full amplitude, channel 1
    // gets 10^(-3/20), about 0.708 of it, and channel 7 is 21 dB down.
    std::vector<double> frame(static_cast<size_t>(channels));
    for (long long i = 0; i < n; ++i) {
        for (long c = 0; c < channels; ++c)
            frame[static_cast<size_t>(c)] = amplitude * std::pow(10.0, -3.0 * c / 20.0) * mono[static_cast<size_t>(i)];
        if (sf_writef_double(f, frame.data(), 1) != 1) {
            // The text is copied first because the handle is no longer valid after sf_close.
            std::string why = sf_strerror(f);
            sf_close(f);
            fail(1, "cannot write '" + path + "': " + why);
        }
    }
    // Closing completes the header and flushes what is pending, so a write error can still appear
    // here.
    if (sf_close(f) != 0)
        fail(1, "cannot write '" + path + "'");
    return 0;
}
