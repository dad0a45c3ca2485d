// ostrilo-render: runs an audio file through the VST 3 plug-in, the way a host
// renders a track offline, and writes the result in the input's format.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <chrono>
#include <climits>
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
// The bundle of the build tree this program was built in; empty when packaged.
const std::string kBuildBundle = OSTRILO_BUILD_BUNDLE;

// Exit codes: 1 for a file or plug-in that cannot be used, 2 for a bad command line.
enum { kExitFailure = 1, kExitUsage = 2 };

// "x86-64" for the x86_64 folder name, as the machine is written in prose.
std::string machineProse()
{
    const std::string m = vhost::machineName();
    return m == "x86_64" ? "x86-64" : m;
}

void usage(FILE* to)
{
    const std::string where = kBuildBundle.empty()
                                  ? "                    in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3, as a\n"
                                    "                    Linux host looks (the ostrilo-vst3 package installs it\n"
                                    "                    in /usr/lib/vst3)\n"
                                  : "                    in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3, then the\n"
                                    "                    build tree, as a Linux host looks\n";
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
        "  --automation FILE parameter changes over time, one a line: 'TIME NAME VALUE'\n"
        "                    with TIME in seconds, NAME a parameter (Gain, Bias) and\n"
        "                    VALUE a plain value; '#' starts a comment. Each line is a\n"
        "                    change at that moment (write several lines for a ramp);\n"
        "                    of two changes at the same moment the later line wins.\n"
        "  --block N         largest block size in samples, 1 to 65536 (default 512)\n"
        "  --plugin PATH     the .vst3 bundle or its module; without it, the first\n"
        "                    ostrilo.vst3 with a module for this machine (%s-linux)\n"
        "%s"
        "  --verbose         list every parameter change as it is delivered\n"
        "  -q, --quiet       no progress line and no summary\n"
        "  -h, --help        this text\n"
        "  --version         the tool's version\n"
        "\n"
        "Numbers are decimal, with an optional exponent (0.5, 2e-3); hexadecimal\n"
        "numbers, inf and nan are refused.\n"
        "\n"
        "--gain, --bias and the automation's changes at time 0 are in place before\n"
        "the first sample: the plug-in starts at them instead of gliding there. Every\n"
        "later change takes effect at its own sample: a block ends where a change\n"
        "falls and the next one starts with it, so the output is the same for every\n"
        "--block. The summary names the bundle used. A file that ends before its\n"
        "header says is rendered as far as it can be read, with a warning.\n"
        "\n"
        "OUTPUT is written to a temporary file beside it, read back whole, and only\n"
        "then put in OUTPUT's place, with the old file's permissions; a symbolic link\n"
        "is written through to its target. An OUTPUT that may not be written, or that\n"
        "has no write permission for anyone, is refused.\n"
        "\n"
        "Exit status: 0 on success, 1 when a file or the plug-in cannot be used,\n"
        "2 for a bad command line; stopped by SIGHUP, SIGINT or SIGTERM, it removes\n"
        "its temporary file and ends by that signal (129, 130, 143 in a shell).\n",
        kProgram, vhost::machineName().c_str(), where.c_str());
}

// The temporary output, removed on every way out that does not complete it,
// signals included: the handler may use only what is set up beforehand.
char g_partialPath[PATH_MAX + 16];
volatile sig_atomic_t g_havePartial = 0;
char g_stopNote[PATH_MAX + 96] = "ostrilo-render: stopped\n";
// What the progress line left on stderr: 0 nothing, 1 a terminal line to
// clear, 2 a logged line to end.
volatile sig_atomic_t g_progressShown = 0;

void removePartial()
{
    if (g_havePartial)
        unlink(g_partialPath);
    g_havePartial = 0;
}

[[noreturn]] void fail(int code, const std::string& message)
{
    removePartial();
    if (g_progressShown)
        std::fputs(g_progressShown == 1 ? "\r\033[K" : "\n", stderr);
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    if (code == kExitUsage)
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    std::exit(code);
}

