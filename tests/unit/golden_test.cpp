// The engine against the golden sessions (tests/support/golden.h): every path
// that produces output, compared with values evaluated outside this code base.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/vector_codes.h"
#include "tests/support/golden.h"

namespace {

using golden::Session;

// The generator and the hash first, on their own: a session that fails below
// with these passing fails in the engine.
TEST(GoldenInput, Fnv1aOfKnownStrings) {
    struct Case {
        const char* text;
        uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(golden::fnv1a(c.text, std::strlen(c.text)), c.hash) << '"' << c.text << '"';
}

TEST(GoldenInput, SessionInputsHashAsPublished) {
    for (const Session& s : golden::sessions) {
        const std::vector<float> x = golden::input(s);
        ASSERT_EQ(x.size(), s.n) << s.name;
        EXPECT_EQ(golden::fnv1a(x), s.inputHash) << s.name;
    }
}

// The first LCG states by hand: 12345 * 1664525 + 1013904223 mod 2^32 =
// 87628868, then 71072467; S1's first two samples follow from them.
TEST(GoldenInput, FirstSamplesByHand) {
    const std::vector<float> x = golden::input(golden::sessions[0]);
    EXPECT_EQ(golden::word(x[0]), golden::word((342300.0f / 16777216.0f - 0.5f) * 3.0f));
    EXPECT_EQ(golden::word(x[1]), golden::word((277626.0f / 16777216.0f - 0.5f) * 3.0f));
}

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%016" PRIx64, v);
    return b;
}
std::string hex32(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08" PRIx32, v);
    return b;
}

// The output against the session's published values.
void expect_golden(const Session& s, const std::vector<float>& y, uint64_t hash) {
    ASSERT_EQ(y.size(), s.n);
    EXPECT_EQ(hex(golden::fnv1a(y)), hex(hash)) << s.name << ": output hash";
    if (hash != s.outputHash) return; // the words are those of the flushed run
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(hex32(golden::word(y[k])), hex32(s.first[k])) << s.name << ": word " << k;
    EXPECT_EQ(hex32(golden::word(y[s.n - 1])), hex32(s.last)) << s.name << ": last word";
}

// How a run hands the samples to the engine: the mono calls, or
// engine_process2 with the session on its first or its second channel.
enum class Path { whole, blocks, chunked, pair_first, pair_second, pair_first_blocks, pair_second_blocks };

bool on_pair(Path p) { return p >= Path::pair_first; }
bool in_blocks(Path p) { return p == Path::blocks || p == Path::pair_first_blocks || p == Path::pair_second_blocks; }

// The engine as the component's initialize and switch-on leave it, then the
// session's parameters.
void start(Engine* e, const Session& s, uint8_t isa) {
    engine_init(e);
    engine_set_isa(e, isa);
    engine_set_parameter(e, ENGINE_PARAM_GAIN, 1.0f);
    engine_set_parameter(e, ENGINE_PARAM_BIAS, 0.0f);
    engine_set_sample_rate(e, s.rate);
    engine_reset(e);
    if (s.settled) {
        for (size_t c = 0; c < s.changeCount; ++c)
            engine_set_parameter(e, s.changes[c].index, s.changes[c].value);
        engine_set_sample_rate(e, s.rate);
        engine_reset(e);
    }
}

// The session processed along `path` in the given vector code. On a pair the
// other channel carries another signal (the next session's input, repeated
// to this one's length) through an engine given the same parameters.
std::vector<float> run(const Session& s, Path path, uint8_t isa) {
    const std::vector<float> x = golden::input(s);
    std::vector<float> other(s.n);
    if (on_pair(path)) {
        const size_t next = static_cast<size_t>(&s - golden::sessions + 1) % std::size(golden::sessions);
        const std::vector<float> o = golden::input(golden::sessions[next]);
        for (size_t i = 0; i < s.n; ++i)
            other[i] = o[i % o.size()];
    }
    const bool first = path == Path::pair_first || path == Path::pair_first_blocks;
    Engine e, e_other;
    start(&e, s, isa);
    start(&e_other, s, isa);
    const std::vector<uint32_t> sizes =
        in_blocks(path) ? std::vector<uint32_t>{1, 7, 16, 33, 512} : std::vector<uint32_t>{s.n};
    const std::vector<uint32_t> starts = golden::blockStarts(s, sizes);
    std::vector<float> y(s.n), y_other(s.n);
    size_t c = 0;
    for (size_t b = 0; b + 1 < starts.size(); ++b) {
        const uint32_t at = starts[b], n = starts[b + 1] - at;
        for (; !s.settled && c < s.changeCount && s.changes[c].at == at; ++c) {
            engine_set_parameter(&e, s.changes[c].index, s.changes[c].value);
            engine_set_parameter(&e_other, s.changes[c].index, s.changes[c].value);
        }
        if (path == Path::chunked) {
            engine_process_chunked(&e, x.data() + at, y.data() + at, n);
        } else if (on_pair(path)) {
            const float* xs[2] = {x.data() + at, other.data() + at};
            float* ys[2] = {y.data() + at, y_other.data() + at};
            if (first) {
                engine_process2(&e, &e_other, xs, ys, n);
            } else {
                const float* xs_swapped[2] = {xs[1], xs[0]};
                float* ys_swapped[2] = {ys[1], ys[0]};
                engine_process2(&e_other, &e, xs_swapped, ys_swapped, n);
            }
        } else {
            const float* xs[1] = {x.data() + at};
            float* ys[1] = {y.data() + at};
            engine_process(&e, xs, ys, n);
        }
    }
    return y;
}

// Flush-to-zero and denormals-are-zero as the component sets them around
// the engine (or kept, for S3's second hash).
std::vector<float> run_in_mode(const Session& s, Path path, uint8_t isa, bool flush) {
#if defined(TEST_DENORMAL_MODE)
    testsupport::DenormalMode mode(flush);
#else
    (void)flush;
#endif
    return run(s, path, isa);
}

// On macOS the resampler's filter words differ in their last bits (see
// dsp/sv_src_int.h), so the output does too; there only the paths'
// comparisons with each other apply.
#if defined(__APPLE__)
#define SKIP_WHERE_THE_WORDS_DIFFER() GTEST_SKIP() << "the macOS resampler words give other bits"
#else
#define SKIP_WHERE_THE_WORDS_DIFFER() (void)0
#endif

// The literal chain: the dsp/ modules in chunks, as they define the signal.
TEST(Golden, LiteralChain) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    for (const Session& s : golden::sessions)
        expect_golden(s, run_in_mode(s, Path::chunked, ENGINE_ISA_BASE, s.flush), s.outputHash);
}

