// The audio thread processing without pause while the main thread loads
// states and reads the values back: every pair it reads is one it loaded
// (never half of one), and the last load holds once the audio thread has run.
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/clap/clap_rig.h"

using namespace claprig;

namespace {

class Threads : public EachPlugin {};

TEST_P(Threads, StateAndValuesAcrossThreads)
{
    Instance in(kind());
    ASSERT_TRUE(in);
    ASSERT_TRUE(in.activate(48000.0, 64));
    std::atomic<bool> stop{false};
    std::atomic<bool> dirty{false};
    std::thread audio([&] {
        Audio x = spread(randomAudio(64, 61), kind().channels), y = x;
        while (!stop.load()) {
            in.block(x, y, 0, 64);
            if (!clean(y))
                dirty = true;
        }
    });
    // Gain 1 + k/8 with Bias Gain/4 - 1: exact in floats, so a pair read
    // back either fits the rule or was torn.
    bool torn = false, refused = false;
    float gain = 1.0f;
    for (int k = 0; k < 4000; ++k) {
        gain = 1.0f + static_cast<float>(k % 64) / 8.0f;
        Stream s;
        s.bytes = stateBytes(stateTag, 1, gain, gain / 4.0f - 1.0f);
        refused |= !in.state->load(in.p, &s.in);
        std::vector<uint8_t> b = saved(in);
        if (b.size() != 16) {
            torn = true;
            continue;
        }
        float g, c;
        std::memcpy(&g, b.data() + 8, 4);
        std::memcpy(&c, b.data() + 12, 4);
        torn |= c != g / 4.0f - 1.0f;
        double vg = in.value(gainId), vb = in.value(biasId);
        torn |= vg < 1.0 || vg > 9.0 || vb < -0.75 || vb > 1.25;
    }
    stop = true;
    audio.join();
    Audio x = spread(randomAudio(64, 67), kind().channels), y = x;
    in.block(x, y, 0, 64);
    EXPECT_FALSE(refused) << "every load taken";
    EXPECT_FALSE(torn) << "every pair read back is one that was loaded";
    EXPECT_FALSE(dirty) << "finite output throughout";
    EXPECT_TRUE(in.value(gainId) == gain && in.value(biasId) == gain / 4.0f - 1.0f) << "the last load holds";
}

CLAP_EACH_PLUGIN(Threads);

} // namespace