const int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Removes the temporary file, leaves the terminal tidy and ends the process
// by the same signal, so that a calling shell or script sees it stopped.
void onStopSignal(int sig)
{
    const int saved = errno;
    if (g_havePartial)
        unlink(g_partialPath);
    if (g_progressShown == 1)
        (void)!write(STDERR_FILENO, "\r\033[K", 4);
    else if (g_progressShown == 2)
        (void)!write(STDERR_FILENO, "\n", 1);
    (void)!write(STDERR_FILENO, g_stopNote, strlen(g_stopNote));
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    errno = saved;
}

// A signal that was ignored when the program started (nohup) stays ignored.
// SIGXFSZ is ignored so that a file size limit fails the write, which is
// then reported, instead of killing the process.
void installSignalHandlers()
{
    for (int sig : kStopSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : kStopSignals)
            sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

// Blocks the stop signals while the temporary file changes hands.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// At most 80 bytes of a text from a file, in quotes, so that a huge token
// does not flood the terminal; cut at a character boundary.
std::string quoted(const std::string& text)
{
    const size_t kMax = 80;
    if (text.size() <= kMax)
        return "'" + text + "'";
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + text.substr(0, cut) + "...' (" + std::to_string(text.size()) + " bytes)";
}

// Decimal numbers only: digits with an optional point, sign and exponent.
// strtod alone would also take hexadecimal (0x1p-1), inf and nan.
bool parseNumber(const std::string& text, double& value)
{
    size_t i = 0, digits = 0;
    auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    for (; isDigit(i); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; isDigit(i); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!isDigit(i))
            return false;
        while (isDigit(i))
            ++i;
    }
    if (i != text.size())
        return false;
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

// " (hexadecimal ...)" for a token that strtod would have taken as one.
std::string numberHint(const std::string& text)
{
    return text.find("0x") != std::string::npos || text.find("0X") != std::string::npos
               ? " (hexadecimal numbers are not accepted)"
               : "";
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
                fail(kExitUsage, a + " needs a number, not " + quoted(v) + numberHint(v));
            (a == "--gain" ? o.gain : o.bias) = d;
            (a == "--gain" ? o.hasGain : o.hasBias) = true;
        } else if (a == "--block") {
            std::string v = needValue();
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || errno || *end || n < 1 || n > 65536)
                fail(kExitUsage, "--block needs a whole number of samples from 1 to 65536, not " + quoted(v));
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
            fail(kExitUsage, "unknown option " + quoted(argv[i]));
        }
    }
    if (positional.size() != 2) {
        fail(kExitUsage, positional.size() < 2 ? "needs an INPUT and an OUTPUT file"
                                               : "too many arguments: " + quoted(positional[2]));
    }
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

