// Hosts take and drop references from more than one thread. Two threads
// each add and release references on one object, each through its own
// interface of it, as fast as they can: no release may ever report the
// last reference gone, the count must end exactly where it started, and the
// one final release frees the object (which ASan checks). Meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "tests/support/host.h"

using namespace Steinberg;
using namespace testhost;

namespace {

// Enough to lose updates within a few runs of a plain count in an optimised
// build, and still a second or two under ThreadSanitizer.
constexpr int kPairs = 200000;

// Pairs on `a` and on `b` (two interfaces of one object holding `held`
// references) from two threads at once. Returns the number of calls whose
// result said the object had fewer references than it must have.
int hammer(FUnknown* a, FUnknown* b, uint32 held)
{
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    auto pairs = [&](FUnknown* itf) {
        while (!go.load())
            std::this_thread::yield();
        int bad = 0;
        for (int i = 0; i < kPairs; ++i) {
            bad += itf->addRef() <= held;
            bad += itf->release() < held;
        }
        wrong += bad;
    };
    std::thread t1(pairs, a), t2(pairs, b);
    go = true;
    t1.join();
    t2.join();
    return wrong.load();
}

TEST(RefCount, TwoThreadsOnOneComponent)
{
    auto* comp = create<Vst::IComponent>(pluginCID, Vst::IComponent_iid);
    ASSERT_TRUE(comp);
    auto* proc = query<Vst::IAudioProcessor>(comp, Vst::IAudioProcessor_iid);
    ASSERT_TRUE(proc);
    EXPECT_EQ(hammer(comp, proc, 2), 0);
    // Two references, as before the threads.
    EXPECT_EQ(comp->addRef(), 3u);
    EXPECT_EQ(comp->release(), 2u);
    EXPECT_EQ(proc->release(), 1u);
    EXPECT_EQ(comp->release(), 0u);
}

TEST(RefCount, TwoThreadsOnOneController)
{
    auto* ctrl = create<Vst::IEditController>(controllerCID, Vst::IEditController_iid);
    ASSERT_TRUE(ctrl);
    auto* midi = query<Vst::IMidiMapping>(ctrl, Vst::IMidiMapping_iid);
    ASSERT_TRUE(midi);
    EXPECT_EQ(hammer(ctrl, midi, 2), 0);
    EXPECT_EQ(ctrl->addRef(), 3u);
    EXPECT_EQ(ctrl->release(), 2u);
    EXPECT_EQ(midi->release(), 1u);
    EXPECT_EQ(ctrl->release(), 0u);
}

} // namespace
