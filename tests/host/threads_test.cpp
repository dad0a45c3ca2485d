// The audio thread and the main thread meeting at the component's hand-over
// lock. First two fixed interleavings, made by acting from inside a
// parameter queue while a process call holds the lock; then a stress run of
// process calls against thousands of state calls, whose values all tell
// where they came from. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

constexpr int32 n = 64;

// Runs `fn` on its own thread, to be waited for with a time limit.
class Background {
public:
    explicit Background(std::function<void()> fn) : future_(std::async(std::launch::async, std::move(fn))) {}
    bool finishesWithin(std::chrono::milliseconds t) { return future_.wait_for(t) == std::future_status::ready; }
    void join() { future_.get(); }

private:
    std::future<void> future_;
};

// The first process call takes the lock and, from inside its first queue,
// lets other threads act while it holds it. `whileHeld` runs there once. A
// getState just before leaves the hand-over to settle, so that the call takes
// the lock before it reads its queues (with nothing to settle and no change
// it would not take it at all).
void processHoldingTheLock(Component& plugin, const std::vector<float>& in, std::vector<float>& out,
                           const std::function<void()>& whileHeld)
{
    (void)plugin.stateBytes();
    ParamQueue hook(0x0BADF00Du, {{0, 0.5}}); // an ID that is no parameter
    bool done = false;
    hook.onGetPoint = [&] {
        if (!done) {
            done = true;
            whileHeld();
        }
    };
    ParamChanges changes{&hook};
    plugin.process(in.data(), out.data(), n, &changes);
}

// A second process call, made while the first holds the lock: it must not
// wait, it takes its Gain change into its own copy only, and the engine runs
// its block with the old Gain.
struct SecondCall {
    std::vector<float> in = testSignal(n, 51);
    std::vector<float> out = std::vector<float>(n);
    ParamQueue gain{gainId, {{0, 0.9}}};
    ParamChanges changes{&gain};
    void run(Component& plugin) { plugin.process(in.data(), out.data(), n, &changes); }
};

// While a first process call (inA -> outA) holds the lock, `stateCall` starts
// on one thread and the second call b on another: b must end without
// waiting, the state call only once the lock is free. Both are joined on
// return. True when b ended in time.
bool stateCallWhileTheLockIsHeld(Component& plugin, const std::vector<float>& inA, std::vector<float>& outA,
                                 SecondCall& b, const char* what, const std::function<void()>& stateCall)
{
    bool bInTime = false, stateCallWaited = false;
    std::unique_ptr<Background> state, second;
    processHoldingTheLock(plugin, inA, outA, [&] {
        state = std::make_unique<Background>(stateCall);
        second = std::make_unique<Background>([&] { b.run(plugin); });
        bInTime = second->finishesWithin(std::chrono::seconds(10));
        stateCallWaited = !state->finishesWithin(std::chrono::milliseconds(20));
    });
    // Joined only now: a call that waits for the lock finishes once it is free.
    second->join();
    state->join();
    EXPECT_TRUE(bInTime) << "a process call waited for the lock";
    EXPECT_TRUE(stateCallWaited) << what << " did not wait for the lock";
    return bInTime;
}

TEST(ThreadsLockHeld, ProcessDoesNotWaitAndGetStateReportsItsChangeOnlyAfterTheNextCall)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    // A state loaded and taken first: the hand-over is back in step.
    ASSERT_EQ(plugin.setState(3.0f, 0.5f), kResultOk);
    std::vector<float> in0 = testSignal(n, 50), out0 = plugin.run(in0);
    std::vector<float> inA = testSignal(n, 52), outA(n), inC = testSignal(n, 53);
    SecondCall b;
    std::vector<uint8_t> readMeanwhile;
    ASSERT_TRUE(stateCallWhileTheLockIsHeld(plugin, inA, outA, b, "getState",
                                            [&] { readMeanwhile = plugin.stateBytes(); }));
    // The state call saw the values from before the change.
    ASSERT_EQ(readMeanwhile.size(), 8u);
    StatePair before;
    std::memcpy(&before, readMeanwhile.data(), 8);
    EXPECT_EQ(bitsOf(before.gain), bitsOf(3.0f));
    EXPECT_EQ(bitsOf(before.bias), bitsOf(0.5f));

    // The next call hands the change on to the state copy and the engine
    // (the state loaded earlier does not come back).
    std::vector<float> outC = plugin.run(inC);
    StatePair after = plugin.state();
    EXPECT_EQ(bitsOf(after.gain), bitsOf(gainPlain(0.9)));
    EXPECT_EQ(bitsOf(after.bias), bitsOf(0.5f));

    ReferenceEngine ref;
    ref.set(3.0f, 0.5f);
    EXPECT_TRUE(sameBits(out0, ref.run(in0)));
    EXPECT_TRUE(sameBits(b.out, ref.run(b.in))) << "the engine saw the change without the lock";
    EXPECT_TRUE(sameBits(outA, ref.run(inA)));
    ref.setGain(gainPlain(0.9));
    EXPECT_TRUE(sameBits(outC, ref.run(inC)));
}

