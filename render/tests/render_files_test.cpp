// ostrilo-render and the files around it: a full disk or a file size limit,
// a named pipe as input, a stop signal in the middle, OUTPUT's protections
// and links, damaged modules, and automation files that are not what they
// seem. In each case OUTPUT is either the whole render or as it was before.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/vst3_host.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1; // as a shell reports it: the exit code, or 128 + the signal
    std::string output;
};

struct Child {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool asNobody = false;           // drop root's rights (the tests run as root in CI)
    std::vector<std::string> env;    // NAME=VALUE added to the environment
    std::string terminal;            // a pseudo-terminal for stdout and stderr instead of the log
    std::string program = RENDER_TOOL; // the renderer to run (a copy that nobody can reach, say)
};

// Starts ostrilo-render with stdout and stderr into log; an alarm ends a
// run that hangs, so that a hang fails the test instead of stalling it.
pid_t start(const std::vector<std::string>& args, const std::string& log, const Child& how = {})
{
    // Everything the child needs is made before fork: a writer thread may
    // hold the allocator's lock at that moment.
    std::vector<char*> argv{const_cast<char*>(how.program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& mine : how.env)
            replaced |= std::strncmp(*e, mine.c_str(), mine.find('=') + 1) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string& mine : how.env)
        envp.push_back(const_cast<char*>(mine.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0)
        _exit(120);
    dup2(none, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (!how.terminal.empty()) {
        const int tty = setsid() < 0 ? -1 : open(how.terminal.c_str(), O_RDWR);
        if (tty < 0)
            _exit(122);
        dup2(tty, 1);
        dup2(tty, 2);
    }
    if (how.fileSizeLimit != RLIM_INFINITY) {
        struct rlimit lim {how.fileSizeLimit, how.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (how.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(121);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        signal(sig, SIG_DFL);
    alarm(60);
    execve(how.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

Outcome finish(pid_t pid, const std::string& log)
{
    Outcome r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    r.output = all.str();
    return r;
}

Outcome render(const std::string& dir, const std::vector<std::string>& args, const Child& how = {})
{
    const std::string log = dir + "/render.log";
    return finish(start(args, log, how), log);
}

// A fresh folder for one case, open to everyone (a case may run as nobody).
std::string freshDir(const std::string& name)
{
    const std::string dir = std::string(RENDER_WORK_DIR) + "/files/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    return dir;
}

// Two seconds of stereo sines and noise at 48 kHz: enough data that every
// encoder writes many blocks.
void writeInput(const std::string& path, int format, int seconds = 2)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<float> x(static_cast<size_t>(2 * 48000 * seconds));
    uint32_t s = 12345;
    for (size_t i = 0; i < x.size(); ++i) {
        golden::lcgStep(s);
        x[i] = static_cast<float>(0.5 * std::sin(0.013 * static_cast<double>(i)) + ((s >> 8) / 16777216.0 - 0.5) * 0.4);
    }
    ASSERT_EQ(sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size() / 2)), static_cast<sf_count_t>(x.size() / 2));
    sf_close(f);
}

long long framesOf(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Temporary files left in dir.
std::vector<std::string> partials(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".partial-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

const std::string kOld = "the old OUTPUT, to be kept\n";

// ------------------------------------------------------------ disk full

struct Full {
    const char* name;
    int format;
    const char* ext;
    bool lastByte; // the limit one byte short of the whole file, else at half of it
};

void PrintTo(const Full& f, std::ostream* os) { *os << f.name; }

class RenderOnAFullDisk : public ::testing::TestWithParam<Full> {};

// A file size limit makes the write that crosses it fail as a full disk
// does, without mount rights; the last byte short catches encoders whose
// final write is lost without a word.
TEST_P(RenderOnAFullDisk, FailsAndKeepsOutput)
{
    const Full& c = GetParam();
    const std::string dir = freshDir(std::string("full_") + c.name);
    const std::string in = dir + "/in" + c.ext, whole = dir + "/whole" + c.ext, out = dir + "/out" + c.ext;
    writeInput(in, c.format);
    ASSERT_EQ(render(dir, {"--plugin", OSTRILO_BUNDLE_PATH, "-q", in, whole}).status, 0);
    const auto size = fs::file_size(whole);
    writeText(out, kOld);
    Child limited;
    limited.fileSizeLimit = c.lastByte ? size - 1 : size / 2;
    Outcome r = render(dir, {"--plugin", OSTRILO_BUNDLE_PATH, "-q", in, out}, limited);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write '" + out + "': File too large"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("it is left as it was"), std::string::npos) << r.output;
    EXPECT_EQ(contents(out), kOld);
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
}

const Full kFulls[] = {
    {"flac_last_byte", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", true},
    {"flac_half", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac", false},
    {"ogg_last_byte", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg", true},
    {"ogg_half", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg", false},
    {"wav_last_byte", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", true},
    {"aiff_half", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ".aiff", false},
};

INSTANTIATE_TEST_SUITE_P(Limits, RenderOnAFullDisk, ::testing::ValuesIn(kFulls),
                         [](const ::testing::TestParamInfo<Full>& i) { return std::string(i.param.name); });

// The same on a real full file system, where this test may mount a small
// tmpfs (root with mount rights); elsewhere it is skipped.
TEST(RenderOnAFullDisk, SmallTmpfs)
{
    const std::string dir = freshDir("full_tmpfs"), disk = dir + "/disk";
    fs::create_directories(disk);
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k ostrilo-test " + disk + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no rights to mount a tmpfs here; the file size limit cases stand in";
    for (const char* ext : {".flac", ".wav"}) {
        SCOPED_TRACE(ext);
        const std::string in = dir + "/in" + ext, out = disk + "/out" + ext;
        writeInput(in, std::string(ext) == ".flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeText(out, kOld);
        Outcome r = render(dir, {"--plugin", OSTRILO_BUNDLE_PATH, "-q", in, out});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
        EXPECT_EQ(contents(out), kOld);
        EXPECT_EQ(partials(disk), std::vector<std::string>{});
    }
    EXPECT_EQ(std::system(("umount " + disk).c_str()), 0);
}

// ------------------------------------------------------------ named pipes and signals

// Feeds a file into a named pipe: all of it, or its first part and then
// nothing until released; with a step, that many bytes every 20 ms.
class PipeWriter {
public:
    PipeWriter(const std::string& fifo, const std::string& bytes, size_t stopAt, size_t step = 0)
        : thread_([this, fifo, bytes, stopAt, step] {
              const int fd = open(fifo.c_str(), O_WRONLY);
              if (fd < 0)
                  return;
              const size_t n = std::min(stopAt, bytes.size());
              for (size_t done = 0; done < n;) {
                  const ssize_t put = write(fd, bytes.data() + done, std::min(n - done, step ? step : n));
                  if (put <= 0)
                      break;
                  done += static_cast<size_t>(put);
                  if (step)
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              while (!released_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              close(fd);
          })
    {
    }
    ~PipeWriter()
    {
        released_ = true;
        thread_.join();
    }
    void release() { released_ = true; }

private:
    std::atomic<bool> released_{false};
    std::thread thread_;
};

TEST(RenderFromAPipe, ReadsWhatThePipeBringsAndEnds)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string dir = freshDir("pipe"), whole = dir + "/whole.wav", fifo = dir + "/in.wav", out = dir + "/out.wav";
    writeInput(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string bytes = contents(whole);
    PipeWriter writer(fifo, bytes, bytes.size());
    writer.release();
    Outcome r = render(dir, {"--plugin", OSTRILO_BUNDLE_PATH, fifo, out});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(framesOf(out), 96000);
}

struct Stop {
    const char* name;
    int signal;
    int status; // as a shell reports it
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class RenderStopped : public ::testing::TestWithParam<Stop> {};

// The renderer waits on a pipe that has given half a file when the signal
// comes: its temporary file exists then, and must go. The header announces
// an hour and a half, so that the progress line is shown (in steps, as
// stderr is no terminal) and must be ended before the note.
TEST_P(RenderStopped, RemovesItsTemporaryFile)
{
    signal(SIGPIPE, SIG_IGN);
    const Stop& s = GetParam();
    const std::string dir = freshDir(std::string("stop_") + s.name);
    const std::string whole = dir + "/whole.wav", fifo = dir + "/in.wav", out = dir + "/out.wav";
    writeInput(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writeText(out, kOld);
    std::string bytes = contents(whole);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data + 4, 4, std::string("\0\0\0\x40", 4)); // 1 GiB of data
    PipeWriter writer(fifo, bytes, 2 * 48000 * 2);
    const std::string log = dir + "/render.log";
    const pid_t pid = start({"--plugin", OSTRILO_BUNDLE_PATH, fifo, out}, log);
    // Under way: the temporary file made and the first blocks written.
    for (int wait = 0; wait < 4000 && contents(log).find(" s of 5592.4 s") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (partials(dir).empty()) {
        kill(pid, SIGKILL);
        FAIL() << "no temporary file while rendering: " << finish(pid, log).output;
    }
    kill(pid, s.signal);
    Outcome r = finish(pid, log);
    writer.release();
    EXPECT_EQ(r.status, s.status) << r.output;
    EXPECT_NE(r.output.find("0.0 s of 5592.4 s\nostrilo-render: stopped; '" + out + "' is left as it was"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(contents(out), kOld);
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
}

// On a terminal the progress line is updated in place; a stop clears it.
TEST(RenderStoppedOnATerminal, ClearsTheProgressLine)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string dir = freshDir("stop_on_a_terminal");
    const std::string whole = dir + "/whole.wav", fifo = dir + "/in.wav", out = dir + "/out.wav";
    writeInput(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    Child how;
    how.terminal = ptsname(master);
    // A second of audio in 4 KiB steps: the line shows after 0.3 s.
    const std::string bytes = contents(whole);
    PipeWriter writer(fifo, bytes, 192000, 4096);
    const pid_t pid = start({"--plugin", OSTRILO_BUNDLE_PATH, fifo, out}, dir + "/render.log", how);
    std::string screen;
    auto drain = [&] {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            screen.append(buf, static_cast<size_t>(n));
    };
    for (int wait = 0; wait < 4000 && screen.find("% ") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drain();
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    drain();
    close(master);
    writer.release();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << screen;
    EXPECT_NE(screen.find("s of 4.0 s"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[Kostrilo-render: stopped; nothing was written"), std::string::npos) << screen;
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
}

const Stop kStops[] = {{"sigint", SIGINT, 130}, {"sigterm", SIGTERM, 143}, {"sighup", SIGHUP, 129}};

INSTANTIATE_TEST_SUITE_P(Signals, RenderStopped, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ OUTPUT's protections

struct Protect {
    const char* name;
    // Makes what the case needs in dir; OUTPUT is dir + "/" + output.
    std::function<void(const std::string& dir)> setup;
    const char* output;
    int status;
    const char* message; // expected in the output; empty: nothing in particular
    std::function<void(const std::string& dir)> check;
    bool asNobody = false;
};

void PrintTo(const Protect& p, std::ostream* os) { *os << p.name; }

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

const std::string kLongName = std::string(251, 'n') + ".wav"; // 255 bytes, the longest name there is

const Protect kProtects[] = {
    {"write_protected", [](const std::string& d) { writeText(d + "/out.wav", kOld); chmod((d + "/out.wav").c_str(), 0444); },
     "out.wav", 1, "it is write-protected (mode 0444): make it writable",
     [](const std::string& d) {
         EXPECT_EQ(contents(d + "/out.wav"), kOld);
         EXPECT_EQ(modeOf(d + "/out.wav"), 0444u);
     }},
    {"not_the_users", [](const std::string& d) { writeText(d + "/out.wav", kOld); chmod((d + "/out.wav").c_str(), 0644); },
     "out.wav", 1, "Permission denied (mode 0644)",
     [](const std::string& d) { EXPECT_EQ(contents(d + "/out.wav"), kOld); }, true},
    {"private_mode_kept", [](const std::string& d) { writeText(d + "/out.wav", kOld); chmod((d + "/out.wav").c_str(), 0600); },
     "out.wav", 0, "",
     [](const std::string& d) {
         EXPECT_EQ(framesOf(d + "/out.wav"), 96000);
         EXPECT_EQ(modeOf(d + "/out.wav"), 0600u);
     }},
    {"link_to_a_file", [](const std::string& d) { writeText(d + "/target.wav", kOld); fs::create_symlink("target.wav", d + "/out.wav"); },
     "out.wav", 0, "",
     [](const std::string& d) {
         EXPECT_TRUE(isLink(d + "/out.wav"));
         EXPECT_EQ(framesOf(d + "/target.wav"), 96000);
     }},
    {"dangling_link", [](const std::string& d) { fs::create_directories(d + "/sub"); fs::create_symlink("sub/new.wav", d + "/out.wav"); },
     "out.wav", 0, "",
     [](const std::string& d) {
         EXPECT_TRUE(isLink(d + "/out.wav"));
         EXPECT_EQ(framesOf(d + "/sub/new.wav"), 96000);
     }},
    {"hard_link", [](const std::string& d) { writeText(d + "/out.wav", kOld); fs::create_hard_link(d + "/out.wav", d + "/other.wav"); },
     "out.wav", 0, "was one of 2 hard links to one file; it is a file of its own now, and the other names keep the old contents",
     [](const std::string& d) {
         EXPECT_EQ(framesOf(d + "/out.wav"), 96000);
         EXPECT_EQ(contents(d + "/other.wav"), kOld);
     }},
    {"name_of_255_bytes", [](const std::string&) {}, kLongName.c_str(), 0, "",
     [](const std::string& d) { EXPECT_EQ(framesOf(d + "/" + kLongName), 96000); }},
};

class RenderOutput : public ::testing::TestWithParam<Protect> {};

// What uid 65534 runs, reads and writes, where it can reach them: the build
// tree may lie in a home of mode 0700 (root's, on Debian), so the renderer,
// the bundle and the case's folder are copied into a folder of the temporary
// directory that everyone may enter. Removed with the object.
struct NobodysCopy {
    std::string root, program, bundle, dir;
    std::string unreachable; // why nobody cannot use it, if it cannot

    explicit NobodysCopy(const std::string& name)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrilo-nobody.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            unreachable = "cannot make a folder in the temporary directory";
            return;
        }
        root = pattern;
        program = root + "/ostrilo-render";
        bundle = root + "/ostrilo.vst3";
        dir = root + "/" + name;
        std::error_code e;
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, e);
        fs::copy_file(RENDER_TOOL, program, e);
        fs::copy(OSTRILO_BUNDLE_PATH, bundle, fs::copy_options::recursive, e);
        fs::create_directories(dir, e);
        fs::permissions(dir, fs::perms::all, e);
        if (e) {
            unreachable = "cannot copy the renderer and the bundle into " + root + ": " + e.message();
            return;
        }
        // Asked as nobody: the folder may sit on a file system mounted noexec.
        std::string module = bundle + "/ostrilo.so";
        for (const auto& f : fs::recursive_directory_iterator(bundle, e))
            if (f.path().filename() == "ostrilo.so")
                module = f.path().string();
        const pid_t pid = fork();
        if (pid == 0) {
            const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && access(program.c_str(), X_OK) == 0 &&
                            access(module.c_str(), R_OK) == 0 && access(dir.c_str(), W_OK) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            unreachable = "uid 65534 cannot run the renderer from " + root + " (mounted noexec?)";
    }
    ~NobodysCopy()
    {
        std::error_code e;
        if (!root.empty())
            fs::remove_all(root, e);
    }
};

TEST_P(RenderOutput, KeepsItsProtections)
{
    const Protect& p = GetParam();
    if (p.asNobody && geteuid() != 0)
        GTEST_SKIP() << "needs another user's file: runs as root only";
    std::optional<NobodysCopy> copy;
    if (p.asNobody) {
        copy.emplace(std::string("protect_") + p.name);
        if (!copy->unreachable.empty())
            GTEST_SKIP() << copy->unreachable;
    }
    const std::string dir = copy ? copy->dir : freshDir(std::string("protect_") + p.name), in = dir + "/in.wav";
    writeInput(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    chmod(in.c_str(), 0644);
    p.setup(dir);
    Child how;
    how.asNobody = p.asNobody;
    if (copy)
        how.program = copy->program;
    Outcome r = render(dir, {"--plugin", copy ? copy->bundle : OSTRILO_BUNDLE_PATH, in, dir + "/" + p.output}, how);
    EXPECT_EQ(r.status, p.status) << r.output;
    if (*p.message) {
        EXPECT_NE(r.output.find(p.message), std::string::npos) << r.output;
    }
    p.check(dir);
    EXPECT_EQ(partials(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderOutput, ::testing::ValuesIn(kProtects),
                         [](const ::testing::TestParamInfo<Protect>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ damaged modules

struct Damage {
    const char* name;
    std::function<void(const std::string& module)> spoil;
    const char* message;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Halfway into the module's last loadable segment: what the loader maps is
// cut, whatever follows it (symbols, debug sections) in this build.
uintmax_t lastSegmentMiddle(const std::string& module)
{
    std::ifstream f(module, std::ios::binary);
    ElfW(Ehdr) eh{};
    f.read(reinterpret_cast<char*>(&eh), sizeof eh);
    uintmax_t middle = 0;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
        f.read(reinterpret_cast<char*>(&ph), sizeof ph);
        if (ph.p_type == PT_LOAD && ph.p_filesz > 0)
            middle = std::max<uintmax_t>(middle, ph.p_offset + ph.p_filesz / 2);
    }
    return middle;
}

// A copy of the built bundle whose module is then spoilt.
std::string spoiltBundle(const std::string& dir, const Damage& d)
{
    const std::string bundle = dir + "/ostrilo.vst3";
    fs::create_directories(bundle);
    fs::copy(OSTRILO_BUNDLE_PATH, bundle, fs::copy_options::recursive);
    d.spoil(vhost::bundleModule(bundle));
    return bundle;
}

const Damage kDamages[] = {
    {"cut_to_4_kib", [](const std::string& m) { fs::resize_file(m, 4096); }, "damaged module "},
    {"cut_inside_the_last_segment", [](const std::string& m) { fs::resize_file(m, lastSegmentMiddle(m)); },
     "damaged module "},
    {"cut_in_the_elf_header", [](const std::string& m) { fs::resize_file(m, 40); }, "damaged module "},
    {"another_machine",
     [](const std::string& m) {
         std::fstream f(m, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(18);
         const char machine[2] = {static_cast<char>(vhost::ownElfMachine() == 183 ? 62 : 183), 0};
         f.write(machine, 2);
     },
     "it is built for "},
};

class RenderDamagedModule : public ::testing::TestWithParam<Damage> {};

TEST_P(RenderDamagedModule, IsReportedAndPassedOver)
{
    const Damage& d = GetParam();
    const std::string dir = freshDir(std::string("damaged_") + d.name), in = dir + "/in.wav";
    writeInput(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string bundle = spoiltBundle(dir, d), module = vhost::bundleModule(bundle);
    Outcome r = render(dir, {"--plugin", bundle, in, dir + "/out.wav"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(d.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(module), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));

    // The same bundle in ~/.vst3: the search notes it and goes on.
    const std::string home = dir + "/home";
    fs::create_directories(home + "/.vst3");
    fs::rename(bundle, home + "/.vst3/ostrilo.vst3");
    Child how;
    how.env = {"HOME=" + home};
    r = render(dir, {in, dir + "/out.wav"}, how);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("note: passing over " + home + "/.vst3/ostrilo.vst3: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(d.message), std::string::npos) << r.output;
    EXPECT_EQ(framesOf(dir + "/out.wav"), 96000);
}

INSTANTIATE_TEST_SUITE_P(Modules, RenderDamagedModule, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ automation files

struct Automation {
    const char* name;
    std::string text;
    int status;
    const char* message; // expected in the output, after the file's name
};

void PrintTo(const Automation& a, std::ostream* os) { *os << a.name; }

const Automation kAutomations[] = {
    {"byte_order_mark", "\xEF\xBB\xBF" "0 Gain 2\n0.5 Bias 0.1\n", 0, "2 automation points"},
    {"nul_in_a_line", std::string("0 Gain 2\n0.5 Ga\0in 3\n", 21), 1, ":2: the line holds a NUL byte"},
    {"ten_megabyte_number", "0 Gain " + std::string(10'000'000, '7') + "\n", 1,
     ":1: the value must be a number, not '7777777777777777777777777777777777777777777777777777777777777777777777777777"
     "7777...' (10000000 bytes)"},
    {"ten_megabyte_word", "0 Gain 2 " + std::string(10'000'000, 'x') + "\n", 1, "' (10000000 bytes) after the value 2"},
    {"hexadecimal_time", "0x1p-1 Gain 2\n", 1,
     ":1: the time must be a number of seconds from 0 on, not '0x1p-1' (hexadecimal numbers are not accepted)"},
    {"hexadecimal_value", "0 Gain 0x2\n", 1, ":1: the value must be a number, not '0x2' (hexadecimal numbers are not accepted)"},
    {"nan_value", "0 Bias nan\n", 1, ":1: the value must be a number, not 'nan'"},
    {"exponent_time", "5e-1 Gain 2\n", 0, "1 automation point"},
};

class RenderAutomationFile : public ::testing::TestWithParam<Automation> {};

TEST_P(RenderAutomationFile, IsReadAsPlainDecimalText)
{
    const Automation& a = GetParam();
    const std::string dir = freshDir(std::string("automation_") + a.name), in = dir + "/in.wav";
    const std::string file = dir + "/changes.txt";
    writeInput(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeText(file, a.text);
    Outcome r = render(dir, {"--plugin", OSTRILO_BUNDLE_PATH, "--automation", file, in, dir + "/out.wav"});
    EXPECT_EQ(r.status, a.status) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(a.message), std::string::npos) << r.output.substr(0, 2000);
    EXPECT_LT(r.output.size(), 1000u) << "a bad token is quoted whole";
}

INSTANTIATE_TEST_SUITE_P(Files, RenderAutomationFile, ::testing::ValuesIn(kAutomations),
                         [](const ::testing::TestParamInfo<Automation>& i) { return std::string(i.param.name); });

} // namespace
