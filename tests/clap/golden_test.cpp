// The golden sessions through each plug-in, on every channel, and the
// thread's flush-to-zero mode as the host left it.
#include <cstdio>

#include "tests/clap/clap_rig.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"

using namespace claprig;

namespace {

// Runs recorded sessions through each plug-in kind and compares the output with stored hashes and
// sample words. A session's input is generated, checked against its own hash, copied to every
// channel and sent through a fresh Instance. A second test feeds audio near the subnormal range
// and checks the processor's flush mode after the block.
class Golden : public EachPlugin {};

// Settled sessions: their values flushed before activation; the others: each
// change as an event at its sample, blocks of 333.
TEST_P(Golden, SessionsOnEveryChannel)
{
    for (const golden::Session& s : golden::sessions) {
        SCOPED_TRACE(s.name);
        const std::vector<float> input = golden::input(s);
        // Stops here if the generator itself differs, so that is not mistaken for a plug-in's
        // wrong output.
        ASSERT_EQ(golden::fnv1a(input), s.inputHash) << "the sessions' input";
        std::vector<Change> changes;
        for (size_t i = 0; i < s.changeCount; ++i)
            changes.push_back({s.changes[i].at, s.changes[i].index == 0 ? gainId : biasId, s.changes[i].value});
        Instance in(kind());
        ASSERT_TRUE(in);
        if (s.settled) {
            Events e;
            for (const Change& c : changes)
                e.add(0, c.id, c.value);
            in.flush(e);
            // The values are already in place from the flush, so they must not be sent again as
            // events.
            changes.clear();
        }
        ASSERT_TRUE(in.activate(s.rate, 333));
        Audio y = throughPlugin(in, copies(input, kind().channels), changes, {333});
        for (size_t c = 0; c < y.size(); ++c) {
            // Sixteen hex digits for 64 bits and the closing null.
            char hex[17];
            std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(golden::fnv1a(y[c])));
            EXPECT_EQ(golden::fnv1a(y[c]), s.outputHash) << "channel " << c << " output hash " << hex;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(golden::word(y[c][i]), s.first[i]) << "channel " << c << ", sample " << i;
            EXPECT_EQ(golden::word(y[c].back()), s.last) << "channel " << c << ", the last sample";
        }
    }
}

TEST_P(Golden, FlushToZeroModeRestored)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    ASSERT_TRUE(in.activate(48000.0));
    Audio x = spread(randomAudio(256, 47, 1e-36f), kind().channels), y = x;
    for (bool flush : {false, true}) {
        testsupport::DenormalMode mode(flush);
        in.block(x, y, 0, 256);
        // Has to run while mode is still in scope, right after the block.
        EXPECT_TRUE(testsupport::DenormalMode::is(flush)) << (flush ? "flush bits left set" : "flush bits left clear");
        EXPECT_TRUE(clean(y)) << "no subnormal output";
    }
}

CLAP_EACH_PLUGIN(Golden);

} // namespace
