// The realtime trap: while a window is open on the calling thread, every
// allocation, lock, wait and sleep the loaded object asks the C library for
// is counted. The test executable defines these functions itself, so the
// object's calls land here first; each forwards to the C library's own.
// A run call of any kind must count nothing.
//
// Sanitizers bring their own allocators; with one, nothing is interposed and
// the test is skipped.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/support/reference.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTRILO_TRAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OSTRILO_TRAP 0
#endif
#endif
#ifndef OSTRILO_TRAP
#define OSTRILO_TRAP 1
#endif

namespace {

// Plain thread-local data: nothing allocated to reach it.
thread_local bool trapping;
thread_local long trapped;
thread_local const char* firstTrapped;

inline void note(const char* what)
{
    if (trapping) {
        if (!trapped)
            firstTrapped = what;
        ++trapped;
    }
}

struct TrapWindow {
    TrapWindow()
    {
        trapped = 0;
        firstTrapped = "";
        trapping = true;
    }
    ~TrapWindow() { trapping = false; }
    long stop()
    {
        trapping = false;
        return trapped;
    }
};

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

#if OSTRILO_TRAP
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n)
{
    note("malloc");
    return __libc_malloc(n);
}
void free(void* p)
{
    if (p)
        note("free");
    __libc_free(p);
}
void* calloc(size_t n, size_t size)
{
    note("calloc");
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    note("realloc");
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    note("memalign");
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
    note("aligned_alloc");
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    note("posix_memalign");
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

// Locks, waits and sleeps: the C library's own looked up at the first call.
// A plain pointer, not a function-local static: the guard of a static may
// itself take a lock, which would land here again.
#define OSTRILO_FORWARD(ret, name, params, args)                                                   \
    static ret(*real_##name) params;                                                               \
    ret name params                                                                                \
    {                                                                                              \
        if (!real_##name)                                                                          \
            real_##name = next<ret(*) params>(#name);                                              \
        note(#name);                                                                               \
        return real_##name args;                                                                   \
    }
OSTRILO_FORWARD(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
OSTRILO_FORWARD(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
OSTRILO_FORWARD(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
OSTRILO_FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
OSTRILO_FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
OSTRILO_FORWARD(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
OSTRILO_FORWARD(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                (c, m, t))
OSTRILO_FORWARD(int, sem_wait, (sem_t * s), (s))
OSTRILO_FORWARD(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
OSTRILO_FORWARD(int, sched_yield, (void), ())
OSTRILO_FORWARD(int, nanosleep, (const struct timespec* t, struct timespec* rest), (t, rest))
OSTRILO_FORWARD(int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* rest),
                (c, f, t, rest))
OSTRILO_FORWARD(int, usleep, (useconds_t u), (u))
OSTRILO_FORWARD(unsigned, sleep, (unsigned s), (s))
OSTRILO_FORWARD(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
OSTRILO_FORWARD(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
}
#endif

namespace {

TEST(Lv2Realtime, TheTrapSeesAllocationsAndLocks)
{
    if (!OSTRILO_TRAP)
        GTEST_SKIP() << "allocation functions are the sanitizer's in this build";
    // Instantiate allocates the instance: the window must see it.
    const LV2_Descriptor* d = lv2host::sharedLibrary().descriptor(0);
    ASSERT_NE(d, nullptr);
    TrapWindow w;
    LV2_Handle h = d->instantiate(d, 48000.0, "", nullptr);
    long got = w.stop();
    ASSERT_NE(h, nullptr);
    EXPECT_GE(got, 1);
    d->cleanup(h);
    // And a lock taken through the C library from this executable.
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    TrapWindow w2;
    pthread_mutex_lock(&m);
    long locks = w2.stop();
    pthread_mutex_unlock(&m);
    EXPECT_EQ(locks, 1);
}

TEST(Lv2Realtime, NoAllocationLockOrWaitInAnyKindOfRun)
{
    if (!OSTRILO_TRAP)
        GTEST_SKIP() << "allocation functions are the sanitizer's in this build";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> in = testhost::testSignal(4096, 11), out(4096);
    lv2host::Instance a(48000.0), b(96000.0, false);
    ASSERT_TRUE(a.ok() && b.ok());
    const float gains[] = {1.0f, 7.0f, nan, 20.0f, -3.0f, 0.1f};
    const float biases[] = {0.0f, -1.0f, 2.5f, nan, 9.0f, 0.3f};
    const uint32_t sizes[] = {4096, 1, 0, 17, 16, 333};
    TrapWindow w;
    for (int round = 0; round < 6; ++round) {
        for (lv2host::Instance* p : {&a, &b}) {
            p->gain = gains[round];
            p->bias = biases[round];
            p->run(in.data(), out.data(), sizes[round]);
            p->run(in.data(), in.data(), sizes[(round + 1) % 6]);
            p->run(nullptr, out.data(), 64); // no input: silence
            p->run(in.data(), nullptr, 64);  // no output
        }
        // A host that switches off and on between runs.
        a.d->deactivate(a.h);
        a.d->activate(a.h);
    }
    long got = w.stop();
    EXPECT_EQ(got, 0) << "first: " << firstTrapped;
}

} // namespace
