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
    // M counts the terminator, so a 32-character field takes a text of at most 31 characters; a
    // longer one stops the build instead of overrunning the host's array at run time.
    static_assert(M <= N, "text longer than its field");
    memcpy(dst, src, strlen(src) + 1);
}

// UTF-16 descriptions are written as the whole 64-unit array.
template <size_t N>
static void putTextW(char16_t (&dst)[N], const char16_t (&src)[N])
{
    // Both arrays share N, so the size of the destination is also that of the source: 64 units
    // make 128 bytes, and the read never passes the source's end.
    memcpy(dst, src, sizeof dst);
}

// Has to agree with factoryCountClasses: 0 is the component, 1 the controller. The put helpers
// below take every index but 0 as the controller, so callers check here first.
static bool validClass(int32 index) { return index == 0 || index == 1; }

// One object answers for all four factory interfaces with the same pointer. An unknown interface
// leaves null in *obj, while a null obj is refused before anything is written.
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
// Never reports 0, so a release leaves the factory usable however often the host calls it.
static uint32 factoryRelease(void*) { return 1; }

static tresult factoryGetFactoryInfo(void*, PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    putText(info->vendor, dataVendor);
    putText(info->url, dataVendorURL);
    putText(info->email, dataVendorEmail);
    // Tells the host that the UTF-16 class descriptions can be asked for.
    info->flags = kFactoryFlagUnicode;
    return kResultOk;
}

static int32 factoryCountClasses(void*) { return 2; }

// Fills the fields that all three description structures share. The array references fix the field
// sizes at compile time; the index is not checked here.
static void putClassInfo(int32 index, char (&cid)[16], int32& cardinality, char (&category)[32])
{
    memcpy(cid, index == 0 ? dataPluginCID.bytes : dataControllerCID.bytes, 16);
    cardinality = kManyInstances;
    if (index == 0)
        putText(category, dataPluginCategory);
    else
        putText(category, dataControllerCategory);
}

// The destination's character type picks between the two overloads, which lets
// putClassInfoExtended serve both structures with one body.
static void putName(char (&dst)[64], int32 index)
{
    if (index == 0)
        putText(dst, dataProductName);
    else
        putText(dst, dataVST3ControllerName);
}
static void putName(char16_t (&dst)[64], int32 index)
{
    putTextW(dst, index == 0 ? dataProductNameW : dataVST3ControllerNameW);
}

// Both checks come before the first write, so a refused call leaves the host's structure
// untouched.
static tresult factoryGetClassInfo(void*, int32 index, PClassInfo* info)
{
    if (!validClass(index))
        return kInvalidArgument;
    if (!info)
        return kInvalidArgument;
    putClassInfo(index, info->cid, info->cardinality, info->category);
    putName(info->name, index);
    return kResultOk;
}

// The extended descriptions differ only in the text type of name, vendor,
// version and SDK version: 8-bit, or UTF-16 copied as whole arrays.
static void putEmpty(char (&dst)[64]) { dst[0] = 0; }
// Only the first unit is cleared, enough to end the text; the other 63 keep what they held.
static void putEmpty(char16_t (&dst)[64]) { dst[0] = 0; }
static void putVersions(char (&version)[64], char (&sdkVersion)[64])
{
    putText(version, dataProductVersion);
    putText(sdkVersion, dataVST3SDKVersion);
}
static void putVersions(char16_t (&version)[64], char16_t (&sdkVersion)[64])
{
    putTextW(version, dataProductVersionW);
    putTextW(sdkVersion, dataVST3SDKVersionW);
}

// Info is PClassInfo2 or PClassInfoW. Class ID, category and subcategories are 8-bit in both, so
// only the name, vendor and version calls resolve differently.
template <typename Info>
static tresult putClassInfoExtended(int32 index, Info* info)
{
    if (!validClass(index))
        return kInvalidArgument;
    if (!info)
        return kInvalidArgument;
    putClassInfo(index, info->cid, info->cardinality, info->category);
    putName(info->name, index);
    if (index == 0) {
        // Lets the host run the component apart from its controller, so the two must not rely on
        // sharing memory.
        info->classFlags = kClassFlagDistributable;
        putText(info->subCategories, dataSubCategories);
    } else {
        info->classFlags = 0;
        putText(info->subCategories, "");
    }
    putEmpty(info->vendor); // the factory's vendor applies
    putVersions(info->version, info->sdkVersion);
    return kResultOk;
}

static tresult factoryGetClassInfo2(void*, int32 index, PClassInfo2* info) { return putClassInfoExtended(index, info); }

static tresult factoryGetClassInfoUnicode(void*, int32 index, PClassInfoW* info)
{
    return putClassInfoExtended(index, info);
}

// Class and interface IDs are compared as IDs, not as text, despite their string type. The
// matching create function then decides the result and what *obj receives; an unknown class gives
// null.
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

// The host's context is neither kept nor referenced.
static tresult factorySetHostContext(void*, FUnknown*) { return kNotImplemented; }

// Designated initializers must follow the order in which the table's members are declared.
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

// GetPluginFactory hands out this object's address, and the host makes its calls through the table
// pointer stored here.
Factory factory = {&factoryVtbl};
