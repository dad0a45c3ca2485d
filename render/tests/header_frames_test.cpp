// The frames a WAV or AIFF header announces, from headers built byte by byte:
// chunk order and padding, both byte orders, and the headers that announce
// no length (streamed, compressed, not audio at all).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "render/header_frames.h"

namespace {

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

// fmt chunk body: tag, channels, rate, bytes/s, block align, bits.
std::string fmtBody(bool big, uint32_t tag, uint32_t channels, uint32_t blockAlign)
{
    auto w16 = big ? be16 : le16;
    auto w32 = big ? be32 : le32;
    return w16(tag) + w16(channels) + w32(48000) + w32(48000 * blockAlign) + w16(blockAlign) + w16(blockAlign * 8 / channels);
}

std::string chunk(bool big, const std::string& id, const std::string& body)
{
    std::string c = id + (big ? be32 : le32)(static_cast<uint32_t>(body.size())) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

std::string wav(bool big, uint32_t tag, uint32_t channels, uint32_t blockAlign, uint32_t dataSize,
                const std::string& before = "")
{
    std::string body = "WAVE" + chunk(big, "fmt ", fmtBody(big, tag, channels, blockAlign)) + before;
    body += "data" + (big ? be32 : le32)(dataSize) + std::string(64, '\0'); // the audio itself cut short
    return (big ? "RIFX" : "RIFF") + (big ? be32 : le32)(static_cast<uint32_t>(body.size())) + body;
}

std::string aiff(const char* kind, uint32_t frames)
{
    std::string comm = be16(2) + be32(frames) + be16(16) + std::string(10, '\0');
    std::string body = std::string(kind) + chunk(true, "COMM", comm) + chunk(true, "SSND", std::string(16, '\0'));
    return "FORM" + be32(static_cast<uint32_t>(body.size())) + body;
}

struct Header {
    const char* name;
    std::string bytes;
    long long frames;
};

void PrintTo(const Header& h, std::ostream* os) { *os << h.name; }

class DeclaredFrames : public ::testing::TestWithParam<Header> {};

TEST_P(DeclaredFrames, ReadsWhatTheHeaderAnnounces)
{
    const Header& h = GetParam();
    const std::string path = std::string(RENDER_WORK_DIR) + "/header_" + h.name;
    std::filesystem::create_directories(RENDER_WORK_DIR);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(h.bytes.data(), 1, h.bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(hframes::declaredFrames(path), h.frames);
}

const Header kHeaders[] = {
    {"pcm16_stereo", wav(false, 1, 2, 4, 4000), 1000},
    {"float_mono", wav(false, 3, 1, 4, 4000), 1000},
    {"extensible", wav(false, 0xFFFE, 2, 6, 6000), 1000},
    {"odd_chunk_before_data", wav(false, 1, 1, 2, 200, chunk(false, "LIST", "abc")), 100},
    {"big_endian_rifx", wav(true, 1, 2, 4, 4000), 1000},
    {"streamed_size", wav(false, 1, 2, 4, 0xFFFFFFFF), -1},
    {"zero_size", wav(false, 1, 2, 4, 0), -1},
    {"adpcm_blocks", wav(false, 0x11, 1, 256, 4096), -1},
    {"aiff", aiff("AIFF", 48000), 48000},
    {"aifc", aiff("AIFC", 12345), 12345},
    {"not_audio", "just some text, long enough for a header", -1},
    {"cut_in_the_header", wav(false, 1, 2, 4, 4000).substr(0, 30), -1},
    {"rf64", "RF64" + le32(0xFFFFFFFF) + "WAVE" + std::string(64, '\0'), -1},
};

INSTANTIATE_TEST_SUITE_P(Headers, DeclaredFrames, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<Header>& i) { return std::string(i.param.name); });

} // namespace
