// The controller reads the component's state whole, but a stream that claims
// more than any state of this plug-in can be is refused before anything is
// read or allocated for it, whatever its tell says, and nothing changes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/component_rig.h"

using namespace Steinberg;
using namespace testhost;

namespace {

// Reports `claimed` as its length when it stands at its end.
class ClaimingStream : public MemoryStream {
public:
    int64_t claimed;
    ClaimingStream(std::vector<uint8_t> bytes, int64_t claim) : MemoryStream(std::move(bytes)), claimed(claim) {}
    tresult PLUGIN_API tell(int64* p) override
    {
        ++tellCalls;
        *p = pos == static_cast<int64_t>(data.size()) ? claimed : pos;
        return kResultOk;
    }
};

std::vector<uint8_t> stateOf(size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    const float values[2] = {2.0f, -1.0f};
    std::memcpy(bytes.data(), values, std::min(size, sizeof values));
    return bytes;
}

constexpr int64_t mebibyte = int64_t{1} << 20;

struct Case {
    const char* what;
    size_t bytes;   // what the stream holds
    int64_t length; // what its tell reports at the end
    tresult expected;
};

const Case cases[] = {
    {"12 bytes", 12, 12, kResultOk},
    {"a mebibyte", size_t(mebibyte), mebibyte, kResultOk},
    {"a byte more than a mebibyte", size_t(mebibyte) + 1, mebibyte + 1, kResultFalse},
    {"claims 2 GiB", 8, int64_t{1} << 31, kResultFalse},
    {"claims 2 TiB", 8, int64_t{1} << 41, kResultFalse},
    {"claims the largest length", 8, std::numeric_limits<int64_t>::max(), kResultFalse},
};

TEST(ControllerStateLength, LongerThanAnyStateIsRefusedUnread)
{
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto* ctl = create<Vst::IEditController>(controllerCID, Vst::IEditController_iid);
        ASSERT_NE(ctl, nullptr);
        ASSERT_EQ(ctl->setParamNormalized(biasId, 0.75), kResultOk);
        ClaimingStream s(stateOf(k.bytes), k.length);
        EXPECT_EQ(ctl->setComponentState(&s), k.expected);
        double gain = ctl->getParamNormalized(gainId), bias = ctl->getParamNormalized(biasId);
        if (k.expected == kResultOk) {
            EXPECT_EQ(gain, 0.1919191919191919);
            EXPECT_EQ(bias, 0.3);
            EXPECT_GE(s.readCalls, 1);
        } else {
            EXPECT_EQ(gain, 0.09090909090909091);
            EXPECT_EQ(bias, 0.75);
            EXPECT_EQ(s.readCalls, 0);
        }
        EXPECT_EQ(ctl->release(), 0u);
    }
}

} // namespace
