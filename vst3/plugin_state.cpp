// The component's state: Gain and Bias as two floats, 8 bytes, nothing else.
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include "vst3/plugin.h"
#include "vst3/state_read.h"

using namespace vst3;

// Only the state calls wait here; the audio thread tries once and moves on. Yielding between
// attempts lets the thread that holds the lock run and release it.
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

tresult pluginSetState(void* self, IBStream* stream)
{
    Plugin* p = pluginFromIComponent(self);
    // Exactly a state: anything longer is refused before memory is taken for it.
    float values[parameterCount];
    // The stream is read before the lock is taken, so a slow host stream cannot keep the audio
    // thread from its single attempt.
    if (!stateReadValues(stream, values, stateSize))
        return kResultFalse;

    syncLockSpin(p);
    setSynced(p, 0);
    for (size_t k = 0; k < parameterCount; ++k)
        p->paramsSync[k] = static_cast<float>(parameterAdjust(parameterInData[k], values[k]));
    // With synced at 0, this makes the audio thread adopt the whole set instead of writing its own
    // values over it.
    p->loaded = 1;
    syncUnlock(p);
    return kResultOk;
}

tresult pluginGetState(void* self, IBStream* stream)
{
    Plugin* p = pluginFromIComponent(self);
    if (!stream)
        return kResultFalse;
    float* copy = static_cast<float*>(malloc(stateSize));
    if (!copy)
        return kResultFalse;
    syncLockSpin(p);
    // Clearing synced makes the next process call compare params with paramsSync, passing on any
    // value it changed while this lock was held.
    setSynced(p, 0);
    memcpy(copy, p->paramsSync, stateSize);
    syncUnlock(p);
    int32 written = 0;
    stream->vtbl->write(stream, copy, static_cast<int32>(stateSize), &written);
    free(copy);
    return written == stateSize ? kResultOk : kResultFalse;
}
