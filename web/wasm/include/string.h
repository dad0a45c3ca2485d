// The two memory routines the engine and the tables use, for the freestanding
// WebAssembly build (no C library): with bulk memory the compiler emits them
// as memory.fill and memory.copy instructions.
#pragma once
#include <stddef.h>
#define memset(d, c, n) __builtin_memset((d), (c), (n))
#define memcpy(d, s, n) __builtin_memcpy((d), (s), (n))
// Declared for the ABI header's ID comparison, which this build never calls.
int memcmp(const void*, const void*, size_t);
