// The VST 3 binary interface as this plug-in speaks it: basic types, result
// codes, identifiers, the records that cross the boundary and the function
// tables of every interface used, in the published slot order. Written from
// the published layouts; the tests check each one against the official headers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using TChar = char16_t;
using char8 = char;
using char16 = char16_t;
using TUID = char[16];
using FIDString = const char8*;
using String128 = TChar[128];

using ParamID = uint32;
using ParamValue = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using SpeakerArrangement = uint64;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using CtrlNumber = int16;

// Result codes: COM's values on Windows, the SDK's own elsewhere.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002L);
inline constexpr tresult kResultOk = 0;
// Same value as kResultOk, so a method that answers yes or no reports yes with the ordinary
// success code, and no with kResultFalse, which is 1 and not an error.
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
// The hexadecimal literal is too large for a signed 32-bit value; the cast keeps the bit pattern
// and makes it negative: 0x80070057 becomes -2147024809. Failures in this branch are therefore
// below zero, while kResultFalse is not.
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057L);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001L);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005L);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFL);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000EL);
#else
// In this branch only kNoInterface is negative; the other errors are 2 to 6. A COM-style test on
// the sign would take kInvalidArgument for success, so portable code compares with kResultOk or
// kResultTrue.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte identifier from its four 32-bit words: COM byte order on Windows
// (first word and both halves of the second little-endian), big-endian words
// everywhere else.
struct Uid {
    // The array is wrapped in a struct because a function cannot return a bare array, and makeUid
    // has to return one by value at compile time.
    char bytes[16];
};

// The byte order decides whether a host's identifiers match. For the words 0xE831FF31, 0xF2D54301
// the first eight bytes are 31 FF 31 E8 D5 F2 01 43 on Windows and E8 31 FF 31 F2 D5 43 01
// elsewhere. The last eight bytes come out the same in both branches.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
#if defined(_WIN32)
    // The second word is stored as two 16-bit halves, high half first, each with its low byte
    // first; it is not one reversed 32-bit word. The explicit char casts are needed because braces
    // reject narrowing conversions.
    return Uid{{
        char(l1 & 0xFF), char((l1 >> 8) & 0xFF), char((l1 >> 16) & 0xFF), char(l1 >> 24),
        char((l2 >> 16) & 0xFF), char(l2 >> 24), char(l2 & 0xFF), char((l2 >> 8) & 0xFF),
        char(l3 >> 24), char((l3 >> 16) & 0xFF), char((l3 >> 8) & 0xFF), char(l3 & 0xFF),
        char(l4 >> 24), char((l4 >> 16) & 0xFF), char((l4 >> 8) & 0xFF), char(l4 & 0xFF),
    }};
#else
    return Uid{{
        char(l1 >> 24), char((l1 >> 16) & 0xFF), char((l1 >> 8) & 0xFF), char(l1 & 0xFF),
        char(l2 >> 24), char((l2 >> 16) & 0xFF), char((l2 >> 8) & 0xFF), char(l2 & 0xFF),
        char(l3 >> 24), char((l3 >> 16) & 0xFF), char((l3 >> 8) & 0xFF), char(l3 & 0xFF),
        char(l4 >> 24), char((l4 >> 16) & 0xFF), char((l4 >> 8) & 0xFF), char(l4 & 0xFF),
    }};
#endif
}

// Identifiers are always compared as whole 16-byte values.
inline bool uidEqual(const void* a, const Uid& b)
{
    // A null pointer matches nothing and is never read. Otherwise 16 bytes must be readable at a;
    // memcmp needs no alignment and, unlike a string comparison, does not stop at a zero byte.
    return a && memcmp(a, b.bytes, 16) == 0;
}

// Being inline, each identifier is a single object across all the translation units that include
// this header, so it may be defined here.
inline constexpr Uid FUnknown_iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// This interface has no table of its own here: its initialize and terminate sit right after the
// three common slots in both IComponentVtbl and IEditControllerVtbl, so a pointer to either can
// also answer for this identifier.
inline constexpr Uid IPluginBase_iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
// The three factory identifiers share IPluginFactory3Vtbl, because each later version only appends
// slots to the one before.
inline constexpr Uid IPluginFactory_iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid IPluginFactory2_iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid IPluginFactory3_iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid IComponent_iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid IAudioProcessor_iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid IProcessContextRequirements_iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid IEditController_iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid IMidiMapping_iid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid IBStream_iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid IParameterChanges_iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid IParamValueQueue_iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid IComponentHandler_iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

