// Host parameter changes into params and the engine, and the hand-over with
// the state calls through paramsSync. Runs on the audio thread: at most one
// attempt at the lock per call, never a wait.
//
// The attempt is made only when the call has work under the lock: a
// hand-over to settle, or a changed value to pass on. A call with neither
// would take the lock, read `synced` as 1 and release it, writing nothing;
// leaving the lock alone gives the same result, without the exchange, which
// is a full barrier on the audio thread.
#include <string.h>

#include "vst3/plugin.h"

using namespace vst3;

// NaN on either side counts as a difference.
static bool sameValue(double a, double b) { return a == b; }

// The values reach the engine through the core: a loaded set whole, a value
// of this thread's where it differs from the hand-over copy.
// Out of line: it runs only after a state call, and the per-block path stays lean.
__attribute__((noinline)) static void settleHandOver(Plugin* p)
{
    if (!p->synced) {
        if (p->loaded) {
            memcpy(p->params, p->paramsSync, sizeof p->params);
            core_load_values(&p->core, p->paramsSync);
        } else {
            for (size_t k = 0; k < parameterCount; ++k) {
                if (!sameValue(p->params[k], p->paramsSync[k])) {
                    p->paramsSync[k] = p->params[k];
                    core_put_value(&p->core, k, p->params[k]);
                }
            }
        }
    }
    setSynced(p, 1);
    p->loaded = 0;
}

namespace {

// The call's one attempt at the lock, made when it is first needed.
struct LockUse {
    bool tried;
    bool locked;
};

// Before the changes: a hand-over is pending, so the attempt comes first and
// settles it, as the changes that follow must see the settled values.
void lockToSettle(Plugin* p, LockUse* lock)
{
    lock->tried = true;
    lock->locked = syncTryLock(p);
    if (lock->locked)
        settleHandOver(p);
}

// At the first changed value of a call that found nothing to settle. If a
// state call has run since that look, the call counts as having met it
// holding the lock: nothing is settled out of order, the values stay with
// this thread and the next call that takes the lock settles them.
void lockToPassOn(Plugin* p, LockUse* lock)
{
    lock->tried = true;
    lock->locked = syncTryLock(p);
    if (lock->locked && !p->synced) {
        syncUnlock(p);
        lock->locked = false;
    }
}

} // namespace

static void applyChanges(Plugin* p, IParameterChanges* changes, bool beforeBlock, LockUse* lock)
{
    int32 count = changes->vtbl->getParameterCount(changes);
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->vtbl->getParameterData(changes, i);
        if (!queue)
            continue;
        int32 points = queue->vtbl->getPointCount(queue);
        if (points <= 0)
            continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        tresult r = queue->vtbl->getPoint(queue, beforeBlock ? 0 : points - 1, &offset, &value);
        if (r != kResultOk || (beforeBlock ? offset != 0 : offset <= 0))
            continue;
        // A value that is not a number would poison the smoothers for good.
        if (value != value)
            continue;
        int position = parameterFind(queue->vtbl->getParameterId(queue));
        if (position < 0)
            continue;
        uint64_t k = parameterInfoToDataIndex[position];
        const ParameterData& entry = parameterInData[k];
        double v = parameterAdjust(entry, parameterMap(entry, value));
        if (sameValue(p->params[k], v))
            continue;
        p->params[k] = static_cast<float>(v);
        if (!lock->tried)
            lockToPassOn(p, lock);
        if (lock->locked) {
            p->paramsSync[k] = p->params[k];
            core_put_value(&p->core, k, p->params[k]);
        }
    }
}

void processParams(Plugin* p, const ProcessData* data, bool beforeBlock)
{
    // Only this thread sets `synced`, and only a state call clears it: seen
    // set, nothing is pending as of this look.
    LockUse lock = {false, false};
    if (!peekSynced(p))
        lockToSettle(p, &lock);
    if (data->inputParameterChanges)
        applyChanges(p, data->inputParameterChanges, beforeBlock, &lock);
    if (lock.locked)
        syncUnlock(p);
}
