// A small self-contained test runner for the Windows test host (GoogleTest is
// not at hand for mingw-w64). Each case prints one line, "ok", "FAIL" or
// "skip" and its name, failures add their details below it; the run closes
// with "N passed, N failed" (", N skipped" when any were skipped) and exits
// non-zero if any case failed or none ran. A crash inside a case is reported
// as that case's failure, closing line included.
#pragma once

#include <windows.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace minitest {

struct Case {
    const char* name;
    void (*fn)();
};

inline std::vector<Case>& registry()
{
    static std::vector<Case> cases;
    return cases;
}

struct Current {
    std::vector<std::string> failures;
    std::vector<std::string> context; // innermost last
    std::string skipReason;
    bool skipped = false;
};
inline Current& current()
{
    static Current c;
    return c;
}

inline std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

inline void fail(const char* file, int line, const std::string& what)
{
    std::string msg = format("%s:%d: %s", file, line, what.c_str());
    for (const std::string& c : current().context)
        msg += " [" + c + "]";
    current().failures.push_back(msg);
}

// Names the table row or loop step that the following checks belong to.
struct Scope {
    explicit Scope(const std::string& what) { current().context.push_back(what); }
    ~Scope() { current().context.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

struct Registrar {
    Registrar(const char* name, void (*fn)()) { registry().push_back({name, fn}); }
};

inline std::string show(int64_t v) { return format("%" PRId64 " (0x%" PRIX64 ")", v, static_cast<uint64_t>(v)); }
inline std::string show(uint64_t v) { return format("%" PRIu64 " (0x%" PRIX64 ")", v, v); }
inline std::string show(int32_t v) { return format("%" PRId32 " (0x%08" PRIX32 ")", v, static_cast<uint32_t>(v)); }
inline std::string show(uint32_t v) { return format("%" PRIu32 " (0x%08" PRIX32 ")", v, v); }
inline std::string show(const std::string& s) { return "\"" + s + "\""; }
inline std::string show(const char* s) { return s ? show(std::string(s)) : std::string("(null)"); }
inline std::string show(const void* p) { return format("%p", p); }
inline std::string show(bool b) { return b ? "true" : "false"; }

struct Tally {
    int passed = 0, failed = 0, skipped = 0;
    const char* running = nullptr;
};
inline Tally& tally()
{
    static Tally t;
    return t;
}

// A crash inside a case still ends the run with its closing line.
inline LONG WINAPI onCrash(EXCEPTION_POINTERS* e)
{
    Tally& t = tally();
    std::printf("FAIL %s\n     unhandled exception 0x%08lX\n", t.running ? t.running : "(between cases)",
                e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 0ul);
    std::printf("%d passed, %d failed\n", t.passed, t.failed + 1);
    std::fflush(stdout);
    ExitProcess(3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Runs every registered case, or those whose names contain argv's filter.
inline int runAll(const char* filter)
{
    SetUnhandledExceptionFilter(onCrash);
    int& passed = tally().passed;
    int& failed = tally().failed;
    int& skipped = tally().skipped;
    for (const Case& c : registry()) {
        if (filter && !std::strstr(c.name, filter))
            continue;
        current() = Current{};
        tally().running = c.name;
        c.fn();
        tally().running = nullptr;
        Current& r = current();
        if (!r.failures.empty()) {
            ++failed;
            std::printf("FAIL %s\n", c.name);
            for (const std::string& f : r.failures)
                std::printf("     %s\n", f.c_str());
        } else if (r.skipped) {
            ++skipped;
            std::printf("skip %s: %s\n", c.name, r.skipReason.c_str());
        } else {
            ++passed;
            std::printf("ok   %s\n", c.name);
        }
        std::fflush(stdout);
    }
    if (skipped)
        std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    else
        std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 && passed > 0 ? 0 : 1;
}

} // namespace minitest

#define MT_CONCAT2(a, b) a##b
#define MT_CONCAT(a, b) MT_CONCAT2(a, b)

#define TEST_CASE(name)                                                          \
    static void MT_CONCAT(mt_case_, name)();                                     \
    static ::minitest::Registrar MT_CONCAT(mt_reg_, name)(#name, &MT_CONCAT(mt_case_, name)); \
    static void MT_CONCAT(mt_case_, name)()

#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond))                                                 \
            ::minitest::fail(__FILE__, __LINE__, "check failed: " #cond); \
    } while (0)

// Stops the case when the check fails (later steps depend on it).
#define REQUIRE(cond)                                                  \
    do {                                                               \
        if (!(cond)) {                                                 \
            ::minitest::fail(__FILE__, __LINE__, "required: " #cond);  \
            return;                                                    \
        }                                                              \
    } while (0)

#define CHECK_EQ(actual, expected)                                                          \
    do {                                                                                    \
        const auto& mt_a = (actual);                                                        \
        const auto& mt_e = (expected);                                                      \
        if (!(mt_a == mt_e))                                                                \
            ::minitest::fail(__FILE__, __LINE__,                                            \
                             std::string(#actual " is ") + ::minitest::show(mt_a) +        \
                                 ", expected " + ::minitest::show(mt_e));                   \
    } while (0)

#define SKIP(reason)                                   \
    do {                                               \
        ::minitest::current().skipped = true;          \
        ::minitest::current().skipReason = (reason);   \
        return;                                        \
    } while (0)
