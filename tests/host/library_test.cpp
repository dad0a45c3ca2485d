// The host layer's loader, which the test hosts of every format open their
// modules with: entry points found or named as missing, and a failed open
// that says why and leaves nothing open.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/library.h"
#include "tests/support/host.h"

namespace fs = std::filesystem;

namespace {

TEST(Library, FindsTheModulesEntryPointsAndNoOthers)
{
    vhost::Library lib(testhost::modulePath());
    ASSERT_TRUE(lib.isOpen()) << lib.error();
    EXPECT_EQ(lib.path(), testhost::modulePath());
    EXPECT_EQ(lib.error(), "");
    struct Row {
        const char* name;
        bool exported;
    };
    const Row rows[] = {
        {"GetPluginFactory", true}, {"ModuleEntry", true},     {"ModuleExit", true}, {"clap_entry", false},
        {"lv2_descriptor", false},  {"engine_process", false}, {"", false},          {nullptr, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name ? r.name : "(null)");
        EXPECT_EQ(lib.symbol(r.name) != nullptr, r.exported);
        EXPECT_EQ(lib.object<const void>(r.name) != nullptr, r.exported);
    }
    EXPECT_EQ(lib.missing("clap_entry"), std::string(testhost::modulePath()) + " exports no clap_entry");
    lib.close();
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.symbol("GetPluginFactory"), nullptr);
}

TEST(Library, AFailedOpenSaysWhyAndLeavesNothingOpen)
{
    std::string dir = (fs::temp_directory_path() / "ostrilo-library-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string text = dir + "/not-a-library.so", missing = dir + "/no-such-file.so";
    std::ofstream(text) << "not an ELF object\n";
    struct Row {
        const char* name;
        std::string path;
        std::string saying; // a part of the reason
    };
    const Row rows[] = {
        {"no such file", missing, missing},
        {"not a shared object", text, text},
        {"empty path (the program itself to dlopen)", "", "no library path given"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Opened over a library that was open: that one is closed first.
        vhost::Library lib(testhost::modulePath());
        ASSERT_TRUE(lib.isOpen()) << lib.error();
        EXPECT_FALSE(lib.open(r.path));
        EXPECT_FALSE(lib.isOpen());
        EXPECT_NE(lib.error().find(r.saying), std::string::npos) << lib.error();
        EXPECT_EQ(lib.path(), r.path);
        EXPECT_EQ(lib.symbol("GetPluginFactory"), nullptr);
    }
    vhost::Library none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.error(), "no library path given");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