// Enumerations used.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr int32 kFactoryFlagUnicode = 1 << 4;
inline constexpr uint32 kClassFlagDistributable = 1 << 0;
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr uint32 kDefaultActive = 1 << 0;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
// The shift is done in int and gives 0x80000 before widening to 64 bits. A speaker at bit 31 or
// above would need a 64-bit operand on the left.
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

// Records. Natural alignment matches the published packing on x86-64.
struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// Begins with the same four members as PClassInfo, 116 bytes in all, and appends the rest.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion widen to 16-bit characters; category and subCategories
// stay 8-bit. The array lengths count characters, so name takes 128 bytes here against 64 in
// PClassInfo2, and the two records cannot be copied onto each other whole.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // The three int32 members end at byte 12, so natural alignment puts four bytes of padding
    // before this double, at offset 16.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    // Both members share the same storage. ProcessData's symbolicSampleSize says which one holds:
    // kSample32 means channelBuffers32, kSample64 means channelBuffers64. Either way it is an
    // array of numChannels pointers, one per channel.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// ProcessData holds only pointers to these types, so declaring their names is enough at this
// point.
struct IParameterChanges;
struct IEventList;
struct ProcessContext;

// Five int32 members fill 20 bytes and the pointers start at offset 24 on x86-64. The members must
// keep this order, since the host fills the record by offset.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Function tables. Every slot takes the interface pointer it was called
// through first; the tables list the slots in the published order.
#define VST3_UNKNOWN_SLOTS                                              \
    tresult (*queryInterface)(void* self, const TUID iid, void** obj); \
    uint32 (*addRef)(void* self);                                       \
    uint32 (*release)(void* self)

// Every table in this header opens with these three slots, which is why any interface pointer can
// be treated as an FUnknown to query it or count references.
struct FUnknownVtbl {
    VST3_UNKNOWN_SLOTS;
};

// An interface pointer is the address of a table pointer. A call reads the table through it and
// passes the same pointer back as self: p->vtbl->release(p).
struct FUnknown {
    const FUnknownVtbl* vtbl;
};

