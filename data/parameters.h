// The parameter table, in no format's terms: what each parameter is called,
// its ID, range, default, flags and mapping, and the mapping between
// normalised and plain values. Every format builds what its host reads from
// these entries.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    PARAM_ON_OFF = 1u << 0,  // two-state: quantised to 0 or 1
    PARAM_TOGGLE = 1u << 1,  // two-state, the same effect as PARAM_ON_OFF
    PARAM_INTEGER = 1u << 2, // rounded to an integer (unless two-state)
    PARAM_LOG_MAP = 1u << 3, // exponential mapping through logFactor
};

struct ParameterData {
    uint64_t index; // what the component hands the engine as the parameter's number
    double min;
    double max;
    double defaultValue;
    uint32_t flags;
    double logFactor; // ln(max / min) with PARAM_LOG_MAP, else 0
};

// What a host shows of a parameter, in the order hosts list them. Texts are
// plain ASCII; each format puts them into its own records.
struct ParameterDescription {
    uint32_t id;           // the host's number for it: a lasting contract
    const char* symbol;    // a lasting machine name (an LV2 port symbol)
    const char* name;      // the title
    const char* shortName; // the short title
    const char* units;     // empty: none
    int32_t stepCount;     // 0: continuous
    bool automatable;
};

inline constexpr size_t parameterCount = 2;

// The numbers under which the component hands each value to the engine: the
// engine's own parameter numbers (engine/ cannot be included from here; the
// core checks that the two agree).
inline constexpr uint64_t dataGainEngineIndex = 0;
inline constexpr uint64_t dataBiasEngineIndex = 1;

inline constexpr uint32_t dataGainID = 0x686AF6FF;
inline constexpr uint32_t dataBiasID = 0x03B15D59;

inline constexpr ParameterData parameterInData[parameterCount] = {
    // index, min, max, defaultValue, flags, logFactor
    {dataGainEngineIndex, 0.1, 10.0, 1.0, 0, 0.0},
    {dataBiasEngineIndex, -2.5, 2.5, 0.0, 0, 0.0},
};

inline constexpr ParameterDescription parameterDescriptions[parameterCount] = {
    // id, symbol, name, shortName, units, stepCount, automatable
    {dataGainID, "gain", "Gain", "Gain", "", 0, true},
    {dataBiasID, "bias", "Bias", "Bias", "", 0, true},
};

// Element i: the position in parameterInData of parameterDescriptions[i].
inline constexpr uint64_t parameterInfoToDataIndex[parameterCount] = {0, 1};

// Position in parameterDescriptions of the parameter with this ID, or -1.
int parameterFind(uint32_t id);

// The entry in parameterInData of a parameterFind result (which must be >= 0).
inline const ParameterData& parameterEntry(int position)
{
    return parameterInData[parameterInfoToDataIndex[position]];
}

// Usable at build time for a linear entry, so that what a host reads (a
// normalised default) is derived from the same arithmetic.
constexpr double parameterMap(const ParameterData& p, double x)
{
    if (p.flags & PARAM_LOG_MAP)
        return exp(x * p.logFactor) * p.min;
    return x * (p.max - p.min) + p.min;
}

constexpr double parameterUnmap(const ParameterData& p, double v)
{
    if (p.flags & PARAM_LOG_MAP)
        return log(v / p.min) / p.logFactor;
    return (v - p.min) / (p.max - p.min);
}

double parameterAdjust(const ParameterData& p, double plain);
