// Module entry and exit as a host sees them: the exported entry points of
// fresh copies of the module, so that each test starts with its own counter.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/host.h"

namespace fs = std::filesystem;
using namespace Steinberg;

namespace {

// A private directory under the system's temporary folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "ostrilo-module-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// A bundle with a copy of the module under test: <dir>/ostrilo.vst3/Contents/<platform>/ostrilo.so.
fs::path makeBundle(const fs::path& dir)
{
    fs::path platform = dir / "ostrilo.vst3" / "Contents" / OSTRILO_PLATFORM_FOLDER;
    fs::create_directories(platform);
    fs::create_directories(dir / "ostrilo.vst3" / "Contents" / "Resources");
    fs::path so = platform / "ostrilo.so";
    fs::copy_file(testhost::modulePath(), so, fs::copy_options::overwrite_existing);
    return so;
}

// A file at the root of the file system, removed at the end (only the test's own).
struct RootFile {
    fs::path path;
    explicit RootFile(const char* kind) : path("/ostrilo-test-" + std::to_string(getpid()) + "-" + kind + ".so") {}
    ~RootFile()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
    // The module under test copied there, outside any bundle folder.
    std::error_code copyModule() const
    {
        std::error_code ec;
        fs::copy_file(testhost::modulePath(), path, fs::copy_options::overwrite_existing, ec);
        return ec;
    }
};

TEST(Module, SharedModuleLoadsAndEnters)
{
    auto& m = testhost::sharedModule();
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_NE(m.getFactory(), nullptr);
}

// The tests drive the file they were pointed at (OSTRILO_TEST_BUNDLE), not
// some other copy the loader found first.
TEST(Module, LoadedModuleIsTheOneUnderTest)
{
    auto& m = testhost::sharedModule();
    ASSERT_TRUE(m.ok()) << m.error;
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(m.getFactory), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::error_code ec;
    EXPECT_EQ(fs::canonical(info.dli_fname, ec), fs::canonical(testhost::modulePath()));
    std::printf("module under test: %s\n", testhost::modulePath());
}

TEST(Module, TwoEntriesAndTwoExitsAllSucceed)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    testhost::Module m(makeBundle(tmp.path).c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.exit());
    EXPECT_TRUE(m.exit()); // the last exit, which releases the paths, reports success too
    // Entered again from the start.
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.exit());
}

TEST(Module, FactoryIsTheSameBeforeAndAfterEntry)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    testhost::Module m(makeBundle(tmp.path).c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    IPluginFactory* before = m.getFactory();
    ASSERT_NE(before, nullptr);
    // Usable without an entry: it is static data.
    EXPECT_EQ(before->countClasses(), 2);
    ASSERT_TRUE(m.entry(m.handle));
    EXPECT_EQ(m.getFactory(), before);
    EXPECT_EQ(m.getFactory(), m.getFactory());
    EXPECT_TRUE(m.exit());
    EXPECT_EQ(m.getFactory(), before);
}

TEST(Module, LoadsThroughASymlinkedDirectory)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    fs::create_directories(tmp.path / "real");
    makeBundle(tmp.path / "real");
    fs::create_directory_symlink(tmp.path / "real", tmp.path / "link");
    fs::path viaLink = tmp.path / "link" / "ostrilo.vst3" / "Contents" / OSTRILO_PLATFORM_FOLDER / "ostrilo.so";

    testhost::Module m(viaLink.c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.entry(m.handle));
    IPluginFactory* f = m.getFactory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->countClasses(), 2);
    PClassInfo info{};
    EXPECT_EQ(f->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "Sandvane hard clipper example");
    EXPECT_TRUE(m.exit());
}

// Located through the link's target: a link at the root (one separator) to a
// module inside a bundle enters fine, while a real file at the root does not.
TEST(Module, RootLinkResolvesToTheBundle)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    fs::path so = makeBundle(tmp.path);
    RootFile link("link");
    std::error_code ec;
    fs::create_symlink(so, link.path, ec);
    if (ec)
        GTEST_SKIP() << "cannot write to / : " << ec.message();
    testhost::Module m(link.path.c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.exit());
}

TEST(Module, ModuleOutsideABundleFolderFailsToEnter)
{
    RootFile file("copy");
    if (std::error_code ec = file.copyModule())
        GTEST_SKIP() << "cannot write to / : " << ec.message();
    testhost::Module m(file.path.c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    // "/ostrilo-test-....so" has one separator: no parent for the Resources folder.
    EXPECT_FALSE(m.entry(m.handle));
    EXPECT_FALSE(m.entry(m.handle)); // nothing was counted
    // The module stays usable for what needs no entry.
    IPluginFactory* f = m.getFactory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->countClasses(), 2);
}

// An exit without an entry takes the count below zero; the next entry only
// brings it back and succeeds without locating, the one after that locates.
// A module outside a bundle makes the difference visible: locating fails.
TEST(Module, ExitWithoutEntryMakesTheNextEntryOnlyCount)
{
    RootFile file("count");
    if (std::error_code ec = file.copyModule())
        GTEST_SKIP() << "cannot write to / : " << ec.message();
    testhost::Module m(file.path.c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.exit());
    EXPECT_TRUE(m.entry(m.handle)); // only counts, back to zero
    EXPECT_FALSE(m.entry(m.handle)); // a first entry again: locating fails
}

TEST(Module, ExitWithoutEntryInABundleStaysBalanced)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    testhost::Module m(makeBundle(tmp.path).c_str());
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.exit());
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.entry(m.handle));
    EXPECT_TRUE(m.exit());
}

} // namespace