// The folders a Linux host searches for VST 3 bundles, in its order, then the
// bundle of the build tree this tool was built in (none when packaged). A
// bundle without a usable module for this machine is passed over, with a
// note, as a host would.
std::string defaultPlugin(bool quiet)
{
    std::vector<std::string> places;
    if (std::string home = homeDir(); !home.empty())
        places.push_back(home + "/.vst3/ostrilo.vst3");
    places.push_back("/usr/local/lib/vst3/ostrilo.vst3");
    places.push_back("/usr/lib/vst3/ostrilo.vst3");
    if (!kBuildBundle.empty())
        places.push_back(kBuildBundle);
    for (const std::string& bundle : places) {
        if (!exists(bundle))
            continue;
        const std::string module = vhost::bundleModule(bundle);
        std::string why;
        if (!exists(module))
            why = "it has no " + vhost::machineName() + "-linux module";
        else
            why = vhost::checkModuleFile(module);
        if (why.empty())
            return bundle;
        if (!quiet)
            std::fprintf(stderr, "%s: note: passing over %s: %s\n", kProgram, bundle.c_str(), why.c_str());
    }
    const std::string what = "no ostrilo.vst3 with an " + machineProse() + " module in ~/.vst3, /usr/local/lib/vst3";
    if (kBuildBundle.empty())
        fail(kExitFailure, what + " or /usr/lib/vst3: install the ostrilo-vst3 package or give --plugin PATH");
    fail(kExitFailure, what + ", /usr/lib/vst3 or the build tree (" + kBuildBundle +
                           "): install it (cmake --install build) or give --plugin PATH");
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
// wrong with it, quoting at most a short piece of the line. frames < 0: the
// file's length is not known, and no change lies beyond it.
std::vector<Change> readAutomation(const std::string& path, const vhost::Effect& fx, double rate,
                                   long long frames, size_t& beyondEnd)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(kExitFailure, "cannot read the automation file '" + path + "': " + std::strerror(errno));
    // Far beyond any file, and small enough to round to a sample count.
    const double end = frames < 0 ? 0x1p62 : static_cast<double>(frames) - 0.5;
    std::vector<Change> out;
    std::string line;
    int number = 0;
    beyondEnd = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        // Editors on some systems start a UTF-8 text with a byte-order mark.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (line.find('\0') != std::string::npos)
            fail(kExitFailure, where + "the line holds a NUL byte: an automation file is plain text");
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        const std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        if (w.size() < 3)
            fail(kExitFailure, where + "expected 'TIME NAME VALUE', got " + quoted(line));
        double t = 0, v = 0;
        if (!parseNumber(w[0], t) || t < 0) {
            fail(kExitFailure,
                 where + "the time must be a number of seconds from 0 on, not " + quoted(w[0]) + numberHint(w[0]));
        }
        size_t nameWords = 0;
        const vhost::Param* p = nameAt(fx, w, nameWords);
        if (!p) {
            std::string name = w[1];
            for (size_t k = 2; k + 1 < w.size(); ++k)
                name += " " + w[k];
            fail(kExitFailure, where + "unknown parameter " + quoted(name) + " (the plug-in has: " + paramNames(fx) + ")");
        }
        const size_t valueAt = 1 + nameWords;
        if (valueAt >= w.size())
            fail(kExitFailure, where + "no value after " + p->title + ": expected 'TIME NAME VALUE', got " + quoted(line));
        const std::string& value = w[valueAt];
        if (!parseNumber(value, v))
            fail(kExitFailure, where + "the value must be a number, not " + quoted(value) + numberHint(value));
        if (valueAt + 1 < w.size()) {
            fail(kExitFailure, where + quoted(w[valueAt + 1]) + " after the value " + value +
                                   ": a line holds one change, 'TIME NAME VALUE'");
        }
        if (!inRange(*p, v))
            fail(kExitFailure, where + p->title + " " + value + " is out of range (" + rangeText(*p) + ")");
        // Rounded to the nearest sample; compared before rounding, so that a
        // time far beyond the file cannot overflow.
        const double at = t * rate;
        if (at >= end) {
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
// elsewhere only for long files and then in steps of a tenth. frames < 0:
// the length is not known, and the line gives the time rendered alone.
class Progress {
public:
    Progress(bool quiet, long long frames, double rate)
        : frames_(frames), rate_(rate), start_(Clock::now())
    {
        tty_ = !quiet && isatty(STDERR_FILENO);
        logged_ = !quiet && !tty_ && frames > 0 && frames / rate >= 600.0;
    }
    void update(long long done)
    {
        double now = seconds();
        int percent = frames_ > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(frames_)) : 0;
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
        if (frames_ > 0)
            std::fprintf(stderr, "\r%s: %3d%%  %.1f s of %.1f s", kProgram, percent, done / rate_, frames_ / rate_);
        else
            std::fprintf(stderr, "\r%s: %.1f s", kProgram, done / rate_);
        std::fflush(stderr);
        g_progressShown = tty_ ? 1 : 2;
    }
    void finish()
    {
        if (!g_progressShown)
            return;
        std::fputs(tty_ ? "\r\033[K" : "\n", stderr);
        std::fflush(stderr);
        g_progressShown = 0;
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    long long frames_;
    double rate_;
    Clock::time_point start_;
    bool tty_ = false, logged_ = false;
    double last_ = 0;
    int lastTenth_ = -1;
};

// ---------------------------------------------------------------- the input

struct Input {
    std::string path;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    struct stat st {};
    long long frames = -1;   // as libsndfile reports them; -1 when it does not know
    long long declared = -1; // as the header itself announces them; -1 when it does not say
};

// One descriptor for everything: a named pipe is opened once (waiting here
// for its writer) and read by libsndfile alone; the header check reads a
// regular file by position, leaving libsndfile's reading untouched.
Input openInput(const std::string& path)
{
    Input in;
    in.path = path;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &in.st) != 0)
        fail(kExitFailure, "cannot open '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(in.st.st_mode))
        fail(kExitFailure, "cannot open '" + path + "': it is a folder, not an audio file");
    if (S_ISREG(in.st.st_mode))
        in.declared = hframes::declaredFrames(fd);
    in.file = sf_open_fd(fd, SFM_READ, &in.info, SF_TRUE);
    if (!in.file) {
        fail(kExitFailure, "'" + path + "' is not an audio file in a supported format (WAV, FLAC, AIFF, ...): " +
                               sf_strerror(nullptr));
    }
    if (in.info.channels < 1 || in.info.samplerate < 1)
        fail(kExitFailure, "'" + path + "' has no channels or no sample rate");
    // A FLAC without a sample count in its header, or a stream, reads as
    // SF_COUNT_MAX frames.
    if (in.info.frames >= 0 && in.info.frames != SF_COUNT_MAX)
        in.frames = in.info.frames;
    return in;
}

// The longest length the file claims, or -1 when nothing says.
long long announcedFrames(const Input& in) { return std::max(in.frames, in.declared); }

// ---------------------------------------------------------------- the output

struct OutputPlan {
    std::string target; // OUTPUT, or the file its symbolic links end at
    std::string shown;  // OUTPUT as messages name it
    bool exists = false;
    struct stat st {}; // the existing file's
};

// The file a chain of symbolic links ends at, whether it exists or not: a
// dangling link's target is where the output goes.
std::string followLinks(const std::string& path)
{
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = readlink(at.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            return at;
        std::string link(buf.data(), static_cast<size_t>(n));
        if (link[0] != '/') {
            const size_t slash = at.rfind('/');
            if (slash != std::string::npos)
                link = at.substr(0, slash + 1) + link;
        }
        at = link;
    }
    fail(kExitFailure, "cannot write '" + path + "': " + std::strerror(ELOOP));
}

// OUTPUT is replaced by renaming a finished file onto it, so it must be a
// regular file or not exist yet, and one that its user could overwrite.
OutputPlan checkOutput(const std::string& output, const Input& in)
{
    OutputPlan out;
    out.target = followLinks(output);
    out.shown = "'" + output + "'" + (out.target == output ? "" : " (a link to '" + out.target + "')");
    if (stat(out.target.c_str(), &out.st) != 0) {
        if (errno != ENOENT)
            fail(kExitFailure, "cannot write " + out.shown + ": " + std::strerror(errno));
        return out;
    }
    out.exists = true;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(out.st.st_mode & 07777));
    if (out.st.st_dev == in.st.st_dev && out.st.st_ino == in.st.st_ino)
        fail(kExitFailure, "OUTPUT " + out.shown + " is the input file itself: choose another name");
    if (S_ISDIR(out.st.st_mode))
        fail(kExitFailure, "cannot write " + out.shown + ": it is a folder");
    if (!S_ISREG(out.st.st_mode))
        fail(kExitFailure, "cannot write " + out.shown + ": it is not a regular file");
    if (access(out.target.c_str(), W_OK) != 0)
        fail(kExitFailure, "cannot write " + out.shown + ": " + std::strerror(errno) + " (mode " + mode + ")");
    // Write-protected for everyone: even a user who may write it anyway
    // (root) asked for it to be kept.
    if ((out.st.st_mode & 0222) == 0) {
        fail(kExitFailure, "cannot write " + out.shown + ": it is write-protected (mode " + mode +
                               "): make it writable (chmod u+w) to replace it");
    }
    return out;
}

