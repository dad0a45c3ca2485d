// The module's single static factory: describes the component and its
// controller and creates them.
#include <string.h>

#include "vst3/controller.h"
#include "vst3/module.h"
#include "vst3/plugin.h"
#include "vst3/vst3_records.h"

using namespace vst3;

// The two classes the factory describes, in the order of their class index.
struct ClassEntry {
    const Uid* cid;
    const char* category;
    const char* name;
    const char16_t (*nameW)[64]; // copied whole
    const char* subCategories;
    uint32 classFlags;
};

static constexpr ClassEntry classes[] = {
    {&dataPluginCID, dataPluginCategory, dataProductName, &dataProductNameW.units, dataSubCategories,
     kClassFlagDistributable},
    {&dataControllerCID, dataControllerCategory, dataVST3ControllerName, &dataVST3ControllerNameW.units, "", 0},
};
static constexpr int32 classCount = sizeof classes / sizeof classes[0];

static constexpr bool fits(const char* text, size_t field)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n < field;
}

static constexpr bool classTextsFit()
{
    for (const ClassEntry& c : classes)
        if (!fits(c.category, sizeof PClassInfo::category) || !fits(c.name, sizeof PClassInfo::name) ||
            !fits(c.subCategories, sizeof PClassInfo2::subCategories))
            return false;
    return true;
}
static_assert(classTextsFit(), "a class description longer than its field");
static_assert(fits(dataVendor, sizeof PFactoryInfo::vendor) && fits(dataVendorURL, sizeof PFactoryInfo::url) &&
                  fits(dataVendorEmail, sizeof PFactoryInfo::email),
              "a factory description longer than its field");
static_assert(fits(dataProductVersion, sizeof PClassInfo2::version) &&
                  fits(dataVST3SDKVersion, sizeof PClassInfo2::sdkVersion),
              "a version longer than its field");

// An 8-bit text goes in with its terminator and nothing after it: the rest of
// the host's array keeps what it held. The lengths are checked above.
template <size_t N>
static void putText(char (&dst)[N], const char* src)
{
    memcpy(dst, src, strlen(src) + 1);
}

// UTF-16 descriptions are written as the whole 64-unit array.
template <size_t N>
static void putTextW(char16_t (&dst)[N], const char16_t (&src)[N])
{
    memcpy(dst, src, sizeof dst);
}

static const ClassEntry* classAt(int32 index) { return index >= 0 && index < classCount ? &classes[index] : nullptr; }

static tresult factoryQueryInterface(void* self, const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (uidEqual(iid, FUnknown_iid) || uidEqual(iid, IPluginFactory_iid) || uidEqual(iid, IPluginFactory2_iid) ||
        uidEqual(iid, IPluginFactory3_iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// The factory is static: nothing to count.
static uint32 factoryAddRef(void*) { return 1; }
static uint32 factoryRelease(void*) { return 1; }

static tresult factoryGetFactoryInfo(void*, PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    putText(info->vendor, dataVendor);
    putText(info->url, dataVendorURL);
    putText(info->email, dataVendorEmail);
    info->flags = kFactoryFlagUnicode;
    return kResultOk;
}

static int32 factoryCountClasses(void*) { return classCount; }

// What the three descriptions share: ID, cardinality, category.
template <typename Info>
static void putClassInfo(const ClassEntry& c, Info* info)
{
    memcpy(info->cid, c.cid->bytes, 16);
    info->cardinality = kManyInstances;
    putText(info->category, c.category);
}

static tresult factoryGetClassInfo(void*, int32 index, PClassInfo* info)
{
    const ClassEntry* c = classAt(index);
    if (!c || !info)
        return kInvalidArgument;
    putClassInfo(*c, info);
    putText(info->name, c->name);
    return kResultOk;
}

// The extended descriptions differ only in the text type of name, vendor,
// version and SDK version: 8-bit, or UTF-16 copied as whole arrays.
static void putNameAndVersions(const ClassEntry& c, PClassInfo2* info)
{
    putText(info->name, c.name);
    info->vendor[0] = 0; // the factory's vendor applies
    putText(info->version, dataProductVersion);
    putText(info->sdkVersion, dataVST3SDKVersion);
}
static void putNameAndVersions(const ClassEntry& c, PClassInfoW* info)
{
    putTextW(info->name, *c.nameW);
    info->vendor[0] = 0;
    putTextW(info->version, dataProductVersionW.units);
    putTextW(info->sdkVersion, dataVST3SDKVersionW.units);
}

template <typename Info>
static tresult putClassInfoExtended(int32 index, Info* info)
{
    const ClassEntry* c = classAt(index);
    if (!c || !info)
        return kInvalidArgument;
    putClassInfo(*c, info);
    info->classFlags = c->classFlags;
    putText(info->subCategories, c->subCategories);
    putNameAndVersions(*c, info);
    return kResultOk;
}

static tresult factoryGetClassInfo2(void*, int32 index, PClassInfo2* info) { return putClassInfoExtended(index, info); }

static tresult factoryGetClassInfoUnicode(void*, int32 index, PClassInfoW* info)
{
    return putClassInfoExtended(index, info);
}

static tresult factoryCreateInstance(void*, FIDString cid, FIDString iid, void** obj)
{
    if (!cid || !iid || !obj)
        return kInvalidArgument;
    if (uidEqual(cid, dataPluginCID))
        return pluginCreate(iid, obj);
    if (uidEqual(cid, dataControllerCID))
        return controllerCreate(iid, obj);
    *obj = nullptr;
    return kNoInterface;
}

static tresult factorySetHostContext(void*, FUnknown*) { return kNotImplemented; }

static const IPluginFactory3Vtbl factoryVtbl = {
    .queryInterface = factoryQueryInterface,
    .addRef = factoryAddRef,
    .release = factoryRelease,
    .getFactoryInfo = factoryGetFactoryInfo,
    .countClasses = factoryCountClasses,
    .getClassInfo = factoryGetClassInfo,
    .createInstance = factoryCreateInstance,
    .getClassInfo2 = factoryGetClassInfo2,
    .getClassInfoUnicode = factoryGetClassInfoUnicode,
    .setHostContext = factorySetHostContext,
};

Factory factory = {&factoryVtbl};