#if defined(TEST_DENORMAL_MODE)
TEST(Golden, LiteralChainKeepingSubnormals) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    const Session& s3 = golden::sessions[2];
    expect_golden(s3, run_in_mode(s3, Path::chunked, ENGINE_ISA_BASE, false), golden::s3UnflushedHash);
}
#endif

// engine_process, over the whole session in one call and in uneven blocks,
// in each vector code; one the processor cannot run is a skip, not a pass.
class GoldenVectorCode : public testsupport::VectorCodeTest {};

TEST_P(GoldenVectorCode, MatchesTheLiteralChain) {
    for (const Session& s : golden::sessions) {
        const std::vector<float> want = run_in_mode(s, Path::chunked, ENGINE_ISA_BASE, s.flush);
        for (Path p : {Path::whole, Path::blocks}) {
            const std::vector<float> got = run_in_mode(s, p, isa(), s.flush);
            EXPECT_EQ(hex(golden::fnv1a(got)), hex(golden::fnv1a(want)))
                << s.name << (p == Path::whole ? ", one call" : ", uneven blocks");
        }
    }
}

TEST_P(GoldenVectorCode, WholeSession) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    for (const Session& s : golden::sessions)
        expect_golden(s, run_in_mode(s, Path::whole, isa(), s.flush), s.outputHash);
}

TEST_P(GoldenVectorCode, UnevenBlocks) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    for (const Session& s : golden::sessions)
        expect_golden(s, run_in_mode(s, Path::blocks, isa(), s.flush), s.outputHash);
}

// Each channel of engine_process2, the other one busy with another signal.
TEST_P(GoldenVectorCode, EitherChannelOfAPair) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    const struct {
        Path path;
        const char* name;
    } paths[] = {{Path::pair_first, "first channel, one call"},
                 {Path::pair_second, "second channel, one call"},
                 {Path::pair_first_blocks, "first channel, uneven blocks"},
                 {Path::pair_second_blocks, "second channel, uneven blocks"}};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        for (const Session& s : golden::sessions)
            expect_golden(s, run_in_mode(s, p.path, isa(), s.flush), s.outputHash);
#if defined(TEST_DENORMAL_MODE)
        const Session& s3 = golden::sessions[2];
        expect_golden(s3, run_in_mode(s3, p.path, isa(), false), golden::s3UnflushedHash);
#endif
    }
}

#if defined(TEST_DENORMAL_MODE)
TEST_P(GoldenVectorCode, KeepingSubnormals) {
    SKIP_WHERE_THE_WORDS_DIFFER();
    const Session& s3 = golden::sessions[2];
    for (Path p : {Path::whole, Path::blocks})
        expect_golden(s3, run_in_mode(s3, p, isa(), false), golden::s3UnflushedHash);
}
#endif

INSTANTIATE_TEST_SUITE_P(Engine, GoldenVectorCode, testsupport::vectorCodes(), testsupport::vectorCodeName);

} // namespace