// ---------------------------------------------------------------- the plug-in

struct Plugin {
    std::string path;
    vhost::Module module;
    std::vector<std::unique_ptr<vhost::Effect>> effects; // one instance per channel
};

void loadPlugin(Plugin& plugin, const Options& o, int channels)
{
    plugin.path = o.plugin.empty() ? defaultPlugin(o.quiet) : o.plugin;
    std::string error;
    if (!plugin.module.load(plugin.path, error))
        fail(kExitFailure, error);
    for (int c = 0; c < channels; ++c) {
        plugin.effects.push_back(std::make_unique<vhost::Effect>());
        if (!plugin.effects.back()->open(plugin.module, error))
            fail(kExitFailure, plugin.path + ": " + error);
    }
}

// ---------------------------------------------------------------- the changes

struct Settings {
    std::vector<Change> changes; // in sample order
    std::string text;            // the command line's, for the summary
    size_t automationPoints = 0;
    size_t beyondEnd = 0;
};

// The command line's settings at sample 0, then the automation; a stable
// sort keeps the order of changes at the same sample, so that of two at
// one sample the later one in the file wins (the queue keeps the last).
Settings mergeChanges(const Options& o, const vhost::Effect& first, const std::string& pluginPath, double rate,
                      long long frames)
{
    Settings s;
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
        s.changes.push_back({0, paramIndex(first, p), first.toNormalized(p->id, n.value)});
        s.text += (s.text.empty() ? "" : ", ") + p->title + " " + fmt(n.value);
    }
    if (!o.automation.empty()) {
        std::vector<Change> a = readAutomation(o.automation, first, rate, frames, s.beyondEnd);
        s.automationPoints = a.size();
        s.changes.insert(s.changes.end(), a.begin(), a.end());
        std::stable_sort(s.changes.begin(), s.changes.end(),
                         [](const Change& x, const Change& y) { return x.sample < y.sample; });
    }
    return s;
}

