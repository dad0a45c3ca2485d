// The loaded module against the golden sessions (tests/support/golden.h), the
// sessions expressed as a host's calls: parameter changes as points at offset
// 0 of the block that starts at their sample, a settled session as changes
// (or a state) taken in a call of no samples and then a switch off and on.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/component_rig.h"
#include "tests/support/golden.h"

namespace {

using golden::Session;
using testhost::Component;
using testhost::ParamChanges;
using testhost::ParamQueue;

// The normalised value whose plain value is v, for the parameters' ranges
// (Gain 0.1 to 10, Bias -2.5 to 2.5).
double normalized(uint64_t index, float v)
{
    return index == 0 ? (static_cast<double>(v) - 0.1) / 9.9 : (static_cast<double>(v) + 2.5) / 5.0;
}
Steinberg::Vst::ParamID idOf(uint64_t index) { return index == 0 ? testhost::gainId : testhost::biasId; }

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%016" PRIx64, v);
    return b;
}

void switchOffAndOn(Component& c)
{
    c.proc->setProcessing(false);
    c.comp->setActive(false);
    c.comp->setActive(true);
    c.proc->setProcessing(true);
}

enum class Settle { byChanges, byState };

// The session through the module's process calls, in blocks of the given
// sizes taken in turn (cut at each change).
std::vector<float> render(const Session& s, const std::vector<uint32_t>& sizes, Settle settle)
{
    Component c(true, true, true, s.rate);
    EXPECT_TRUE(c.ok());
    if (!c.ok())
        return {};
    if (s.settled) {
        if (settle == Settle::byChanges) {
            std::vector<ParamQueue> queues(s.changeCount);
            ParamChanges list;
            for (size_t k = 0; k < s.changeCount; ++k) {
                queues[k].id = idOf(s.changes[k].index);
                queues[k].points.push_back({0, normalized(s.changes[k].index, s.changes[k].value)});
                list.queues.push_back(&queues[k]);
            }
            EXPECT_EQ(c.changesOnly(&list), Steinberg::kResultOk);
        } else {
            float plain[2] = {1.0f, 0.0f};
            for (size_t k = 0; k < s.changeCount; ++k)
                plain[s.changes[k].index] = s.changes[k].value;
            EXPECT_EQ(c.setState(plain[0], plain[1]), Steinberg::kResultOk);
            EXPECT_EQ(c.changesOnly(nullptr), Steinberg::kResultOk); // the loaded values are taken
        }
        switchOffAndOn(c);
    }
    const std::vector<float> x = golden::input(s);
    std::vector<float> y(s.n);
    const std::vector<uint32_t> starts = golden::blockStarts(s, sizes);
    size_t next = 0;
    for (size_t b = 0; b + 1 < starts.size(); ++b) {
        const uint32_t at = starts[b], n = starts[b + 1] - at;
        std::vector<ParamQueue> queues;
        queues.reserve(s.changeCount);
        ParamChanges list;
        for (; !s.settled && next < s.changeCount && s.changes[next].at == at; ++next) {
            queues.emplace_back();
            queues.back().id = idOf(s.changes[next].index);
            queues.back().points.push_back({0, normalized(s.changes[next].index, s.changes[next].value)});
            list.queues.push_back(&queues.back());
        }
        EXPECT_EQ(c.process(x.data() + at, y.data() + at, static_cast<Steinberg::int32>(n), &list),
                  Steinberg::kResultOk);
    }
    return y;
}

#if defined(__APPLE__)
#define SKIP_WHERE_THE_WORDS_DIFFER() GTEST_SKIP() << "the macOS resampler words give other bits"
#else
#define SKIP_WHERE_THE_WORDS_DIFFER() (void)0
#endif

struct Schedule {
    const char* name;
    std::vector<uint32_t> sizes;
    Settle settle;
};
const Schedule schedules[] = {
    {"blocks of 512, settled by changes", {512}, Settle::byChanges},
    {"blocks of 1, 7, 16, 33, 512, settled by changes", {1, 7, 16, 33, 512}, Settle::byChanges},
    {"blocks of 4096, settled by a state", {4096}, Settle::byState},
};

TEST(GoldenModule, ProcessGivesThePublishedOutput)
{
    SKIP_WHERE_THE_WORDS_DIFFER();
    for (const Schedule& sch : schedules)
        for (const Session& s : golden::sessions) {
            if (!s.settled && sch.settle == Settle::byState)
                continue; // a state cannot place a change inside the session
            SCOPED_TRACE(std::string(s.name) + ", " + sch.name);
            const std::vector<float> y = render(s, sch.sizes, sch.settle);
            ASSERT_EQ(y.size(), s.n);
            EXPECT_EQ(hex(golden::fnv1a(y)), hex(s.outputHash));
            EXPECT_EQ(golden::word(y[0]), s.first[0]);
            EXPECT_EQ(golden::word(y[s.n - 1]), s.last);
        }
}

} // namespace
