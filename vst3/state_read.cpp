// A component state read whole from the host's stream, checked before anyone
// stores a value from it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/state_read.h"

using namespace vst3;

// On success the caller owns *block and must free it; an empty stream succeeds with a null block.
// On -1 neither output is written.
int stateRead(IBStream* stream, void** block, int64_t* length, int64_t maxLength)
{
    if (!stream || !block || !length)
        return -1;
    int64_t size = 0;
    // The end position gives the size, and the rewind makes reading start at byte 0 wherever the
    // host left the stream.
    if (stream->vtbl->seek(stream, 0, kIBSeekEnd, nullptr) != kResultOk)
        return -1;
    if (stream->vtbl->tell(stream, &size) != kResultOk)
        return -1;
    if (stream->vtbl->seek(stream, 0, kIBSeekSet, nullptr) != kResultOk)
        return -1;
    if (size <= 0) {
        *block = nullptr;
        *length = size;
        return 0;
    }
    if (size > maxLength || static_cast<uint64_t>(size) > SIZE_MAX)
        return -1;
    char* data = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (!data)
        return -1;
    int64_t done = 0;
    while (done < size) {
        int64_t left = size - done;
        // The interface counts bytes in int32, so a larger block is read in pieces.
        int32 ask = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32>(left);
        int32 got = 0;
        stream->vtbl->read(stream, data + done, ask, &got);
        // The byte count alone decides: a short read fails the whole state.
        if (got != ask) {
            free(data);
            return -1;
        }
        done += got;
    }
    *block = data;
    *length = size;
    return 0;
}

bool stateReadValues(IBStream* stream, float values[parameterCount], int64_t maxLength)
{
    void* block = nullptr;
    int64_t length = 0;
    if (stateRead(stream, &block, &length, maxLength) != 0)
        return false;
    // pluginSetState passes stateSize as the limit, so of 7, 8 and 9 bytes, 9 fails in stateRead,
    // 7 fails here and only 8 passes.
    if (length < stateSize) {
        free(block);
        return false;
    }
    memcpy(values, block, stateSize);
    free(block);
    // Both are checked before the caller stores either.
    for (size_t k = 0; k < parameterCount; ++k)
        if (values[k] != values[k])
            return false;
    return true;
}
