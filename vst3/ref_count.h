// The objects' reference counts: hosts take and drop references from more
// than one thread, so every change is one atomic read-modify-write on the
// plain 32-bit field. Taking a reference needs no ordering; the drop that
// reaches 0 must see every other thread's use of the object finished before
// it frees it (release on each drop, acquire on the last).
#pragma once

#include <stdint.h>

template <typename Count>
inline Count refCountAdd(Count* count)
{
    static_assert(sizeof(Count) == 4, "a 32-bit count");
    return __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
}

template <typename Count>
inline Count refCountDrop(Count* count)
{
    static_assert(sizeof(Count) == 4, "a 32-bit count");
    return __atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL);
}
