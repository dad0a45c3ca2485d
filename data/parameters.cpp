#include "data/parameters.h"

int parameterFind(uint32_t id)
{
    for (size_t i = 0; i < parameterCount; ++i)
        if (parameterDescriptions[i].id == id)
            return static_cast<int>(i);
    return -1;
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
