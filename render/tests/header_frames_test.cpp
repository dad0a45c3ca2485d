// The frames a WAV, RF64, AIFF, FLAC or CAF header announces, from headers
// built byte by byte: chunk order and padding, both byte orders, sizes up to
// the largest each field holds, and the headers that announce no length
// (streamed, compressed, unknown, not audio at all).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "render/header_frames.h"

namespace {

// The braces build the string from single characters, so zero bytes count towards its length.
// le32(4000) is A0 0F 00 00, and be32 gives the same bytes in reverse.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

// fmt chunk body: tag, channels, rate, bytes/s, block align, bits.
std::string fmtBody(bool big, uint32_t tag, uint32_t channels, uint32_t blockAlign)
{
    // The bits per sample follow from the block size: 4 bytes for 2 channels make 16 bits, and 6
    // bytes make 24.
    auto w16 = big ? be16 : le16;
    auto w32 = big ? be32 : le32;
    return w16(tag) + w16(channels) + w32(48000) + w32(48000 * blockAlign) + w16(blockAlign) + w16(blockAlign * 8 / channels);
}

std::string chunk(bool big, const std::string& id, const std::string& body)
{
    // The size field excludes the padding byte that brings an odd body to an even length: "abc"
    // announces 3 but takes up 4 bytes. A reader that skips just the announced size lands one byte
    // short of the next chunk.
    std::string c = id + (big ? be32 : le32)(static_cast<uint32_t>(body.size())) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

// dataSize is only what the header claims; 64 bytes follow whatever it says. The expected count is
// dataSize / blockAlign, so 4000 with 4 gives 1000 frames. The chunks in before go between fmt and
// data.
std::string wav(bool big, uint32_t tag, uint32_t channels, uint32_t blockAlign, uint32_t dataSize,
                const std::string& before = "")
{
    std::string body = "WAVE" + chunk(big, "fmt ", fmtBody(big, tag, channels, blockAlign)) + before;
    body += "data" + (big ? be32 : le32)(dataSize) + std::string(64, '\0'); // the audio itself cut short
    return (big ? "RIFX" : "RIFF") + (big ? be32 : le32)(static_cast<uint32_t>(body.size())) + body;
}

std::string aiff(const char* kind, uint32_t frames)
{
    // The frame count stands in COMM itself, after the channels. The sample rate is left as ten
    // zero bytes, and SSND is too short to match, so the count cannot come from anywhere else.
    std::string comm = be16(2) + be32(frames) + be16(16) + std::string(10, '\0');
    std::string body = std::string(kind) + chunk(true, "COMM", comm) + chunk(true, "SSND", std::string(16, '\0'));
    return "FORM" + be32(static_cast<uint32_t>(body.size())) + body;
}

std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }
std::string be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v)); }

// RF64 or BW64: the real data size in ds64, the 32-bit one 0xFFFFFFFF.
std::string rf64(const char* magic, uint64_t dataSize, uint32_t data32 = 0xFFFFFFFF)
{
    // The fields are the RIFF size, the data size, the sample count and the table length. The
    // sample count stays 0, so the frames must follow from the data size: 6000 / 6 = 1000.
    std::string ds64 = le64(dataSize + 100) + le64(dataSize) + le64(0) + le32(0);
    std::string body = "WAVE" + chunk(false, "ds64", ds64) + chunk(false, "fmt ", fmtBody(false, 1, 2, 6));
    body += "data" + le32(data32) + std::string(64, '\0');
    return magic + le32(0xFFFFFFFF) + body;
}

// fLaC and STREAMINFO (48 kHz, stereo, 16 bits) with a 36-bit sample count.
std::string flac(uint64_t samples, const std::string& before = "")
{
    std::string info = be16(4096) + be16(4096) + std::string(6, '\0');
    // Packed bit by bit: 20 bits of rate (0x0BB80 is 48000), 3 bits of channels less one, 5 bits
    // of sample size less one, then the 36-bit count, whose top four bits share the last byte
    // here.
    info += std::string{char(0x0B), char(0xB8), char(0x02 | 0x00), char(0xF0 | ((samples >> 32) & 0x0F))};
    info += be32(static_cast<uint32_t>(samples)) + std::string(16, '\0');
    // 0x80 marks STREAMINFO as the last metadata block, and 34 is the length of info: 4 + 6 + 8 +
    // 16 bytes.
    return before + "fLaC" + std::string{char(0x80), 0, 0, 34} + info + std::string(64, '\0');
}