TEST(ThreadsLockHeld, SetStateWaitsAndItsValuesWinOverChangesTakenMeanwhile)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    std::vector<float> inA = testSignal(n, 54), outA(n), inC = testSignal(n, 55);
    SecondCall b;
    tresult setResult = kInternalError;
    ASSERT_TRUE(stateCallWhileTheLockIsHeld(plugin, inA, outA, b, "setState",
                                            [&] { setResult = plugin.setState(6.0f, -1.0f); }));
    EXPECT_EQ(setResult, kResultOk);
    StatePair loaded = plugin.state();
    EXPECT_EQ(bitsOf(loaded.gain), bitsOf(6.0f));
    EXPECT_EQ(bitsOf(loaded.bias), bitsOf(-1.0f));

    std::vector<float> outC = plugin.run(inC);
    StatePair after = plugin.state();
    EXPECT_EQ(bitsOf(after.gain), bitsOf(6.0f));
    EXPECT_EQ(bitsOf(after.bias), bitsOf(-1.0f));

    ReferenceEngine ref;
    EXPECT_TRUE(sameBits(b.out, ref.run(b.in)));
    EXPECT_TRUE(sameBits(outA, ref.run(inA)));
    ref.set(6.0f, -1.0f);
    EXPECT_TRUE(sameBits(outC, ref.run(inC)));
}

// A call with nothing to settle leaves the lock alone until it has a change
// to pass on. This call's first queue is of no parameter and its second
// carries a Gain change; from inside the first, `between` runs once on
// another thread and ends at once, as the lock is free. True when it did.
bool processWithAStateCallBeforeTheChange(Component& plugin, const std::vector<float>& in,
                                          std::vector<float>& out, const std::function<void()>& between)
{
    ParamQueue hook(0x0BADF00Du, {{0, 0.5}});
    bool done = false, inTime = false; // the hook runs in the scan before the block only
    hook.onGetPoint = [&] {
        if (done)
            return;
        done = true;
        Background other(between);
        inTime = other.finishesWithin(std::chrono::seconds(10));
        other.join();
    };
    ParamQueue gain(gainId, {{0, 0.9}});
    ParamChanges changes{&hook, &gain};
    plugin.process(in.data(), out.data(), n, &changes);
    return inTime;
}

// A setState there: the call counts as having met it holding the lock. The
// change stays with the audio thread (the engine runs the block with the old
// Gain) and the loaded values win at the next call, as when a process call
// meets a setState in progress.
TEST(ThreadsLockFree, AStateCallBetweenTheLookAndTheFirstChangeWinsAsIfItHeldTheLock)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    std::vector<float> inA = testSignal(n, 57), outA(n), inC = testSignal(n, 58);
    tresult setResult = kInternalError;
    ASSERT_TRUE(processWithAStateCallBeforeTheChange(plugin, inA, outA,
                                                     [&] { setResult = plugin.setState(6.0f, -1.0f); }))
        << "setState waited: the call held the lock with nothing to do under it";
    EXPECT_EQ(setResult, kResultOk);

    std::vector<float> outC = plugin.run(inC);
    StatePair after = plugin.state();
    EXPECT_EQ(bitsOf(after.gain), bitsOf(6.0f));
    EXPECT_EQ(bitsOf(after.bias), bitsOf(-1.0f));

    ReferenceEngine ref;
    EXPECT_TRUE(sameBits(outA, ref.run(inA))) << "the engine saw the change without the lock";
    ref.set(6.0f, -1.0f);
    EXPECT_TRUE(sameBits(outC, ref.run(inC)));
}

// A getState there reads the values from before the change, and the next
// call hands the change on.
TEST(ThreadsLockFree, AGetStateBetweenTheLookAndTheFirstChangeSeesTheOldValues)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    std::vector<float> inA = testSignal(n, 59), outA(n), inC = testSignal(n, 60);
    std::vector<uint8_t> readMeanwhile;
    ASSERT_TRUE(processWithAStateCallBeforeTheChange(plugin, inA, outA,
                                                     [&] { readMeanwhile = plugin.stateBytes(); }));
    ASSERT_EQ(readMeanwhile.size(), 8u);
    StatePair before;
    std::memcpy(&before, readMeanwhile.data(), 8);
    EXPECT_EQ(bitsOf(before.gain), bitsOf(1.0f));

    std::vector<float> outC = plugin.run(inC);
    EXPECT_EQ(bitsOf(plugin.state().gain), bitsOf(gainPlain(0.9)));
    ReferenceEngine ref;
    EXPECT_TRUE(sameBits(outA, ref.run(inA)));
    ref.setGain(gainPlain(0.9));
    EXPECT_TRUE(sameBits(outC, ref.run(inC)));
}

