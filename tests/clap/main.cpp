// A headless CLAP host that loads ostrilo.clap as a host would, through the
// official CLAP headers, and puts each of its plug-ins through the checks a
// CLAP validator makes: the entry and factory, the descriptors, the
// extensions, audio at every rate and block size, the parameters with their
// text, events and flush, and the state. Output is compared bit for bit with
// the engine driven the same way, and with the golden sessions.
//   clap_host [GTEST-FLAGS] [MODULE]          the checks
//   clap_host --session-input DIR             writes the comparison session's
//                                             input WAV and automation file
//   clap_host --session-compare MODULE WAV [ID] renders the session through a
//                                             plug-in (the mono one unless
//                                             named) and compares every channel
//                                             with ostrilo-render's WAV
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/clap/clap_rig.h"
#include "tests/clap/session.h"

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--session-input") == 0)
        return claprig::sessionInput(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--session-compare") == 0)
        return claprig::sessionCompare(argv[2], argv[3], argc == 5 ? argv[4] : claprig::kinds[0].id);
    ::testing::InitGoogleTest(&argc, argv);
    const char* path = argc > 1 ? argv[1] : OSTRILO_CLAP_MODULE_PATH;
    if (!claprig::module().load(path)) {
        std::printf("FAIL loading %s: %s\n", path, claprig::module().error.c_str());
        return 1;
    }
    std::printf("module %s\n", path);
    const int status = RUN_ALL_TESTS();
    claprig::module().entry->deinit();
    return status;
}