// An ID3 size has seven bits in each byte and only the last is filled, so size must stay below
// 128.
std::string id3(size_t size) { return "ID3" + std::string{4, 0, 0, 0, 0, 0, char(size)} + std::string(size, '\0'); }

// The size is passed apart from the body, so that a data chunk can announce far more than it
// holds.
std::string cafChunk(const std::string& id, const std::string& body, uint64_t size)
{
    return id + be64(size) + body;
}

// CAF: desc (packet size, frames per packet), an optional pakt, then data.
std::string caf(uint32_t bytesPerPacket, uint32_t framesPerPacket, uint64_t dataSize, long long validFrames = -1)
{
    std::string desc = be64(0x40E7700000000000ull) + "lpcm" + be32(0) + be32(bytesPerPacket) + be32(framesPerPacket) +
                       be32(2) + be32(16);
    std::string out = std::string("caff") + be16(1) + be16(0) + cafChunk("desc", desc, desc.size());
    // The default of -1 leaves pakt out. When present, its valid frame count is the expected
    // answer, as a packet size of 0 gives nothing to divide by.
    if (validFrames >= 0) {
        std::string pakt = be64(10) + be64(static_cast<uint64_t>(validFrames)) + be32(0) + be32(0);
        out += cafChunk("pakt", pakt, pakt.size());
    }
    // The data size includes the four-byte edit count ahead of the audio, which is why the table
    // passes 4 + 4000 for 1000 frames of 4 bytes.
    return out + cafChunk("data", be32(0) + std::string(64, '\0'), dataSize);
}

// name becomes part of both the test name and the file name, so it must be unique and consist of
// letters, digits and underscores. A frames value of -1 stands for no announced length.
struct Header {
    const char* name;
    std::string bytes;
    long long frames;
};

// GoogleTest finds this by argument type and prints the name instead of a dump of the header
// bytes.
void PrintTo(const Header& h, std::ostream* os) { *os << h.name; }

class DeclaredFrames : public ::testing::TestWithParam<Header> {};

TEST_P(DeclaredFrames, ReadsWhatTheHeaderAnnounces)
{
    const Header& h = GetParam();
    const std::string path = std::string(RENDER_WORK_DIR) + "/header_" + h.name;
    std::filesystem::create_directories(RENDER_WORK_DIR);
    FILE* f = std::fopen(path.c_str(), "wb");
    // Ends the test here, before a null file would be written to.
    ASSERT_NE(f, nullptr);
    std::fwrite(h.bytes.data(), 1, h.bytes.size(), f);
    // The file must be closed before it is read back, or the bytes could still be in the stdio
    // buffer.
    std::fclose(f);
    EXPECT_EQ(hframes::declaredFrames(path), h.frames);
}

// Most expected counts are plain divisions: 0x80000000 / 4 = 0x20000000, and 6 TiB / 6 = 2^40. The
// cut header ends inside the fmt body, after 10 of its 16 bytes.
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
    {"rf64_without_ds64", "RF64" + le32(0xFFFFFFFF) + "WAVE" + std::string(64, '\0'), -1},
    // Sizes of 2 GiB and more: every size but the two that mean "unknown".
    {"data_of_2_gib", wav(false, 1, 2, 4, 0x80000000u), 0x20000000},
    {"data_just_below_the_old_limit", wav(false, 1, 2, 4, 0x7FFFEFFCu), 0x1FFFFBFF},
    {"data_of_the_largest_size", wav(false, 1, 1, 2, 0xFFFFFFFEu), 0x7FFFFFFF},
    {"rf64_of_a_terabyte", rf64("RF64", 6ull << 40), 1ll << 40},
    {"bw64", rf64("BW64", 6000), 1000},
    {"rf64_with_a_plain_data_size", rf64("RF64", 0, 600), 100},
    {"aiff_largest_count", aiff("AIFF", 0xFFFFFFFFu), 0xFFFFFFFFll},
    {"flac", flac(441000), 441000},
    {"flac_36_bit_count", flac(0xFFFFFFFFFull), 0xFFFFFFFFFll},
    {"flac_after_id3", flac(1234, id3(20)), 1234},
    {"flac_unknown_length", flac(0), -1},
    {"caf_pcm", caf(4, 1, 4 + 4000), 1000},
    {"caf_above_4_gib", caf(4, 1, 4 + (8ull << 30)), 2ll << 30},
    {"caf_to_the_end", caf(4, 1, ~0ull), -1},
    {"caf_packets", caf(0, 1024, 5000, 3000), 3000},
};

INSTANTIATE_TEST_SUITE_P(Headers, DeclaredFrames, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<Header>& i) { return std::string(i.param.name); });

} // namespace