// Slots 0 to 2 are the common ones, 3 to 6 belong to the first factory version, 7 to the second, 8
// and 9 to the third. Moving or inserting a slot would make hosts call the wrong function.
struct IPluginFactory3Vtbl {
    VST3_UNKNOWN_SLOTS;
    tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
    int32 (*countClasses)(void* self);
    tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
    // Although typed as strings, cid and iid point to 16 raw bytes that may contain zeros;
    // FUnknown_iid starts with several. Compare them with uidEqual, not strcmp.
    tresult (*createInstance)(void* self, FIDString cid, FIDString iid, void** obj);
    tresult (*getClassInfo2)(void* self, int32 index, PClassInfo2* info);
    tresult (*getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
    tresult (*setHostContext)(void* self, FUnknown* context);
};

struct IBStream;

struct IComponentVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult (*initialize)(void* self, FUnknown* context);
    tresult (*terminate)(void* self);
    // An array parameter is really a pointer, so the callee writes 16 bytes into the caller's
    // storage, and sizeof(classId) would give the size of a pointer.
    tresult (*getControllerClassId)(void* self, TUID classId);
    tresult (*setIoMode)(void* self, IoMode mode);
    int32 (*getBusCount)(void* self, MediaType type, BusDirection dir);
    tresult (*getBusInfo)(void* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
    tresult (*getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult (*activateBus)(void* self, MediaType type, BusDirection dir, int32 index, TBool state);
    tresult (*setActive)(void* self, TBool state);
    tresult (*setState)(void* self, IBStream* state);
    tresult (*getState)(void* self, IBStream* state);
};

struct IAudioProcessorVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns,
                                  SpeakerArrangement* outputs, int32 numOuts);
    tresult (*getBusArrangement)(void* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
    tresult (*canProcessSampleSize)(void* self, int32 symbolicSampleSize);
    uint32 (*getLatencySamples)(void* self);
    tresult (*setupProcessing)(void* self, ProcessSetup* setup);
    tresult (*setProcessing)(void* self, TBool state);
    tresult (*process)(void* self, ProcessData* data);
    uint32 (*getTailSamples)(void* self);
};

struct IProcessContextRequirementsVtbl {
    VST3_UNKNOWN_SLOTS;
    uint32 (*getProcessContextRequirements)(void* self);
};

struct IComponentHandler;
struct IPlugView;

// After initialize and terminate the slots differ from IComponentVtbl: setState is slot 6 here and
// slot 12 there. An object offering both interfaces therefore needs a separate table pointer for
// each.
struct IEditControllerVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult (*initialize)(void* self, FUnknown* context);
    tresult (*terminate)(void* self);
    tresult (*setComponentState)(void* self, IBStream* state);
    tresult (*setState)(void* self, IBStream* state);
    tresult (*getState)(void* self, IBStream* state);
    int32 (*getParameterCount)(void* self);
    tresult (*getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
    // The pointer carries no length; the published signature passes a String128 here, so at most
    // 128 characters fit, terminator included.
    tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, TChar* string);
    tresult (*getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
    // The value itself is returned, as in the next two slots, so there is no result code to report
    // an unknown id with.
    ParamValue (*normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
    ParamValue (*plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
    ParamValue (*getParamNormalized)(void* self, ParamID id);
    tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);
    tresult (*setComponentHandler)(void* self, IComponentHandler* handler);
    IPlugView* (*createView)(void* self, FIDString name);
};

struct IMidiMappingVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult (*getMidiControllerAssignment)(void* self, int32 busIndex, int16 channel,
                                           CtrlNumber midiControllerNumber, ParamID* id);
};

// Host objects the plug-in calls.
struct IBStreamVtbl {
    VST3_UNKNOWN_SLOTS;
    // The count actually read comes back through numBytesRead, apart from the result code, so a
    // caller that needs a full record has to check both.
    tresult (*read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
    tresult (*write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
    tresult (*seek)(void* self, int64 pos, int32 mode, int64* result);
    tresult (*tell)(void* self, int64* pos);
};

struct IBStream {
    const IBStreamVtbl* vtbl;
};

struct IParamValueQueue;

struct IParameterChangesVtbl {
    VST3_UNKNOWN_SLOTS;
    int32 (*getParameterCount)(void* self);
    IParamValueQueue* (*getParameterData)(void* self, int32 index);
    // The published method takes the id by reference, which crosses the binary boundary as a
    // pointer; the same holds for the output arguments of getPoint below.
    IParamValueQueue* (*addParameterData)(void* self, const ParamID* id, int32* index);
};

struct IParameterChanges {
    const IParameterChangesVtbl* vtbl;
};

struct IParamValueQueueVtbl {
    VST3_UNKNOWN_SLOTS;
    ParamID (*getParameterId)(void* self);
    int32 (*getPointCount)(void* self);
    tresult (*getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
    tresult (*addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};

struct IParamValueQueue {
    const IParamValueQueueVtbl* vtbl;
};

struct IComponentHandlerVtbl {
    VST3_UNKNOWN_SLOTS;
    // An edit is bracketed: beginEdit, then any number of performEdit calls, then endEdit, all
    // with the same id.
    tresult (*beginEdit)(void* self, ParamID id);
    tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);
    tresult (*endEdit)(void* self, ParamID id);
    tresult (*restartComponent)(void* self, int32 flags);
};

struct IComponentHandler {
    const IComponentHandlerVtbl* vtbl;
};

#undef VST3_UNKNOWN_SLOTS

// The record that holds an interface's table member, from the interface
// pointer (the address of that member).
template <typename Record>
inline Record* recordOf(void* self, size_t memberOffset)
{
    // Stepping back through char* makes the offset count bytes: with the member at offset 8, an
    // interface pointer of 0x1008 gives the record at 0x1000. The pointer must be the address of
    // exactly that member, as nothing here can detect a mismatch.
    return reinterpret_cast<Record*>(static_cast<char*>(self) - memberOffset);
}

} // namespace vst3

// A macro because offsetof needs the member's name, which a function cannot receive. Taking the
// offset from the same name keeps it right when members of the record move.
#define VST3_RECORD(Record, member, self) \
    (::vst3::recordOf<Record>((self), offsetof(Record, member)))

#if defined(_WIN32)
// C linkage keeps the exported name unmangled, so a host can look up an entry point by its plain
// name.
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol exported even when the build hides symbols by default.
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif
