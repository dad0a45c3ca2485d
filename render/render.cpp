// ostrilo-render: runs an audio file through the VST 3 plug-in, the way a host
// renders a track offline, and writes the result in the input's format.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/header_frames.h"
#include "host/vst3_host.h"

#ifndef OSTRILO_BUILD_BUNDLE
#define OSTRILO_BUILD_BUNDLE ""
#endif
#ifndef OSTRILO_VERSION
#define OSTRILO_VERSION ""
#endif

namespace {

const char* const kProgram = "ostrilo-render";

// Exit codes: 1 for a file or plug-in that cannot be used, 2 for a bad command line.
enum { kExitFailure = 1, kExitUsage = 2 };

void usage(FILE* to)
{
    std::fprintf(to,
        "Usage: %s [options] INPUT OUTPUT\n"
        "\n"
        "Runs INPUT (WAV, FLAC, AIFF or any other format that libsndfile reads) through\n"
        "the ostrilo VST 3 plug-in and writes OUTPUT in the same format as INPUT (same\n"
        "container, sample format, rate and channels), whatever OUTPUT's name says.\n"
        "\n"
        "The plug-in is mono: each channel of a multichannel file goes through its own\n"
        "instance of the plug-in, with the same settings and automation.\n"
        "\n"
        "Options:\n"
        "  --gain G          Gain as a plain value, 0.1 to 10 (default 1)\n"
        "  --bias B          Bias as a plain value, -2.5 to 2.5 (default 0)\n"
        "  --automation FILE parameter changes over time: one per line, 'TIME NAME VALUE'\n"
        "                    with TIME in seconds, NAME a parameter (Gain, Bias) and VALUE\n"
        "                    a plain value; '#' starts a comment. Each line is a change at\n"
        "                    that moment (write several lines for a ramp); of two\n"
        "                    changes at the same moment the later line wins.\n"
        "  --block N         largest block size in samples, 1 to 65536 (default 512)\n"
        "  --plugin PATH     the .vst3 bundle or its module; without it, the first\n"
        "                    ostrilo.vst3 with a module for this machine (%s-linux)\n"
        "                    in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3, then the\n"
        "                    build tree, as a Linux host looks\n"
        "  --verbose         list every parameter change as it is delivered\n"
        "  -q, --quiet       no progress line and no summary\n"
        "  -h, --help        this text\n"
        "  --version         the tool's version\n"
        "\n"
        "--gain, --bias and the automation's changes at time 0 are in place before\n"
        "the first sample: the plug-in starts at them instead of gliding there. Every\n"
        "later change takes effect at its own sample: a block ends where a change\n"
        "falls and the next one starts with it, so the output is the same for every\n"
        "--block. The summary names the bundle used. A file that ends before its\n"
        "header says is rendered as far as it can be read, with a warning.\n"
        "\n"
        "Exit status: 0 on success, 1 when a file or the plug-in cannot be used,\n"
        "2 for a bad command line.\n",
        kProgram, vhost::machineName().c_str());
}

// The unfinished output, removed on every way out that does not complete it.
std::string g_partialOutput;

[[noreturn]] void fail(int code, const std::string& message)
{
    if (!g_partialOutput.empty())
        unlink(g_partialOutput.c_str());
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    if (code == kExitUsage)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    std::exit(code);
}

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

std::string fmt(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

std::string dbfs(double peak)
{
    if (peak <= 0)
        return "-inf dBFS";
    char b[64];
    std::snprintf(b, sizeof b, "%+.2f dBFS", 20.0 * std::log10(peak));
    return b;
}

std::string homeDir()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "";
}

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

struct Options {
    std::string input, output, plugin, automation;
    bool hasGain = false, hasBias = false;
    double gain = 0, bias = 0;
    long block = 512;
    bool verbose = false, quiet = false;
};

Options parseArgs(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
        }
        auto needValue = [&]() -> std::string {
            if (inlineValue)
                return value;
            if (i + 1 >= argc)
                fail(kExitUsage, "option " + a + " needs a value");
            return argv[++i];
        };
        auto noValue = [&]() {
            if (inlineValue)
                fail(kExitUsage, "option " + a + " takes no value");
        };
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("%s %s\n", kProgram, OSTRILO_VERSION);
            std::exit(0);
        } else if (a == "--gain" || a == "--bias") {
            std::string v = needValue();
            double d = 0;
            if (!parseNumber(v, d))
                fail(kExitUsage, a + " needs a number, not '" + v + "'");
            (a == "--gain" ? o.gain : o.bias) = d;
            (a == "--gain" ? o.hasGain : o.hasBias) = true;
        } else if (a == "--block") {
            std::string v = needValue();
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || errno || *end || n < 1 || n > 65536)
                fail(kExitUsage, "--block needs a whole number of samples from 1 to 65536, not '" + v + "'");
            o.block = n;
        } else if (a == "--automation") {
            o.automation = needValue();
        } else if (a == "--plugin") {
            o.plugin = needValue();
        } else if (a == "--verbose") {
            noValue();
            o.verbose = true;
        } else if (a == "-q" || a == "--quiet") {
            noValue();
            o.quiet = true;
        } else {
            fail(kExitUsage, "unknown option '" + std::string(argv[i]) + "'");
        }
    }
    if (positional.size() != 2) {
        fail(kExitUsage, positional.size() < 2 ? "needs an INPUT and an OUTPUT file"
                                               : "too many arguments: '" + positional[2] + "'");
    }
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

