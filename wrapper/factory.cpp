// The module's single static factory: describes the component and its
// controller and creates them.
#include <string.h>

#include "data/plugin_data.h"
#include "wrapper/controller.h"
#include "wrapper/module.h"
#include "wrapper/plugin.h"

using namespace vst3;

// An 8-bit text goes in with its terminator and nothing after it: the rest of
// the host's array keeps what it held.
template <size_t N, size_t M>
static void putText(char (&dst)[N], const char (&src)[M])
{
    static_assert(M <= N, "text longer than its field");
    memcpy(dst, src, strlen(src) + 1);
}

// UTF-16 descriptions are written as the whole 64-unit array.
template <size_t N>
static void putTextW(char16_t (&dst)[N], const char16_t (&src)[N])
{
    memcpy(dst, src, sizeof dst);
}

static bool validClass(int32 index) { return index == 0 || index == 1; }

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

static int32 factoryCountClasses(void*) { return 2; }

static void putClassInfo(int32 index, char (&cid)[16], int32& cardinality, char (&category)[32])
{
    memcpy(cid, index == 0 ? dataPluginCID.bytes : dataControllerCID.bytes, 16);
    cardinality = kManyInstances;
    if (index == 0)
        putText(category, dataPluginCategory);
    else
        putText(category, dataControllerCategory);
}

static tresult factoryGetClassInfo(void*, int32 index, PClassInfo* info)
{
    if (!validClass(index))
        return kInvalidArgument;
    if (!info)
        return kInvalidArgument;
    putClassInfo(index, info->cid, info->cardinality, info->category);
    if (index == 0)
        putText(info->name, dataProductName);
    else
        putText(info->name, dataVST3ControllerName);
    return kResultOk;
}

static tresult factoryGetClassInfo2(void*, int32 index, PClassInfo2* info)
{
    if (!validClass(index))
        return kInvalidArgument;
    if (!info)
        return kInvalidArgument;
    putClassInfo(index, info->cid, info->cardinality, info->category);
    if (index == 0) {
        putText(info->name, dataProductName);
        info->classFlags = kClassFlagDistributable;
        putText(info->subCategories, dataSubCategories);
    } else {
        putText(info->name, dataVST3ControllerName);
        info->classFlags = 0;
        putText(info->subCategories, "");
    }
    putText(info->vendor, "");
    putText(info->version, dataProductVersion);
    putText(info->sdkVersion, dataVST3SDKVersion);
    return kResultOk;
}

static tresult factoryGetClassInfoUnicode(void*, int32 index, PClassInfoW* info)
{
    if (!validClass(index))
        return kInvalidArgument;
    if (!info)
        return kInvalidArgument;
    putClassInfo(index, info->cid, info->cardinality, info->category);
    if (index == 0) {
        putTextW(info->name, dataProductNameW);
        info->classFlags = kClassFlagDistributable;
        putText(info->subCategories, dataSubCategories);
    } else {
        putTextW(info->name, dataVST3ControllerNameW);
        info->classFlags = 0;
        putText(info->subCategories, "");
    }
    info->vendor[0] = 0;
    putTextW(info->version, dataProductVersionW);
    putTextW(info->sdkVersion, dataVST3SDKVersionW);
    return kResultOk;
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
