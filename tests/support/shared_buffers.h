// One buffer handed to more than one of a stereo plug-in's port channels, as
// hosts may: a mono source on both inputs, an output on the other channel's
// input. Each case names the buffer of every port channel from a pool of
// three: the first two start as the two inputs' signals, the third as junk.
// The formats' tests run each case in blocks of the lengths sharedBlock gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testhost {

enum : size_t { sharedA, sharedB, sharedC, sharedPoolSize };
struct SharedBuffers {
    const char* what;
    size_t inL, inR, outL, outR;
};
inline constexpr SharedBuffers sharedBufferCases[] = {
    {"both inputs one buffer, left in place", sharedA, sharedA, sharedA, sharedC},
    {"both inputs one buffer, right in place", sharedA, sharedA, sharedC, sharedA},
    {"outputs swapped onto the inputs", sharedA, sharedB, sharedB, sharedA},
    {"left output on the right input", sharedA, sharedB, sharedB, sharedC},
    {"right output on the left input", sharedA, sharedB, sharedC, sharedA},
};
inline constexpr uint32_t sharedFrames = 301; // odd, and not a multiple of any block size
// The length of block k when `left` frames are left.
inline uint32_t sharedBlock(uint32_t k, uint32_t left)
{
    static constexpr uint32_t sizes[] = {1, 17, 16, 200};
    const uint32_t m = sizes[k % (sizeof sizes / sizeof sizes[0])];
    return m < left ? m : left;
}

} // namespace testhost
