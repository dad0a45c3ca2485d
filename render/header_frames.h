// The number of frames an audio file's header announces, read from the file
// itself. libsndfile quietly shortens a WAV or AIFF whose data chunk runs past
// the end of the file to what is there, so a truncated file looks complete
// through it; the header still says how long the file was meant to be.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace hframes {

inline uint32_t get32(const unsigned char* p, bool big)
{
    return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

inline uint32_t get16(const unsigned char* p, bool big)
{
    return big ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}

// Frames announced by a RIFF/RIFX WAVE or a FORM AIFF/AIFC header, or -1 when
// the file is neither, or its header does not say (a streamed WAV's data size
// of 0 or 0xFFFFFFFF, a compressed WAV whose blocks hold several frames).
inline long long declaredFrames(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    unsigned char head[12];
    long long result = -1;
    if (std::fread(head, 1, sizeof head, f) == sizeof head) {
        const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0;
        const bool form = std::memcmp(head, "FORM", 4) == 0;
        const bool wave = riff && std::memcmp(head + 8, "WAVE", 4) == 0;
        const bool aiff = form && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
        const bool big = form || head[3] == 'X';
        uint32_t blockAlign = 0;
        bool frameFormat = false; // one block is one frame
        // Walk the chunks; a header stops well before the audio, so a few
        // hundred chunks is plenty and a corrupt size cannot loop for long.
        for (int chunk = 0; (wave || aiff) && chunk < 512; ++chunk) {
            unsigned char ck[8];
            if (std::fread(ck, 1, sizeof ck, f) != sizeof ck)
                break;
            const uint32_t size = get32(ck + 4, big);
            const long start = std::ftell(f);
            if (wave && std::memcmp(ck, "fmt ", 4) == 0 && size >= 16) {
                unsigned char fmt[16];
                if (std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt)
                    break;
                const uint32_t tag = get16(fmt, big);
                blockAlign = get16(fmt + 12, big);
                // PCM, IEEE float, A-law, mu-law, and the extensible header
                // (which libsndfile reads only for those).
                frameFormat = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
            } else if (wave && std::memcmp(ck, "data", 4) == 0) {
                if (frameFormat && blockAlign > 0 && size != 0 && size < 0x7FFFF000u)
                    result = size / blockAlign;
                break;
            } else if (aiff && std::memcmp(ck, "COMM", 4) == 0 && size >= 18) {
                unsigned char comm[6];
                if (std::fread(comm, 1, sizeof comm, f) == sizeof comm)
                    result = get32(comm + 2, true);
                break;
            }
            if (start < 0 || std::fseek(f, start + static_cast<long>(size) + (size & 1), SEEK_SET) != 0)
                break;
        }
    }
    std::fclose(f);
    return result;
}

} // namespace hframes
