// Where the module finds itself on entry, and the entry/exit count. Linked into
// the test executable, the entry code describes the executable's directory.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "vst3/module.h"

#if !defined(_WIN32) && !defined(__APPLE__)

extern "C" bool ModuleEntry(void*);
extern "C" bool ModuleExit();

namespace {

std::string executableDir()
{
    char* real = realpath("/proc/self/exe", nullptr);
    std::string s = real ? real : "";
    free(real);
    return s.substr(0, s.rfind('/'));
}

std::string str(const char* s) { return s ? s : "(null)"; }

TEST(ModuleDirs, FirstEntryLocatesTheModuleAndLastExitReleases)
{
    ASSERT_EQ(getBindirCb(), nullptr) << "entered before the test";
    const std::string bindir = executableDir();
    const std::string datadir = bindir.substr(0, bindir.rfind('/')) + "/Resources";

    ASSERT_TRUE(ModuleEntry(nullptr));
    EXPECT_EQ(str(getBindirCb()), bindir);
    EXPECT_EQ(str(getDatadirCb()), datadir);
    const char* b = getBindirCb();
    const char* d = getDatadirCb();

    // A second entry only counts: the very same strings stay.
    EXPECT_TRUE(ModuleEntry(nullptr));
    EXPECT_EQ(getBindirCb(), b);
    EXPECT_EQ(getDatadirCb(), d);

    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getBindirCb(), b);
    EXPECT_EQ(getDatadirCb(), d);

    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getBindirCb(), nullptr);
    EXPECT_EQ(getDatadirCb(), nullptr);

    // A later first entry locates the module from the start.
    ASSERT_TRUE(ModuleEntry(nullptr));
    EXPECT_EQ(str(getBindirCb()), bindir);
    EXPECT_EQ(str(getDatadirCb()), datadir);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getBindirCb(), nullptr);
}

TEST(ModuleDirs, ExitWithoutEntryMakesTheNextEntryOnlyCount)
{
    ASSERT_EQ(getBindirCb(), nullptr) << "entered before the test";
    EXPECT_TRUE(ModuleExit()); // count goes below zero, nothing to release
    EXPECT_EQ(getBindirCb(), nullptr);

    EXPECT_TRUE(ModuleEntry(nullptr)); // back to zero without locating
    EXPECT_EQ(getBindirCb(), nullptr);
    EXPECT_EQ(getDatadirCb(), nullptr);

    EXPECT_TRUE(ModuleEntry(nullptr)); // a real first entry
    EXPECT_EQ(str(getBindirCb()), executableDir());
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getBindirCb(), nullptr);
}

TEST(ModuleDirs, PathsAreCanonicalWithoutTrailingSeparator)
{
    ASSERT_TRUE(ModuleEntry(nullptr));
    std::string b = str(getBindirCb());
    std::string d = str(getDatadirCb());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0], '/');
    EXPECT_NE(b.back(), '/');
    EXPECT_EQ(b.find("/./"), std::string::npos);
    EXPECT_EQ(b.find("/../"), std::string::npos);
    char* real = realpath(b.c_str(), nullptr);
    EXPECT_EQ(str(real), b);
    free(real);
    EXPECT_EQ(d.size(), b.rfind('/') + std::string("/Resources").size());
    EXPECT_TRUE(ModuleExit());
}

} // namespace

#endif
