// The parameter tables and the mapping between normalised and plain values.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "abi/vst3.h"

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

inline constexpr size_t parameterCount = 2;
extern const vst3::ParameterInfo parameterInfo[parameterCount];
extern const ParameterData parameterInData[parameterCount];
extern const uint64_t parameterInfoToDataIndex[parameterCount];

// The numbers under which the component hands each value to the engine: the
// engine's own parameter numbers (engine/ cannot be included from here; the
// component checks that the two agree).
inline constexpr uint64_t dataGainEngineIndex = 0;
inline constexpr uint64_t dataBiasEngineIndex = 1;

inline constexpr vst3::ParamID dataGainID = 0x686AF6FF;
inline constexpr vst3::ParamID dataBiasID = 0x03B15D59;

// Position in parameterInfo of the parameter with this ID, or -1.
int parameterFind(vst3::ParamID id);

// The entry in parameterInData of a parameterFind result (which must be >= 0).
inline const ParameterData& parameterEntry(int position)
{
    return parameterInData[parameterInfoToDataIndex[position]];
}

double parameterMap(const ParameterData& p, double normalized);
double parameterUnmap(const ParameterData& p, double plain);
double parameterAdjust(const ParameterData& p, double plain);