// Hands the changes over one sample at a time, as one block's queue with
// every point at offset 0.
class ChangeFeed {
public:
    ChangeFeed(const std::vector<Change>& changes, const vhost::Effect& first, bool verbose)
        : changes_(changes), first_(first), verbose_(verbose)
    {
    }
    vhost::ParamChanges& queue() { return queue_; }
    void clear() { queue_.clear(); }
    // The sample of the first change after `done`, or -1 for none.
    long long nextAfter(long long done) const
    {
        size_t after = next_;
        while (after < changes_.size() && changes_[after].sample <= done)
            ++after;
        return after < changes_.size() ? changes_[after].sample : -1;
    }
    size_t remaining() const { return changes_.size() - next_; }

    void takeAt(long long sample)
    {
        queue_.clear();
        while (next_ < changes_.size() && changes_[next_].sample == sample) {
            const Change& c = changes_[next_++];
            queue_.add(first_.params()[c.param].id, 0, c.normalized);
        }
        if (verbose_)
            list(sample);
    }

private:
    void list(long long sample)
    {
        for (vhost::int32 q = 0; q < queue_.getParameterCount(); ++q) {
            Steinberg::Vst::IParamValueQueue* pq = queue_.getParameterData(q);
            std::string title;
            for (const vhost::Param& p : first_.params())
                if (p.id == pq->getParameterId())
                    title = p.title;
            vhost::int32 offset = 0;
            double value = 0;
            pq->getPoint(pq->getPointCount() - 1, offset, value);
            std::fprintf(stderr, "change: sample=%lld param=%s plain=%.10g normalized=%.17g%s\n", sample, title.c_str(),
                         first_.toPlain(pq->getParameterId(), value), value,
                         sample == 0 ? " (in place before the first sample)" : "");
        }
    }

    const std::vector<Change>& changes_;
    const vhost::Effect& first_;
    bool verbose_;
    vhost::ParamChanges queue_;
    size_t next_ = 0;
};

// Sample rate, block size, and the changes at sample 0 settled in place.
void startEffects(Plugin& plugin, ChangeFeed& feed, double rate, long block)
{
    std::string error;
    feed.takeAt(0);
    for (auto& fx : plugin.effects) {
        if (!fx->start(rate, static_cast<vhost::int32>(block), error) || !fx->settle(&feed.queue(), error))
            fail(kExitFailure, plugin.path + ": " + error);
    }
}

// ---------------------------------------------------------------- the temporary file

// libsndfile's writes go through these, so that every failed write is seen
// with its errno: some encoders (FLAC, Ogg) lose a failed last write and
// still close without an error.
struct FdSink {
    int fd = -1;
    int error = 0; // errno of the first failed write
};

