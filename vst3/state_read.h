// Reading a component state from a host's stream: what the component and the
// controller share of the state, without the component's record or engine.
#pragma once

#include <stdint.h>

#include "data/parameters.h"
#include "abi/vst3.h"

// A state is the two plain values, Gain then Bias, as floats.
inline constexpr int64_t stateSize = 2 * sizeof(float);

// Reads a whole stream into a fresh heap block the caller frees. 0 on
// success, -1 on failure; a stream longer than maxLength is refused before
// anything is allocated for it. A length of 0 or less gives a null block.
int stateRead(vst3::IBStream* stream, void** block, int64_t* length, int64_t maxLength);

// The two values at the start of a state stream of at most maxLength bytes
// (and at least 8); false for a stream that is no state or holds a NaN.
bool stateReadValues(vst3::IBStream* stream, float values[parameterCount], int64_t maxLength);
