// One writer thread hands records of any size to one reader thread, neither
// ever waiting: three slots, one the writer fills, one the reader holds, and
// one in between whose index (with a "fresh" bit) the two swap with a single
// atomic exchange. The reader always gets the newest complete record; records
// written faster than it reads are skipped, never torn. Allocation-free; the
// record must be trivially copyable.
#pragma once

#include <stdint.h>
#include <string.h>

template <typename T>
struct TripleBuffer {
    static_assert(__is_trivially_copyable(T), "slots are copied as bytes");
    static constexpr uint8_t kFresh = 4; // beside the index (0..2) in `middle`

    T slots[3];
    uint8_t middle; // shared: the slot between the two sides, | kFresh if unread
    uint8_t write;  // the writer's own slot
    uint8_t read;   // the reader's own slot

    // Before either thread uses it: every slot holds `initial`, nothing fresh.
    void init(const T& initial)
    {
        for (T& s : slots)
            memcpy(static_cast<void*>(&s), &initial, sizeof(T));
        write = 0;
        __atomic_store_n(&middle, uint8_t(1), __ATOMIC_RELEASE);
        read = 2;
    }

    // Writer: `record` becomes the newest one.
    void put(const T& record)
    {
        memcpy(static_cast<void*>(&slots[write]), &record, sizeof(T));
        // Release: the slot's bytes are complete before the reader can own it.
        write = __atomic_exchange_n(&middle, uint8_t(write | kFresh), __ATOMIC_ACQ_REL) & 3u;
    }

    // Reader: swaps in the newest record if one came since the last call
    // (true), and returns the reader's slot either way.
    bool fetch()
    {
        if (!(__atomic_load_n(&middle, __ATOMIC_RELAXED) & kFresh))
            return false;
        // Only the reader clears the bit, so the exchange finds it still set.
        read = __atomic_exchange_n(&middle, read, __ATOMIC_ACQ_REL) & 3u;
        return true;
    }
    const T& current() const { return slots[read]; }
};