// The folders a Linux host searches for VST 3 bundles, in its order, then the
// bundle this tool was built with. A bundle without a module for this
// machine is passed over, with a note, as a host would.
std::string defaultPlugin(bool quiet)
{
    std::vector<std::string> places;
    if (std::string home = homeDir(); !home.empty())
        places.push_back(home + "/.vst3/ostrilo.vst3");
    places.push_back("/usr/local/lib/vst3/ostrilo.vst3");
    places.push_back("/usr/lib/vst3/ostrilo.vst3");
    if (*OSTRILO_BUILD_BUNDLE)
        places.push_back(OSTRILO_BUILD_BUNDLE);
    for (const std::string& bundle : places) {
        if (!exists(bundle))
            continue;
        if (exists(vhost::bundleModule(bundle)))
            return bundle;
        if (!quiet) {
            std::fprintf(stderr, "%s: note: passing over %s: it has no %s-linux module\n", kProgram, bundle.c_str(),
                         vhost::machineName().c_str());
        }
    }
    fail(kExitFailure, "no ostrilo.vst3 with a " + vhost::machineName() +
                           "-linux module in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3 or the build tree" +
                           (*OSTRILO_BUILD_BUNDLE ? std::string(" (") + OSTRILO_BUILD_BUNDLE + ")" : std::string()) +
                           ": install it (cmake --install build) or give --plugin PATH");
}

// A parameter change from the automation file or the command line.
struct Change {
    long long sample; // position in the file
    size_t param;     // index into the effect's parameter list
    double normalized;
};

std::string paramNames(const vhost::Effect& fx)
{
    std::string s;
    for (const vhost::Param& p : fx.params())
        s += (s.empty() ? "" : ", ") + p.title;
    return s.empty() ? "none" : s;
}

size_t paramIndex(const vhost::Effect& fx, const vhost::Param* p)
{
    return static_cast<size_t>(p - fx.params().data());
}

bool inRange(const vhost::Param& p, double v)
{
    double lo = std::min(p.minPlain, p.maxPlain), hi = std::max(p.minPlain, p.maxPlain);
    return v >= lo && v <= hi;
}

