// What the plug-in says about itself: class IDs, names, versions, the bus
// names. The one place these constants live; everything a host reads
// (factory answers, moduleinfo.json, Info.plist, each format's records) is
// derived from them. Plain ASCII texts; no format's types.
#pragma once

#include <stdint.h>

#ifndef OSTRILO_VENDOR_URL
#define OSTRILO_VENDOR_URL "https://vexmoor.example/ostrilo"
#endif
#ifndef OSTRILO_VENDOR_EMAIL
#define OSTRILO_VENDOR_EMAIL "support@vexmoor.example"
#endif

// The VST 3 class IDs as their four 32-bit words, most significant first.
inline constexpr uint32_t dataPluginCIDWords[4] = {0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96};
inline constexpr uint32_t dataControllerCIDWords[4] = {0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48};

inline constexpr char dataVendor[] = "Vexmoor";
inline constexpr char dataVendorURL[] = OSTRILO_VENDOR_URL;
inline constexpr char dataVendorEmail[] = OSTRILO_VENDOR_EMAIL;
inline constexpr char dataPluginCategory[] = "Audio Module Class";
inline constexpr char dataControllerCategory[] = "Component Controller Class";
inline constexpr char dataSubCategories[] = "Fx|Distortion";
inline constexpr char dataProductName[] = "Sandvane hard clipper example";
inline constexpr char dataVST3ControllerName[] = "Sandvane hard clipper example Controller";
inline constexpr char dataProductVersion[] = "1.3.0.1";
inline constexpr char dataVST3SDKVersion[] = "VST VST 3.7.12 | Quirn";

// The one mono input and the one mono output.
inline constexpr char dataInputBusName[] = "Input";
inline constexpr char dataOutputBusName[] = "Output";