sf_count_t sinkLength(void* user)
{
    struct stat st;
    return fstat(static_cast<FdSink*>(user)->fd, &st) == 0 ? st.st_size : -1;
}
sf_count_t sinkSeek(sf_count_t offset, int whence, void* user)
{
    return lseek(static_cast<FdSink*>(user)->fd, offset, whence);
}
sf_count_t sinkRead(void* to, sf_count_t n, void* user)
{
    const ssize_t got = read(static_cast<FdSink*>(user)->fd, to, static_cast<size_t>(n));
    return got < 0 ? 0 : got;
}
sf_count_t sinkWrite(const void* from, sf_count_t n, void* user)
{
    FdSink& s = *static_cast<FdSink*>(user);
    sf_count_t done = 0;
    while (done < n) {
        const ssize_t put = write(s.fd, static_cast<const char*>(from) + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (!s.error)
                s.error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += put;
    }
    return done;
}
sf_count_t sinkTell(void* user) { return lseek(static_cast<FdSink*>(user)->fd, 0, SEEK_CUR); }

struct TempOutput {
    std::string path;
    std::string shown;     // OUTPUT as messages name it
    bool replacing = false; // an existing OUTPUT is to be replaced
    FdSink sink;
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

// Beside the target, so that the rename stays on one file system; named
// after it, cut so that the name stays within a file name's 255 bytes.
std::string temporaryName(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string tail = ".partial-XXXXXX";
    size_t keep = std::min(base.size(), static_cast<size_t>(NAME_MAX) - tail.size());
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return dir + base.substr(0, keep) + tail;
}

// The output in the input's format, written to a temporary file that takes
// OUTPUT's place only when it is complete; with an existing OUTPUT's owner
// and permissions, else the usual ones for a new file.
void createTemp(TempOutput& t, const OutputPlan& plan, const Input& in)
{
    t.path = temporaryName(plan.target);
    t.shown = plan.shown;
    t.replacing = plan.exists;
    if (t.path.size() >= sizeof g_partialPath)
        fail(kExitFailure, "cannot write " + plan.shown + ": " + std::strerror(ENAMETOOLONG));
    {
        SignalsHeld held;
        t.sink.fd = mkstemp(t.path.data());
        if (t.sink.fd < 0) {
            const int error = errno;
            fail(kExitFailure, "cannot write " + plan.shown + ": " + std::strerror(error) +
                                   (error == EACCES || error == EROFS ? " (no new file can be made in its folder)" : ""));
        }
        std::memcpy(g_partialPath, t.path.c_str(), t.path.size() + 1);
        std::snprintf(g_stopNote, sizeof g_stopNote, "%s: stopped; %s\n", kProgram,
                      plan.exists ? ("'" + plan.target + "' is left as it was").c_str() : "nothing was written");
        g_havePartial = 1;
    }
    if (plan.exists) {
        // Only root may give a file away; for anyone else this keeps what it can.
        if (plan.st.st_uid != geteuid() || plan.st.st_gid != getegid())
            (void)!fchown(t.sink.fd, plan.st.st_uid, plan.st.st_gid);
        fchmod(t.sink.fd, plan.st.st_mode & 0777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(t.sink.fd, 0666 & ~mask);
    }
    t.info.samplerate = in.info.samplerate;
    t.info.channels = in.info.channels;
    t.info.format = in.info.format;
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    t.file = sf_open_virtual(&io, SFM_WRITE, &t.info, &t.sink);
    if (!t.file) {
        fail(kExitFailure, "cannot write " + plan.shown + " as " + formatName(in.info.format) + ": " +
                               sf_strerror(nullptr));
    }
    // Integer formats clip at full scale instead of wrapping around.
    sf_command(t.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s) {
        if (const char* text = sf_get_string(in.file, s))
            sf_set_string(t.file, s, text);
    }
}

// What a failed write's errno means here, with the limit behind it.
std::string writeErrorText(int error)
{
    std::string s = std::strerror(error);
    struct rlimit lim;
    if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        s += " (the file size limit, ulimit -f, is " + std::to_string(lim.rlim_cur) + " bytes)";
    return s;
}

// Every failure to write ends here: the temporary file goes, OUTPUT stays.
[[noreturn]] void writeFailed(const TempOutput& t, const std::string& why)
{
    fail(kExitFailure, "cannot write " + t.shown + ": " + why + "; " +
                           (t.replacing ? "it is left as it was" : "nothing was written"));
}

// ---------------------------------------------------------------- rendering

struct RenderStats {
    long long done = 0;
    double peakIn = 0, peakOut = 0;
    std::string readError;
};

// Blocks of at most --block samples, each ended early where a change falls,
// so that every change reaches the plug-in at offset 0 of the block that
// starts at its sample: the plug-in applies a block's changes at its
// start, and the output no longer depends on the block size.
RenderStats renderLoop(Input& in, TempOutput& out, Plugin& plugin, ChangeFeed& feed, long blockSize,
                       Progress& progress)
{
    const int channels = in.info.channels;
    const size_t block = static_cast<size_t>(blockSize);
    std::vector<float> frame(block * static_cast<size_t>(channels));
    std::vector<float> chIn(block), chOut(block);
    RenderStats r;
    for (;;) {
        long long want = static_cast<long long>(block);
        if (const long long change = feed.nextAfter(r.done); change >= 0)
            want = std::min(want, change - r.done);
        const sf_count_t got = sf_readf_float(in.file, frame.data(), static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        const int n = static_cast<int>(got);
        if (r.done > 0)
            feed.takeAt(r.done);
        else
            feed.clear(); // sample 0's changes are already in place
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                float v = frame[static_cast<size_t>(i) * channels + c];
                chIn[static_cast<size_t>(i)] = v;
                r.peakIn = std::max(r.peakIn, static_cast<double>(std::fabs(v)));
            }
            if (!plugin.effects[static_cast<size_t>(c)]->process(chIn.data(), chOut.data(), n, &feed.queue()))
                fail(kExitFailure, plugin.path + ": the plug-in's process call failed");
            for (int i = 0; i < n; ++i) {
                float v = chOut[static_cast<size_t>(i)];
                frame[static_cast<size_t>(i) * channels + c] = v;
                r.peakOut = std::max(r.peakOut, static_cast<double>(std::fabs(v)));
            }
        }
        if (sf_writef_float(out.file, frame.data(), got) != got || out.sink.error) {
            writeFailed(out, out.sink.error ? writeErrorText(out.sink.error) : sf_strerror(out.file));
        }
        r.done += n;
        progress.update(r.done);
        if (got < want)
            break;
    }
    if (sf_error(in.file) != SF_ERR_NO_ERROR)
        r.readError = sf_strerror(in.file);
    return r;
}

// A file that ends before its header says: what could be read is rendered,
// and the shortfall is reported; nothing at all is a failure.
std::string shortfallReport(const Input& in, const RenderStats& r, const std::string& output)
{
    const long long announced = announcedFrames(in);
    if (r.done == 0) {
        if (announced > 0) {
            fail(kExitFailure, "'" + in.path + "' ends before its first frame: its header announces " +
                                   std::to_string(announced) + " frames, none could be read" +
                                   (r.readError.empty() ? "" : " (" + r.readError + ")"));
        }
        fail(kExitFailure, "'" + in.path + "' holds no audio frames: nothing to render");
    }
    if (r.done >= announced && r.readError.empty())
        return "";
    std::string s = "'" + in.path + "' ends early: ";
    if (r.done < announced)
        s += "only " + std::to_string(r.done) + " of the " + std::to_string(announced) +
             " frames that its header announces could be read";
    else
        s += "reading stopped after " + std::to_string(r.done) + " frames";
    if (!r.readError.empty())
        s += " (" + r.readError + ")";
    return s + "; '" + output + "' holds those " + std::to_string(r.done);
}

// ---------------------------------------------------------------- finishing

// Why the finished temporary file is not the whole render, or "".
std::string readBackProblem(const std::string& path, const SF_INFO& want, long long frames)
{
    SF_INFO got{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &got);
    if (!f)
        return std::string("the finished file cannot be read back (") + sf_strerror(nullptr) + ")";
    const int kind = SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK;
    std::string problem;
    if ((got.format & kind) != (want.format & kind) || got.channels != want.channels ||
        got.samplerate != want.samplerate) {
        problem = "the finished file reads back as " + formatName(got.format) + ", " + std::to_string(got.samplerate) +
                  " Hz, " + std::to_string(got.channels) + " channels";
    } else {
        // A full decode: cheap next to the render, and the only way to see
        // a file whose last pages are missing.
        std::vector<float> buf(4096 * static_cast<size_t>(got.channels));
        long long decoded = 0;
        for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 4096)) > 0;)
            decoded += n;
        if (got.frames != frames || decoded != frames || sf_error(f) != SF_ERR_NO_ERROR) {
            problem = "the finished file reads back as " + std::to_string(std::min<long long>(decoded, got.frames)) +
                      " of the " + std::to_string(frames) + " frames written";
        }
    }
    sf_close(f);
    return problem;
}

