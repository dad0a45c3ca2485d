// Heap use of the loaded module: none in process calls, state calls give back
// what they take, and a stream that is going to be refused for its length
// gets no memory at all. The test executable defines the allocation functions
// itself, forwarding to the C library's own, so the module's calls land here
// and are counted on the calling thread while a window is open.
//
// Sanitizers bring their own allocators; with one, nothing is interposed and
// these tests are skipped.
#include <gtest/gtest.h>

#include <errno.h>
#include <stddef.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "tests/support/component_rig.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTRILO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OSTRILO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef OSTRILO_COUNT_ALLOCATIONS
#define OSTRILO_COUNT_ALLOCATIONS 1
#endif

namespace {

struct AllocCounts {
    long allocations; // malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign
    long frees;       // free of a non-null pointer
    size_t largest;   // biggest size asked for
};

// Plain thread-local data: no constructor, nothing allocated to reach it.
thread_local bool counting;
thread_local AllocCounts counts;

inline void note(size_t n)
{
    if (counting) {
        ++counts.allocations;
        counts.largest = std::max(counts.largest, n);
    }
}

// Counts what the calling thread allocates while alive.
struct CountingWindow {
    CountingWindow()
    {
        counts = AllocCounts{0, 0, 0};
        counting = true;
    }
    ~CountingWindow() { counting = false; }
    AllocCounts stop()
    {
        counting = false;
        return counts;
    }
};

} // namespace

#if OSTRILO_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n)
{
    note(n);
    return __libc_malloc(n);
}
void free(void* p)
{
    if (p && counting)
        ++counts.frees;
    __libc_free(p);
}
void* calloc(size_t n, size_t size)
{
    note(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    note(n);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    note(n);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
    note(n);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    note(n);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

using namespace Steinberg;
using namespace testhost;

namespace {

#define SKIP_WITHOUT_COUNTING()                                                                    \
    do {                                                                                           \
        if (!OSTRILO_COUNT_ALLOCATIONS)                                                            \
            GTEST_SKIP() << "allocation functions are the sanitizer's in this build";              \
    } while (0)

TEST(AllocCounting, SeesTheModulesAllocations)
{
    SKIP_WITHOUT_COUNTING();
    // getState takes its copy buffer from the heap: the window must see it.
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    MemoryStream s;
    s.data.reserve(64);
    CountingWindow w;
    plugin.comp->getState(&s);
    AllocCounts c = w.stop();
    EXPECT_GE(c.allocations, 1);
    EXPECT_EQ(c.frees, c.allocations);
}

TEST(ProcessAllocations, NoneInAnyKindOfProcessCall)
{
    SKIP_WITHOUT_COUNTING();
    Component active;
    Component inactive(false, true, true);
    ASSERT_TRUE(active.ok() && inactive.ok());
    ParamQueue gain(gainId, {{0, 0.7}, {50, 0.2}, {100, 0.9}});
    ParamQueue bias(biasId, {{10, 0.3}});
    ParamQueue unknown(0x01020304u, {{0, 0.5}});
    ParamQueue nanQueue(gainId, {{0, std::numeric_limits<double>::quiet_NaN()}});
    ParamChanges changes{&gain, nullptr, &bias, &unknown, &nanQueue};
    std::vector<float> in = testSignal(512, 61), out(512);
    MonoBlock buses(in.data(), out.data(), 64); // its buses for the calls built below
    ASSERT_EQ(active.setState(4.0f, 0.5f), kResultOk); // a pending hand-over for the first call

    CountingWindow w;
    for (int round = 0; round < 4; ++round) {
        for (Component* c : {&active, &inactive}) {
            c->process(in.data(), out.data(), 512, &changes);
            c->process(in.data(), in.data(), 100, nullptr);
            c->process(in.data(), out.data(), 0, &changes);
            c->process(in.data(), out.data(), -5, &changes);
            Vst::ProcessData d;
            d.numSamples = 64;
            d.numOutputs = 1;
            d.outputs = &buses.outBus; // no input while active: silence
            d.inputParameterChanges = &changes;
            c->proc->process(d);
            d.numInputs = 1;
            d.inputs = &buses.inBus;
            d.numOutputs = 0; // no output
            c->proc->process(d);
        }
    }
    AllocCounts c = w.stop();
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.frees, 0);
}

TEST(StateAllocations, StateCallsGiveBackWhatTheyTake)
{
    SKIP_WITHOUT_COUNTING();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    float good[2] = {3.0f, 1.0f};
    uint8_t seven[7] = {0, 0, 0x40, 0x40, 0, 0, 0x80};
    MemoryStream setGood(good, sizeof good), setShort(seven, sizeof seven);
    MemoryStream get, getShort;
    get.data.reserve(64);
    getShort.data.reserve(64);
    getShort.writeLimit = 4;

    CountingWindow w;
    for (int i = 0; i < 100; ++i) {
        setGood.rewind();
        plugin.comp->setState(&setGood);
        setShort.rewind();
        plugin.comp->setState(&setShort);
        get.data.clear();
        get.rewind();
        plugin.comp->getState(&get);
        getShort.data.clear();
        getShort.rewind();
        plugin.comp->getState(&getShort);
    }
    AllocCounts c = w.stop();
    EXPECT_EQ(c.frees, c.allocations);
    EXPECT_LE(c.largest, 8u);
}

// Streams that claim more than a state holds are refused before any memory
// is asked for; so are those whose measuring fails.
class ClaimingStream : public MemoryStream {
public:
    int64_t claimed;
    ClaimingStream(int64_t length, size_t real) : MemoryStream(std::vector<uint8_t>(real, 0x3F)), claimed(length) {}
    tresult PLUGIN_API tell(int64* p) override
    {
        ++tellCalls;
        *p = pos == static_cast<int64_t>(data.size()) ? claimed : pos;
        return kResultOk;
    }
};

TEST(StateAllocations, RefusedLengthsGetNoMemory)
{
    SKIP_WITHOUT_COUNTING();
    Component plugin;
    ASSERT_TRUE(plugin.ok());
    const int64_t lengths[] = {9, 16, 4096, int64_t{1} << 40, std::numeric_limits<int64_t>::max(), 0, -1,
                               std::numeric_limits<int64_t>::min()};
    for (int64_t length : lengths) {
        SCOPED_TRACE(length);
        ClaimingStream s(length, 16);
        CountingWindow w;
        tresult r = plugin.comp->setState(&s);
        AllocCounts c = w.stop();
        EXPECT_EQ(r, kResultFalse);
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(s.readCalls, 0);
    }
    MemoryStream failing(std::vector<uint8_t>(8, 0));
    failing.failTell = true;
    CountingWindow w;
    EXPECT_EQ(plugin.comp->setState(&failing), kResultFalse);
    EXPECT_EQ(w.stop().allocations, 0);
    EXPECT_EQ(plugin.stateBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}));
}

} // namespace
