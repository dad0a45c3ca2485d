// What an LV2 host reads about the bundle's two plug-ins beyond the shared
// names and ranges: their URIs and their ports. Hosts save sessions by URI
// and port symbol, so these are a lasting contract: never renamed, never
// reused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "data/plugin_data.h"

inline constexpr char dataLV2URI[] = "urn:vexmoor:ostrilo";
inline constexpr char dataLV2StereoURI[] = "urn:vexmoor:ostrilo#stereo";
inline constexpr char dataLV2Binary[] = "ostrilo.so";
inline constexpr char dataLV2Comment[] =
    "A mono hard clipper: the input times Gain plus Bias is clipped to -1..1, the offset the bias leaves is "
    "removed and the gain compensated. Clipping runs at twice the sample rate and is antialiased; Gain and Bias "
    "glide to new values.";
inline constexpr char dataLV2StereoComment[] =
    "A stereo hard clipper: each channel is clipped as the mono plug-in clips it, with the same Gain and Bias "
    "on both. The input times Gain plus Bias is clipped to -1..1, the offset the bias leaves is removed and the "
    "gain compensated. Clipping runs at twice the sample rate and is antialiased; Gain and Bias glide to new "
    "values.";

// The mono plug-in's port indices, in the order the description lists them.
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

// A plug-in of the bundle. Its ports in index order: the audio inputs, one
// per channel, then the outputs, then the controls of dataLV2Controls.
struct LV2AudioPortData {
    const char* symbol;
    const char* name;
};
struct LV2PluginData {
    const char* uri;
    const char* name;
    const char* comment;
    uint32_t channels;
    const LV2AudioPortData* inputs;  // one per channel
    const LV2AudioPortData* outputs; // one per channel
};
inline constexpr uint32_t lv2InputPort(const LV2PluginData&, uint32_t channel) { return channel; }
inline constexpr uint32_t lv2OutputPort(const LV2PluginData& d, uint32_t channel) { return d.channels + channel; }
inline constexpr uint32_t lv2ControlPort(const LV2PluginData& d, size_t control)
{
    return 2 * d.channels + static_cast<uint32_t>(control);
}
inline constexpr uint32_t lv2PortCount(const LV2PluginData& d) { return lv2ControlPort(d, dataLV2ControlCount); }

inline constexpr LV2AudioPortData dataLV2MonoIn[1] = {{dataLV2InSymbol, dataLV2InName}};
inline constexpr LV2AudioPortData dataLV2MonoOut[1] = {{dataLV2OutSymbol, dataLV2OutName}};
// The stereo plug-in's pairs: the LV2 port groups "in" and "out", left then right.
inline constexpr LV2AudioPortData dataLV2StereoIn[2] = {{"in_l", "In L"}, {"in_r", "In R"}};
inline constexpr LV2AudioPortData dataLV2StereoOut[2] = {{"out_l", "Out L"}, {"out_r", "Out R"}};
inline constexpr char dataLV2StereoInGroup[] = "in";
inline constexpr char dataLV2StereoOutGroup[] = "out";

// lv2_descriptor's order: the mono plug-in first, as it always was.
inline constexpr size_t dataLV2PluginCount = 2;
inline constexpr LV2PluginData dataLV2Plugins[dataLV2PluginCount] = {
    {dataLV2URI, dataProductName, dataLV2Comment, 1, dataLV2MonoIn, dataLV2MonoOut},
    {dataLV2StereoURI, dataProductNameStereo, dataLV2StereoComment, 2, dataLV2StereoIn, dataLV2StereoOut},
};

static_assert(lv2InputPort(dataLV2Plugins[0], 0) == dataLV2PortIn && lv2OutputPort(dataLV2Plugins[0], 0) == dataLV2PortOut &&
                  lv2ControlPort(dataLV2Plugins[0], 0) == dataLV2PortGain &&
                  lv2ControlPort(dataLV2Plugins[0], 1) == dataLV2PortBias && lv2PortCount(dataLV2Plugins[0]) == dataLV2PortCount,
              "the mono plug-in's ports are where they always were");
