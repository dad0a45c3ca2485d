#include "data/parameters.h"

#include <math.h>

const ParameterData parameterInData[parameterCount] = {
    // index, min, max, defaultValue, flags, logFactor
    {dataGainEngineIndex, 0.1, 10.0, 1.0, 0, 0.0},
    {dataBiasEngineIndex, -2.5, 2.5, 0.0, 0, 0.0},
};

// defaultNormalizedValue is parameterUnmap of the default, written as the same
// expression so the two cannot drift apart.
const vst3::ParameterInfo parameterInfo[parameterCount] = {
    {dataGainID, u"Gain", u"Gain", u"", 0, (1.0 - 0.1) / (10.0 - 0.1), vst3::kRootUnitId, vst3::kCanAutomate},
    {dataBiasID, u"Bias", u"Bias", u"", 0, (0.0 + 2.5) / (2.5 + 2.5), vst3::kRootUnitId, vst3::kCanAutomate},
};

const uint64_t parameterInfoToDataIndex[parameterCount] = {0, 1};

int parameterFind(vst3::ParamID id)
{
    for (size_t i = 0; i < parameterCount; ++i)
        if (parameterInfo[i].id == id)
            return static_cast<int>(i);
    return -1;
}

double parameterMap(const ParameterData& p, double x)
{
    if (p.flags & PARAM_LOG_MAP)
        return exp(x * p.logFactor) * p.min;
    return x * (p.max - p.min) + p.min;
}

double parameterUnmap(const ParameterData& p, double v)
{
    if (p.flags & PARAM_LOG_MAP)
        return log(v / p.min) / p.logFactor;
    return (v - p.min) / (p.max - p.min);
}

double parameterAdjust(const ParameterData& p, double v)
{
    if (p.flags & (PARAM_ON_OFF | PARAM_TOGGLE)) {
        v = v >= 0.5 ? 1.0 : 0.0; // a NaN compares false and becomes 0
    } else if (p.flags & PARAM_INTEGER) {
        // Halves round away from zero; values beyond int32 saturate rather than
        // overflow the conversion.
        double r = v >= 0 ? v + 0.5 : v + -0.5;
        if (r != r)
            r = 0.0;
        else if (r >= 2147483647.0)
            r = 2147483647.0;
        else if (r <= -2147483648.0)
            r = -2147483648.0;
        v = static_cast<double>(static_cast<int32_t>(r));
    }
    if (v < p.min)
        return p.min;
    if (v > p.max)
        return p.max;
    return v;
}
