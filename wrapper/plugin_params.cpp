// Host parameter changes into params and the engine, and the hand-over with
// the state calls through paramsSync. Runs on the audio thread: one attempt at
// the lock, never a wait.
#include "wrapper/plugin.h"

using namespace vst3;

// NaN on either side counts as a difference.
static bool sameValue(double a, double b) { return a == b; }

static void settleHandOver(Plugin* p)
{
    if (!p->synced) {
        for (size_t k = 0; k < parameterCount; ++k) {
            if (p->loaded) {
                p->params[k] = p->paramsSync[k];
                engine_set_parameter(&p->engine, parameterInData[k].index, p->paramsSync[k]);
            } else if (!sameValue(p->params[k], p->paramsSync[k])) {
                p->paramsSync[k] = p->params[k];
                engine_set_parameter(&p->engine, parameterInData[k].index, p->params[k]);
            }
        }
    }
    p->synced = 1;
    p->loaded = 0;
}

static void applyChanges(Plugin* p, IParameterChanges* changes, bool beforeBlock, bool locked)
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
        if (locked) {
            p->paramsSync[k] = p->params[k];
            engine_set_parameter(&p->engine, entry.index, p->params[k]);
        }
    }
}

void processParams(Plugin* p, const ProcessData* data, bool beforeBlock)
{
    bool locked = syncTryLock(p);
    if (locked)
        settleHandOver(p);
    if (data->inputParameterChanges)
        applyChanges(p, data->inputParameterChanges, beforeBlock, locked);
    if (locked)
        syncUnlock(p);
}