std::string rangeText(const vhost::Param& p)
{
    return fmt(std::min(p.minPlain, p.maxPlain)) + " to " + fmt(std::max(p.minPlain, p.maxPlain));
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

// The parameter whose name is the words of w from index 1 on (a name may have
// several words; the longest that matches counts), and how many words it takes.
const vhost::Param* nameAt(const vhost::Effect& fx, const std::vector<std::string>& w, size_t& nameWords)
{
    const vhost::Param* found = nullptr;
    nameWords = 0;
    for (const vhost::Param& p : fx.params()) {
        std::vector<std::string> title = words(p.title);
        if (title.empty() || title.size() <= nameWords || 1 + title.size() > w.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < title.size() && same; ++k)
            same = vhost::sameName(title[k], w[1 + k]);
        if (same) {
            found = &p;
            nameWords = title.size();
        }
    }
    return found;
}

// Lines 'TIME NAME VALUE'. Each error names the file, the line and what is
// wrong with it.
std::vector<Change> readAutomation(const std::string& path, const vhost::Effect& fx, double rate,
                                   long long frames, size_t& beyondEnd)
{
    std::ifstream in(path);
    if (!in)
        fail(kExitFailure, "cannot read the automation file '" + path + "': " + std::strerror(errno));
    std::vector<Change> out;
    std::string line;
    int number = 0;
    beyondEnd = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        const std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        if (w.size() < 3)
            fail(kExitFailure, where + "expected 'TIME NAME VALUE', got '" + line + "'");
        double t = 0, v = 0;
        if (!parseNumber(w[0], t) || t < 0)
            fail(kExitFailure, where + "the time must be a number of seconds from 0 on, not '" + w[0] + "'");
        size_t nameWords = 0;
        const vhost::Param* p = nameAt(fx, w, nameWords);
        if (!p) {
            std::string name = w[1];
            for (size_t k = 2; k + 1 < w.size(); ++k)
                name += " " + w[k];
            fail(kExitFailure, where + "unknown parameter '" + name + "' (the plug-in has: " + paramNames(fx) + ")");
        }
        const size_t valueAt = 1 + nameWords;
        if (valueAt >= w.size())
            fail(kExitFailure, where + "no value after " + p->title + ": expected 'TIME NAME VALUE', got '" + line + "'");
        const std::string& value = w[valueAt];
        if (!parseNumber(value, v))
            fail(kExitFailure, where + "the value must be a number, not '" + value + "'");
        if (valueAt + 1 < w.size()) {
            fail(kExitFailure, where + "'" + w[valueAt + 1] + "' after the value " + value +
                                   ": a line holds one change, 'TIME NAME VALUE'");
        }
        if (!inRange(*p, v))
            fail(kExitFailure, where + p->title + " " + value + " is out of range (" + rangeText(*p) + ")");
        // Rounded to the nearest sample; compared before rounding, so that a
        // time far beyond the file cannot overflow.
        const double at = t * rate;
        if (at >= static_cast<double>(frames) - 0.5) {
            ++beyondEnd;
            continue;
        }
        out.push_back({std::llround(at), paramIndex(fx, p), fx.toNormalized(p->id, v)});
    }
    if (in.bad())
        fail(kExitFailure, "cannot read the automation file '" + path + "'");
    std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.sample < b.sample; });
    return out;
}

std::string formatName(int format)
{
    SF_FORMAT_INFO major{}, sub{};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    std::string s;
    s += sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name ? major.name : "?";
    s += ", ";
    s += sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name ? sub.name : "?";
    return s;
}