// ---- Stress: every value pair names its origin.
//
// Process call j sets both parameters at offset 0 from counter 2j and at
// offset 7 from counter 2j + 1 (every third call carries no changes). Audio
// pairs have a positive Bias; setState i sends Gain 1 + (i mod 8192)/1024
// with Bias -(i + 1)/2^20, both exact in float and inside the ranges.

// As many steps as keep neighbouring values apart in float at the top of
// each range; the audio thread stops changing values before it runs out.
constexpr double audioSteps = 1 << 23;
constexpr int64_t audioCallLimit = (1 << 22) - 1;

double gainNorm(int64_t k) { return (static_cast<double>(k) + 0.5) / audioSteps; }
double biasNorm(int64_t k) { return 0.5 + (static_cast<double>(k) + 0.5) / (2 * audioSteps); }
StatePair setPair(int i)
{
    return {1.0f + static_cast<float>(i % 8192) / 1024.0f, -static_cast<float>(i + 1) / 1048576.0f};
}

enum class Origin { initial, audio, set, none };
struct Decoded {
    Origin origin;
    int64_t index;
};

Decoded decode(StatePair p)
{
    if (bitsOf(p.gain) == bitsOf(1.0f) && bitsOf(p.bias) == bitsOf(0.0f))
        return {Origin::initial, 0};
    if (p.bias > 0.0f) {
        double guess = ((static_cast<double>(p.bias) + 2.5) / 5.0 - 0.5) * 2 * audioSteps - 0.5;
        for (int64_t k = static_cast<int64_t>(std::floor(guess)) - 1; k <= static_cast<int64_t>(guess) + 2; ++k)
            if (k >= 0 && bitsOf(gainPlain(gainNorm(k))) == bitsOf(p.gain) &&
                bitsOf(biasPlain(biasNorm(k))) == bitsOf(p.bias))
                return {Origin::audio, k};
        return {Origin::none, 0};
    }
    if (p.bias < 0.0f) {
        int i = static_cast<int>(std::lround(-static_cast<double>(p.bias) * 1048576.0)) - 1;
        StatePair s = setPair(i);
        if (i >= 0 && bitsOf(s.gain) == bitsOf(p.gain) && bitsOf(s.bias) == bitsOf(p.bias))
            return {Origin::set, i};
    }
    return {Origin::none, 0};
}