// Closes the temporary file, makes sure that it holds the whole render, and
// only then puts it in OUTPUT's place. On any doubt it is removed and OUTPUT
// stays as it was.
void finishOutput(TempOutput& t, const OutputPlan& plan, long long frames)
{
    auto refuse = [&](const std::string& why) { writeFailed(t, why); };
    const int closed = sf_close(t.file);
    t.file = nullptr;
    if (t.sink.error)
        refuse(writeErrorText(t.sink.error));
    if (closed != 0)
        refuse(sf_error_number(closed));
    if (fsync(t.sink.fd) != 0)
        refuse(writeErrorText(errno));
    if (const std::string problem = readBackProblem(t.path, t.info, frames); !problem.empty())
        refuse(problem);
    if (close(t.sink.fd) != 0)
        refuse(writeErrorText(errno));
    SignalsHeld held;
    if (rename(t.path.c_str(), plan.target.c_str()) != 0)
        refuse(std::strerror(errno));
    g_havePartial = 0;
}

// ---------------------------------------------------------------- the summary

void printSummary(const Options& o, const Input& in, const Plugin& plugin, const Settings& s, const RenderStats& r,
                  double took)
{
    const int channels = in.info.channels;
    const double length = static_cast<double>(r.done) / in.info.samplerate;
    const vhost::Module& m = plugin.module;
    std::printf("%s: %s -> %s\n", kProgram, o.input.c_str(), o.output.c_str());
    std::printf("  plug-in %s\n", m.bundlePath().empty() ? m.file().c_str() : m.bundlePath().c_str());
    std::printf("  %s, %d Hz, %d channel%s (%s), %.2f s\n", formatName(in.info.format).c_str(), in.info.samplerate,
                channels, channels == 1 ? "" : "s", channels == 1 ? "one plug-in instance" : "one plug-in instance each",
                length);
    std::printf("  %s; %zu automation point%s; blocks of at most %ld\n", s.text.empty() ? "default settings" : s.text.c_str(),
                s.automationPoints, s.automationPoints == 1 ? "" : "s", o.block);
    if (s.beyondEnd)
        std::printf("  %zu automation point%s after the end of the file ignored\n", s.beyondEnd, s.beyondEnd == 1 ? "" : "s");
    std::printf("  peak in %s, peak out %s%s\n", dbfs(r.peakIn).c_str(), dbfs(r.peakOut).c_str(),
                r.peakOut > 1.0 && !isFloatFormat(in.info.format) ? " (clipped at full scale in the file)" : "");
    if (took > 0)
        std::printf("  %.3f s, %.0fx real time\n", took, length / took);
    else
        std::printf("  %.3f s\n", took);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parseArgs(argc, argv);
    installSignalHandlers();
    Input in = openInput(o.input);
    const OutputPlan plan = checkOutput(o.output, in);
    Plugin plugin;
    loadPlugin(plugin, o, in.info.channels);
    Settings settings = mergeChanges(o, *plugin.effects[0], plugin.path, in.info.samplerate, announcedFrames(in));
    ChangeFeed feed(settings.changes, *plugin.effects[0], o.verbose);
    startEffects(plugin, feed, in.info.samplerate, o.block);

    TempOutput out;
    createTemp(out, plan, in);
    Progress progress(o.quiet, announcedFrames(in), in.info.samplerate);
    const RenderStats stats = renderLoop(in, out, plugin, feed, o.block, progress);
    progress.finish();
    const std::string shortfall = shortfallReport(in, stats, o.output);
    settings.beyondEnd += feed.remaining(); // changes that the file did not reach
    sf_close(in.file);
    for (auto& fx : plugin.effects)
        fx->stop();
    finishOutput(out, plan, stats.done);
    const double took = progress.seconds();

    std::fflush(stdout);
    if (!shortfall.empty())
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, shortfall.c_str());
    if (plan.exists && plan.st.st_nlink > 1 && !o.quiet) {
        std::fprintf(stderr, "%s: note: %s was one of %ju hard links to one file; it is a file of its own now, and the "
                             "other names keep the old contents\n",
                     kProgram, plan.shown.c_str(), static_cast<uintmax_t>(plan.st.st_nlink));
    }
    if (!o.quiet)
        printSummary(o, in, plugin, settings, stats, took);
    return 0;
}