bool isFloatFormat(int format)
{
    int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// One updating line on stderr: on a terminal once rendering takes a moment,
// elsewhere only for long files and then in steps of a tenth.
class Progress {
public:
    Progress(bool quiet, long long frames, double rate)
        : frames_(frames), rate_(rate), start_(Clock::now())
    {
        tty_ = !quiet && isatty(STDERR_FILENO);
        logged_ = !quiet && !tty_ && frames / rate >= 600.0;
    }
    void update(long long done)
    {
        if (frames_ <= 0)
            return;
        double now = seconds();
        int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(frames_));
        if (tty_) {
            if (now < 0.3 || now - last_ < 0.1)
                return;
            last_ = now;
        } else if (logged_) {
            if (percent / 10 == lastTenth_)
                return;
            lastTenth_ = percent / 10;
        } else {
            return;
        }
        std::fprintf(stderr, "\r%s: %3d%%  %.1f s of %.1f s", kProgram, percent, done / rate_, frames_ / rate_);
        std::fflush(stderr);
        shown_ = true;
    }
    void finish()
    {
        if (!shown_)
            return;
        if (tty_)
            std::fputs("\r\033[K", stderr);
        else
            std::fputc('\n', stderr);
        std::fflush(stderr);
        shown_ = false;
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    long long frames_;
    double rate_;
    Clock::time_point start_;
    bool tty_ = false, logged_ = false, shown_ = false;
    double last_ = 0;
    int lastTenth_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    Options o = parseArgs(argc, argv);

    // Input
    struct stat inStat;
    if (stat(o.input.c_str(), &inStat) != 0)
        fail(kExitFailure, "cannot open '" + o.input + "': " + std::strerror(errno));
    if (S_ISDIR(inStat.st_mode))
        fail(kExitFailure, "cannot open '" + o.input + "': it is a folder, not an audio file");
    if (access(o.input.c_str(), R_OK) != 0)
        fail(kExitFailure, "cannot open '" + o.input + "': " + std::strerror(errno));
    SF_INFO info{};
    SNDFILE* in = sf_open(o.input.c_str(), SFM_READ, &info);
    if (!in) {
        fail(kExitFailure, "'" + o.input + "' is not an audio file in a supported format (WAV, FLAC, AIFF, ...): " +
                               sf_strerror(nullptr));
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(in);
        fail(kExitFailure, "'" + o.input + "' has no channels or no sample rate");
    }
    const int channels = info.channels;
    const double rate = info.samplerate;
    const long long frames = info.frames;

    // OUTPUT is replaced by renaming a finished file onto it, so it must be a
    // regular file or not exist yet; a link is followed, and its target replaced.
    std::string target = o.output;
    struct stat outStat;
    if (stat(o.output.c_str(), &outStat) == 0) {
        if (outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino)
            fail(kExitFailure, "OUTPUT '" + o.output + "' is the input file itself: choose another name");
        if (S_ISDIR(outStat.st_mode))
            fail(kExitFailure, "cannot write '" + o.output + "': it is a folder");
        if (!S_ISREG(outStat.st_mode))
            fail(kExitFailure, "cannot write '" + o.output + "': it is not a regular file");
        if (char* real = realpath(o.output.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    // Plug-in: one instance per channel.
    std::string pluginPath = o.plugin.empty() ? defaultPlugin(o.quiet) : o.plugin;
    vhost::Module module;
    std::string error;
    if (!module.load(pluginPath, error))
        fail(kExitFailure, error);
    std::vector<std::unique_ptr<vhost::Effect>> effects;
    for (int c = 0; c < channels; ++c) {
        effects.push_back(std::make_unique<vhost::Effect>());
        if (!effects.back()->open(module, error))
            fail(kExitFailure, pluginPath + ": " + error);
    }
    const vhost::Effect& first = *effects[0];

    // The command line's settings at sample 0, then the automation; a stable
    // sort keeps the order of changes at the same sample, so that of two at
    // one sample the later one in the file wins (the queue keeps the last).
    std::vector<Change> changes;
    std::string settings;
    struct Named {
        bool given;
        double value;
        const char* name;
    };
    for (const Named& n : {Named{o.hasGain, o.gain, "Gain"}, Named{o.hasBias, o.bias, "Bias"}}) {
        if (!n.given)
            continue;
        const vhost::Param* p = first.findParam(n.name);
        if (!p)
            fail(kExitFailure, pluginPath + ": the plug-in has no parameter " + n.name + " (it has: " + paramNames(first) + ")");
        if (!inRange(*p, n.value))
            fail(kExitUsage, std::string("--") + (n.name[0] == 'G' ? "gain" : "bias") + " " + fmt(n.value) +
                                 " is out of range: " + p->title + " goes from " + rangeText(*p));
        changes.push_back({0, paramIndex(first, p), first.toNormalized(p->id, n.value)});
        settings += (settings.empty() ? "" : ", ") + p->title + " " + fmt(n.value);
    }
    size_t beyondEnd = 0;
    size_t automationPoints = 0;
    if (!o.automation.empty()) {
        std::vector<Change> a = readAutomation(o.automation, first, rate, frames, beyondEnd);
        automationPoints = a.size();
        changes.insert(changes.end(), a.begin(), a.end());
        std::stable_sort(changes.begin(), changes.end(),
                         [](const Change& x, const Change& y) { return x.sample < y.sample; });
    }

    // The changes at one sample as one block's queue, all at offset 0.
    vhost::ParamChanges queue;
    size_t next = 0;
    auto takeChangesAt = [&](long long sample) {
        queue.clear();
        while (next < changes.size() && changes[next].sample == sample) {
            const Change& c = changes[next++];
            queue.add(first.params()[c.param].id, 0, c.normalized);
        }
        if (!o.verbose)
            return;
        for (vhost::int32 q = 0; q < queue.getParameterCount(); ++q) {
            Steinberg::Vst::IParamValueQueue* pq = queue.getParameterData(q);
            std::string title;
            for (const vhost::Param& p : first.params())
                if (p.id == pq->getParameterId())
                    title = p.title;
            vhost::int32 offset = 0;
            double value = 0;
            pq->getPoint(pq->getPointCount() - 1, offset, value);
            std::fprintf(stderr, "change: sample=%lld param=%s plain=%.10g normalized=%.17g%s\n", sample, title.c_str(),
                         first.toPlain(pq->getParameterId(), value), value,
                         sample == 0 ? " (in place before the first sample)" : "");
        }
    };

    takeChangesAt(0);
    for (auto& fx : effects) {
        if (!fx->start(rate, static_cast<vhost::int32>(o.block), error) || !fx->settle(&queue, error))
            fail(kExitFailure, pluginPath + ": " + error);
    }

    // Output: the input's format, written to a temporary file beside OUTPUT
    // that takes OUTPUT's name only when complete.
    std::string partial = target + ".partial-XXXXXX";
    int fd = mkstemp(partial.data());
    if (fd < 0)
        fail(kExitFailure, "cannot write '" + o.output + "': " + std::strerror(errno));
    g_partialOutput = partial;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = info.channels;
    outInfo.format = info.format;
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &outInfo, SF_TRUE);
    if (!out) {
        close(fd);
        fail(kExitFailure, "cannot write '" + o.output + "' as " + formatName(info.format) + ": " +
                               sf_strerror(nullptr));
    }
    // Integer formats clip at full scale instead of wrapping around.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s) {
        if (const char* text = sf_get_string(in, s))
            sf_set_string(out, s, text);
    }

    // Blocks of at most --block samples, each ended early where a change falls,
    // so that every change reaches the plug-in at offset 0 of the block that
    // starts at its sample: the plug-in applies a block's changes at its
    // start, and the output no longer depends on the block size.
    const size_t block = static_cast<size_t>(o.block);
    std::vector<float> frame(block * static_cast<size_t>(channels));
    std::vector<float> chIn(block), chOut(block);
    double peakIn = 0, peakOut = 0;
    long long done = 0;
    Progress progress(o.quiet, frames, rate);
    for (;;) {
        // Up to the first change after this block's start (the ones at its
        // start go with it).
        size_t after = next;
        while (after < changes.size() && changes[after].sample <= done)
            ++after;
        long long want = static_cast<long long>(block);
        if (after < changes.size())
            want = std::min(want, changes[after].sample - done);
        sf_count_t got = sf_readf_float(in, frame.data(), static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        const int n = static_cast<int>(got);
        if (done > 0)
            takeChangesAt(done);
        else
            queue.clear(); // sample 0's changes are already in place
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                float v = frame[static_cast<size_t>(i) * channels + c];
                chIn[static_cast<size_t>(i)] = v;
                peakIn = std::max(peakIn, static_cast<double>(std::fabs(v)));
            }
            if (!effects[static_cast<size_t>(c)]->process(chIn.data(), chOut.data(), n, &queue)) {
                sf_close(out);
                fail(kExitFailure, pluginPath + ": the plug-in's process call failed");
            }
            for (int i = 0; i < n; ++i) {
                float v = chOut[static_cast<size_t>(i)];
                frame[static_cast<size_t>(i) * channels + c] = v;
                peakOut = std::max(peakOut, static_cast<double>(std::fabs(v)));
            }
        }
        if (sf_writef_float(out, frame.data(), got) != got) {
            std::string why = sf_strerror(out);
            sf_close(out);
            progress.finish();
            fail(kExitFailure, "cannot write '" + o.output + "': " + why);
        }
        done += n;
        progress.update(done);
        if (got < want)
            break;
    }
    progress.finish();

    // A file that ends before its header says: what could be read is
    // rendered, and the shortfall is reported; nothing at all is a failure.
    const long long declared = hframes::declaredFrames(o.input);
    const long long announced = std::max(frames, declared);
    const std::string readError = sf_error(in) != SF_ERR_NO_ERROR ? sf_strerror(in) : "";
    sf_close(in);
    if (done == 0) {
        sf_close(out);
        if (announced > 0) {
            fail(kExitFailure, "'" + o.input + "' ends before its first frame: its header announces " +
                                   std::to_string(announced) + " frames, none could be read" +
                                   (readError.empty() ? "" : " (" + readError + ")"));
        }
        fail(kExitFailure, "'" + o.input + "' holds no audio frames: nothing to render");
    }
    std::string shortfall;
    if (done < announced || !readError.empty()) {
        shortfall = "'" + o.input + "' ends early: ";
        if (done < announced)
            shortfall += "only " + std::to_string(done) + " of the " + std::to_string(announced) +
                         " frames that its header announces could be read";
        else
            shortfall += "reading stopped after " + std::to_string(done) + " frames";
        if (!readError.empty())
            shortfall += " (" + readError + ")";
        shortfall += "; '" + o.output + "' holds those " + std::to_string(done);
    }
    // Changes that the file did not reach.
    for (size_t k = next; k < changes.size(); ++k)
        ++beyondEnd;

    for (auto& fx : effects)
        fx->stop();
    if (sf_close(out) != 0)
        fail(kExitFailure, "cannot write '" + o.output + "': " + sf_strerror(nullptr));
    if (rename(partial.c_str(), target.c_str()) != 0)
        fail(kExitFailure, "cannot write '" + o.output + "': " + std::strerror(errno));
    g_partialOutput.clear();
    const double took = progress.seconds();

    std::fflush(stdout);
    if (!shortfall.empty())
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, shortfall.c_str());
    if (!o.quiet) {
        const double length = static_cast<double>(done) / rate;
        std::printf("%s: %s -> %s\n", kProgram, o.input.c_str(), o.output.c_str());
        std::printf("  plug-in %s\n", module.bundlePath().empty() ? module.file().c_str() : module.bundlePath().c_str());
        std::printf("  %s, %d Hz, %d channel%s (%s), %.2f s\n", formatName(info.format).c_str(), info.samplerate,
                    channels, channels == 1 ? "" : "s", channels == 1 ? "one plug-in instance" : "one plug-in instance each",
                    length);
        std::printf("  %s; %zu automation point%s; blocks of at most %ld\n",
                    settings.empty() ? "default settings" : settings.c_str(), automationPoints,
                    automationPoints == 1 ? "" : "s", o.block);
        if (beyondEnd)
            std::printf("  %zu automation point%s after the end of the file ignored\n", beyondEnd, beyondEnd == 1 ? "" : "s");
        std::printf("  peak in %s, peak out %s%s\n", dbfs(peakIn).c_str(), dbfs(peakOut).c_str(),
                    peakOut > 1.0 && !isFloatFormat(info.format) ? " (clipped at full scale in the file)" : "");
        if (took > 0)
            std::printf("  %.3f s, %.0fx real time\n", took, length / took);
        else
            std::printf("  %.3f s\n", took);
    }
    return 0;
}
