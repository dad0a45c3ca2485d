// What a VST 3 host reads of the plug-in, built at compile time from data/:
// the class IDs, the UTF-16 texts, the bus descriptions and the parameter
// records. The texts in data/ are ASCII; widening one that is not, or that
// does not fit its field, fails the build.
#pragma once

#include <stddef.h>

#include <utility>

#include "abi/vst3.h"
#include "data/parameters.h"
#include "data/plugin_data.h"

namespace vst3records {

// A build-time failure: reached only while evaluating a text that cannot be
// widened, where it makes the expression no constant.
inline void textDoesNotFit() {}

// The UTF-16 array of N units holding ASCII text, zero-filled to the end.
template <size_t N>
struct TextW {
    char16_t units[N];
};
template <size_t N>
constexpr TextW<N> widen(const char* text)
{
    TextW<N> w{};
    size_t i = 0;
    for (; text[i]; ++i) {
        if (i + 1 >= N || static_cast<unsigned char>(text[i]) >= 0x80)
            textDoesNotFit();
        w.units[i] = static_cast<char16_t>(text[i]);
    }
    return w;
}

template <size_t N>
constexpr void copyUnits(char16_t (&dst)[N], const TextW<N>& src)
{
    for (size_t i = 0; i < N; ++i)
        dst[i] = src.units[i];
}

constexpr vst3::Uid uid(const uint32_t (&w)[4]) { return vst3::makeUid(w[0], w[1], w[2], w[3]); }

constexpr vst3::BusInfo monoBus(vst3::BusDirection direction, const char* name)
{
    vst3::BusInfo b{};
    b.mediaType = vst3::kAudio;
    b.direction = direction;
    b.channelCount = 1;
    copyUnits(b.name, widen<128>(name));
    b.busType = vst3::kMain;
    b.flags = vst3::kDefaultActive;
    return b;
}

// The record of parameterDescriptions[i]; its normalised default is the
// table's own unmapping of the plain default.
constexpr vst3::ParameterInfo parameter(size_t i)
{
    const ParameterDescription& d = parameterDescriptions[i];
    const ParameterData& entry = parameterInData[parameterInfoToDataIndex[i]];
    vst3::ParameterInfo p{};
    p.id = d.id;
    copyUnits(p.title, widen<128>(d.name));
    copyUnits(p.shortTitle, widen<128>(d.shortName));
    copyUnits(p.units, widen<128>(d.units));
    p.stepCount = d.stepCount;
    p.defaultNormalizedValue = parameterUnmap(entry, entry.defaultValue);
    p.unitId = vst3::kRootUnitId;
    p.flags = d.automatable ? vst3::kCanAutomate : 0;
    return p;
}

} // namespace vst3records

inline constexpr vst3::Uid dataPluginCID = vst3records::uid(dataPluginCIDWords);
inline constexpr vst3::Uid dataControllerCID = vst3records::uid(dataControllerCIDWords);

// UTF-16 descriptions are copied whole, so each is a full 64-unit array.
inline constexpr auto dataProductNameW = vst3records::widen<64>(dataProductName);
inline constexpr auto dataVST3ControllerNameW = vst3records::widen<64>(dataVST3ControllerName);
inline constexpr auto dataProductVersionW = vst3records::widen<64>(dataProductVersion);
// The UTF-16 SDK version is its own text, not the 8-bit one widened.
inline constexpr auto dataVST3SDKVersionW = vst3records::widen<64>("VST 3.7.12");

inline constexpr vst3::BusInfo busInfoAudioInput = vst3records::monoBus(vst3::kInput, dataInputBusName);
inline constexpr vst3::BusInfo busInfoAudioOutput = vst3records::monoBus(vst3::kOutput, dataOutputBusName);

// The records the controller hands out, in the host's order: built by the
// compiler, a constant in the module's read-only data.
struct ParameterInfoTable {
    vst3::ParameterInfo records[parameterCount];
};
namespace vst3records {
template <size_t... I>
constexpr ParameterInfoTable allParameters(std::index_sequence<I...>)
{
    return ParameterInfoTable{{parameter(I)...}};
}
} // namespace vst3records
inline constexpr ParameterInfoTable parameterInfoTable =
    vst3records::allParameters(std::make_index_sequence<parameterCount>{});
inline constexpr const vst3::ParameterInfo* parameterInfo = parameterInfoTable.records;
