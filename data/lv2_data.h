// What an LV2 host reads about the plug-in beyond the shared names and ranges:
// its URI and its ports. Hosts save sessions by port symbol, so the symbols
// and the URI are a lasting contract: never renamed, never reused.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr char dataLV2URI[] = "urn:vexmoor:ostrilo";
inline constexpr char dataLV2Binary[] = "ostrilo.so";
inline constexpr char dataLV2Comment[] =
    "A mono hard clipper: the input times Gain plus Bias is clipped to -1..1, the offset the bias leaves is "
    "removed and the gain compensated. Clipping runs at twice the sample rate and is antialiased; Gain and Bias "
    "glide to new values.";

// Port indices, in the order the description lists them.
enum : uint32_t {
    dataLV2PortIn = 0,
    dataLV2PortOut = 1,
    dataLV2PortGain = 2,
    dataLV2PortBias = 3,
    dataLV2PortCount = 4,
};

inline constexpr char dataLV2InSymbol[] = "in";
inline constexpr char dataLV2OutSymbol[] = "out";
inline constexpr char dataLV2InName[] = "In";
inline constexpr char dataLV2OutName[] = "Out";

// The control ports, one per parameter: the port and the parameter's
// position in parameterDescriptions, which gives the port its symbol and
// name, and through parameterEntry its range and default.
struct LV2ControlData {
    uint32_t port;
    size_t parameter;
};
inline constexpr size_t dataLV2ControlCount = 2;
inline constexpr LV2ControlData dataLV2Controls[dataLV2ControlCount] = {
    {dataLV2PortGain, 0},
    {dataLV2PortBias, 1},
};
