/*
 * Takes one component from the loaded module through a whole host session, from initialize through
 * set-up, bus activation and one 64-sample block to terminate, and checks only that the output
 * peak is plausible, not the exact samples.
 */
#include <gtest/gtest.h>

#include "tests/support/host.h"
#include "tests/support/reference.h"

using namespace Steinberg;

TEST(HostSmoke, LoadsAndProcessesThroughSdkInterfaces)
{
    auto& m = testhost::sharedModule();
    ASSERT_TRUE(m.ok());
    auto* comp = testhost::create<Vst::IComponent>(testhost::pluginCID, Vst::IComponent_iid);
    ASSERT_NE(comp, nullptr);
    ASSERT_EQ(comp->initialize(nullptr), kResultOk);
    auto* proc = testhost::query<Vst::IAudioProcessor>(comp, Vst::IAudioProcessor_iid);
    ASSERT_NE(proc, nullptr);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
    EXPECT_EQ(proc->setupProcessing(setup), kResultOk);
    EXPECT_EQ(comp->activateBus(Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    EXPECT_EQ(comp->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    EXPECT_EQ(comp->setActive(true), kResultOk);
    float in[64], out[64];
    // A square wave of period 16, so the block holds four full cycles swinging between 0.9 and
    // -0.9.
    for (int i = 0; i < 64; ++i)
        in[i] = (i % 16 < 8) ? 0.9f : -0.9f;
    testhost::MonoBlock block(in, out, 64);
    EXPECT_EQ(proc->process(block.data), kResultOk);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.5f);
    comp->setActive(false);
    comp->terminate();
    proc->release();
    // The query's reference on proc went just before, so this one must be the last.
    EXPECT_EQ(comp->release(), 0u);
}
