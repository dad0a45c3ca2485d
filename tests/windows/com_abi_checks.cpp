// Checked by the compiler, so that a Windows module that cannot run on the
// build machine (arm64) is still known to speak COM like the x86-64 one: the
// result codes are the COM values and every identifier is laid out in COM
// byte order, exactly as Steinberg's headers lay out the same four words.
#include <cstdint>

#include "pluginterfaces/base/funknown.h"

#include "abi/vst3.h"
#include "vst3/vst3_records.h"

namespace {

constexpr bool sameBytes(const vst3::Uid& ours, const Steinberg::TUID sdk)
{
    for (int i = 0; i < 16; ++i)
        if (ours.bytes[i] != sdk[i])
            return false;
    return true;
}

// The first word and both halves of the second stored little-endian.
constexpr bool comOrder(const vst3::Uid& u, uint32_t l1, uint32_t l2)
{
    const auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(u.bytes[i])); };
    return (b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) == l1 && (b(4) | b(5) << 8) == (l2 >> 16) &&
           (b(6) | b(7) << 8) == (l2 & 0xFFFF);
}

#define OSTRILO_SAME_AS_SDK(ours, l1, l2, l3, l4)                                            \
    constexpr Steinberg::TUID ours##_sdk = INLINE_UID(l1, l2, l3, l4);                       \
    static_assert(sameBytes(ours, ours##_sdk), #ours " differs from the SDK's layout");      \
    static_assert(comOrder(ours, l1, l2), #ours " is not in COM byte order")

OSTRILO_SAME_AS_SDK(dataPluginCID, 0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96);
OSTRILO_SAME_AS_SDK(dataControllerCID, 0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48);
using namespace vst3;
OSTRILO_SAME_AS_SDK(IPluginFactory3_iid, 0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
OSTRILO_SAME_AS_SDK(IComponent_iid, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
OSTRILO_SAME_AS_SDK(IAudioProcessor_iid, 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
OSTRILO_SAME_AS_SDK(IEditController_iid, 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

static_assert(kResultOk == Steinberg::kResultOk && kResultOk == 0);
static_assert(kResultFalse == Steinberg::kResultFalse && kResultFalse == 1);
static_assert(kNoInterface == Steinberg::kNoInterface && static_cast<uint32_t>(kNoInterface) == 0x80004002u);
static_assert(kNotImplemented == Steinberg::kNotImplemented && static_cast<uint32_t>(kNotImplemented) == 0x80004001u);
static_assert(kInvalidArgument == Steinberg::kInvalidArgument && static_cast<uint32_t>(kInvalidArgument) == 0x80070057u);
static_assert(kOutOfMemory == Steinberg::kOutOfMemory && static_cast<uint32_t>(kOutOfMemory) == 0x8007000Eu);

} // namespace
