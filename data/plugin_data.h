// What the plug-in says about itself: class IDs, names, versions, the bus
// descriptions. The one place these constants live; everything a host reads
// (factory answers, moduleinfo.json, Info.plist) is derived from them.
#pragma once

#include "abi/vst3.h"

#ifndef OSTRILO_VENDOR_URL
#define OSTRILO_VENDOR_URL "https://vexmoor.example/ostrilo"
#endif
#ifndef OSTRILO_VENDOR_EMAIL
#define OSTRILO_VENDOR_EMAIL "support@vexmoor.example"
#endif

inline constexpr vst3::Uid dataPluginCID = vst3::makeUid(0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96);
inline constexpr vst3::Uid dataControllerCID = vst3::makeUid(0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48);

inline constexpr char dataVendor[] = "Vexmoor";
inline constexpr char dataVendorURL[] = OSTRILO_VENDOR_URL;
inline constexpr char dataVendorEmail[] = OSTRILO_VENDOR_EMAIL;
inline constexpr char dataPluginCategory[] = "Audio Module Class";
inline constexpr char dataControllerCategory[] = "Component Controller Class";
inline constexpr char dataSubCategories[] = "Fx|Distortion";
inline constexpr char dataProductName[] = "Sandvane hard clipper example";
// The stereo plug-in (CLAP and LV2) is named as the mono one with this after it.
inline constexpr char dataProductNameStereo[] = "Sandvane hard clipper example (stereo)";
inline constexpr char dataVST3ControllerName[] = "Sandvane hard clipper example Controller";
inline constexpr char dataProductVersion[] = "1.3.0.1";
inline constexpr char dataVST3SDKVersion[] = "VST VST 3.7.12 | Quirn";

namespace datacheck {
constexpr bool nameThenSuffix(const char* name, const char* whole, const char* suffix)
{
    while (*name)
        if (*name++ != *whole++)
            return false;
    while (*suffix)
        if (*suffix++ != *whole++)
            return false;
    return *whole == 0;
}
} // namespace datacheck
static_assert(datacheck::nameThenSuffix(dataProductName, dataProductNameStereo, " (stereo)"),
              "the stereo name is the mono name and \" (stereo)\"");

// UTF-16 descriptions are copied whole, so each is a full 64-unit array.
inline constexpr char16_t dataProductNameW[64] = u"Sandvane hard clipper example";
inline constexpr char16_t dataVST3ControllerNameW[64] = u"Sandvane hard clipper example Controller";
inline constexpr char16_t dataProductVersionW[64] = u"1.3.0.1";
inline constexpr char16_t dataVST3SDKVersionW[64] = u"VST 3.7.12";

inline constexpr vst3::BusInfo busInfoAudioInput = {
    vst3::kAudio, vst3::kInput, 1, u"Input", vst3::kMain, vst3::kDefaultActive};
inline constexpr vst3::BusInfo busInfoAudioOutput = {
    vst3::kAudio, vst3::kOutput, 1, u"Output", vst3::kMain, vst3::kDefaultActive};

// The component's sample rates: above 0 and up to this many Hz; rates beyond
// would drive the smoothers to infinity or NaN.
inline constexpr double dataMaxSampleRate = 1.0e8;
