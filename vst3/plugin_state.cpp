// The component's state: Gain and Bias as two floats, 8 bytes, nothing else.
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include "vst3/plugin.h"

using namespace vst3;

static constexpr int64_t stateSize = 2 * sizeof(float);

void syncLockSpin(Plugin* p)
{
    while (!syncTryLock(p)) {
#if defined(_WIN32)
        SwitchToThread();
#else
        sched_yield();
#endif
    }
}

int stateRead(IBStream* stream, void** block, int64_t* length, int64_t maxLength)
{
    if (!stream || !block || !length)
        return -1;
    int64_t size = 0;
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
        int32 ask = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32>(left);
        int32 got = 0;
        stream->vtbl->read(stream, data + done, ask, &got);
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

tresult pluginSetState(void* self, IBStream* stream)
{
    Plugin* p = pluginFromIComponent(self);
    // Exactly a state: anything longer is refused before memory is taken for it.
    float values[parameterCount];
    if (!stateReadValues(stream, values, stateSize))
        return kResultFalse;

    syncLockSpin(p);
    setSynced(p, 0);
    for (size_t k = 0; k < parameterCount; ++k)
        p->paramsSync[k] = static_cast<float>(parameterAdjust(parameterInData[k], values[k]));
    p->loaded = 1;
    syncUnlock(p);
    return kResultOk;
}

tresult pluginGetState(void* self, IBStream* stream)
{
    Plugin* p = pluginFromIComponent(self);
    if (!stream)
        return kResultFalse;
    p->stateStream = stream;
    float* copy = static_cast<float*>(malloc(stateSize));
    if (!copy)
        return kResultFalse;
    syncLockSpin(p);
    setSynced(p, 0);
    memcpy(copy, p->paramsSync, stateSize);
    syncUnlock(p);
    // Written through this call's own stream: the record's copy is only a
    // note of it, and another thread's call may replace it meanwhile.
    int32 written = 0;
    stream->vtbl->write(stream, copy, static_cast<int32>(stateSize), &written);
    free(copy);
    return written == stateSize ? kResultOk : kResultFalse;
}