TEST(ThreadsStress, StateCallsAgainstTheAudioThreadSeeOnlyWholeRealPairs)
{
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    constexpr int cycles = 300;

    std::atomic<int64_t> started{-1}; // the last process call begun
    std::atomic<bool> quiet{false};   // process calls without changes
    std::atomic<bool> stop{false};
    std::atomic<bool> exhausted{false}; // no more distinct values to send
    std::atomic<bool> audioFinite{true};
    std::thread audio([&] {
        ParamQueue gain(gainId, {{0, 0.0}, {7, 0.0}});
        ParamQueue bias(biasId, {{0, 0.0}, {7, 0.0}});
        // Queues of no parameter around the real ones keep the lock held
        // longer, so that the state calls meet it taken.
        std::vector<ParamQueue> others(30, ParamQueue(0x0BADF00Du, {{0, 0.5}, {7, 0.5}}));
        ParamChanges changes;
        for (ParamQueue& q : others)
            changes.queues.push_back(&q);
        changes.queues.insert(changes.queues.begin() + 10, &gain);
        changes.queues.insert(changes.queues.begin() + 20, &bias);
        std::vector<float> in = testSignal(16, 56), out(16);
        for (int64_t j = 0; !stop.load(); ++j) {
            if (j >= audioCallLimit)
                exhausted.store(true);
            bool withChanges = j % 3 != 2 && !quiet.load() && j < audioCallLimit;
            gain.points[0].value = gainNorm(2 * j);
            gain.points[1].value = gainNorm(2 * j + 1);
            bias.points[0].value = biasNorm(2 * j);
            bias.points[1].value = biasNorm(2 * j + 1);
            started.store(j);
            plugin.process(in.data(), out.data(), 16, withChanges ? &changes : nullptr);
            for (float v : out)
                if (!std::isfinite(v))
                    audioFinite.store(false);
            if (j % 4 == 3)
                sched_yield(); // as an audio thread waits for its device now and then
        }
    });

    // Until process call from + count has begun, i.e. call from + count - 1
    // has returned.
    auto waitForCalls = [&](int64_t from, int64_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < from + count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            sched_yield();
        }
        return true;
    };

    int64_t lastAudioCall = -1; // calls seen through getState never go back
    int seen[4] = {0, 0, 0, 0};
    // Every pair read must be a whole pair of one origin: the last setState,
    // or a process call that was running when that setState began or began
    // since, and not one older than a call seen before.
    auto check = [&](StatePair p, int lastSet, int64_t startedAtSet, const char* what) {
        Decoded d = decode(p);
        int64_t startedNow = started.load();
        seen[static_cast<int>(d.origin)]++;
        switch (d.origin) {
        case Origin::none:
            ADD_FAILURE() << what << ": torn or invented pair " << p.gain << ", " << p.bias;
            return Decoded{Origin::none, 0};
        case Origin::initial:
            if (lastSet >= 0) {
                ADD_FAILURE() << what << ": initial values after setState " << lastSet;
                return Decoded{Origin::none, 0};
            }
            return d;
        case Origin::set:
            if (d.index != lastSet) {
                ADD_FAILURE() << what << ": set " << d.index << " seen, last set " << lastSet;
                return Decoded{Origin::none, 0};
            }
            return d;
        case Origin::audio: {
            int64_t call = d.index / 2;
            if (call < startedAtSet || call > startedNow || call < lastAudioCall) {
                ADD_FAILURE() << what << ": values of process call " << call << ", expected " << startedAtSet
                              << ".." << startedNow << " and not before " << lastAudioCall;
                return Decoded{Origin::none, 0};
            }
            lastAudioCall = call;
            return d;
        }
        }
        return Decoded{Origin::none, 0};
    };

    ASSERT_TRUE(waitForCalls(0, 1));
    int lastSet = -1;
    int nextSet = 0;
    int64_t startedAtSet = -1;
    bool ok = true;
    auto set = [&] {
        startedAtSet = started.load();
        StatePair v = setPair(nextSet);
        lastSet = nextSet++;
        return plugin.setState(v.gain, v.bias) == kResultOk;
    };
    for (int cycle = 0; cycle < cycles && ok && !exhausted.load(); ++cycle) {
        // State calls racing the audio thread, without yielding, until it has
        // made a few calls meanwhile (or, sharing one processor, until enough
        // rounds have passed; then let it run).
        int64_t burstStart = started.load();
        for (int r = 0; ok && r < 100 && started.load() < burstStart + 4; ++r) {
            if (r % 2 == 0)
                ok = set() && check(plugin.state(), lastSet, startedAtSet, "right after setState").origin != Origin::none;
            else
                ok = check(plugin.state(), lastSet, startedAtSet, "getState").origin != Origin::none;
        }
        ok = ok && waitForCalls(burstStart, 4);

        // Whole calls after setState, at least one with changes: their values.
        ok = ok && set();
        int64_t after = started.load();
        ok = ok && waitForCalls(after, 3);
        Decoded d = check(plugin.state(), lastSet, startedAtSet, "after later changes");
        if (ok && !exhausted.load() && (d.origin != Origin::audio || d.index / 2 <= after)) {
            ADD_FAILURE() << "the changes of calls after setState did not arrive";
            ok = false;
        }

        // Only calls without changes after setState: the loaded values stay.
        quiet.store(true);
        ok = ok && waitForCalls(started.load(), 2);
        ok = ok && set();
        ok = ok && waitForCalls(started.load(), 2);
        d = check(plugin.state(), lastSet, startedAtSet, "after quiet calls");
        if (ok && d.origin != Origin::set) {
            ADD_FAILURE() << "loaded values lost";
            ok = false;
        }
        quiet.store(false);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(audioFinite.load());
    RecordProperty("audio_calls", static_cast<int>(started.load() + 1));
    RecordProperty("exhausted", exhausted.load() ? 1 : 0);
    RecordProperty("seen_audio", seen[static_cast<int>(Origin::audio)]);
    RecordProperty("seen_set", seen[static_cast<int>(Origin::set)]);

    // Quiet again: a loaded state reaches the next call and stays.
    ASSERT_EQ(plugin.setState(2.0f, -0.25f), kResultOk);
    std::vector<float> in = testSignal(16, 57);
    plugin.run(in);
    StatePair last = plugin.state();
    EXPECT_EQ(bitsOf(last.gain), bitsOf(2.0f));
    EXPECT_EQ(bitsOf(last.bias), bitsOf(-0.25f));
}

} // namespace
