// The number of frames an audio file's header announces, read from the file
// itself. libsndfile quietly shortens a WAV or AIFF whose data chunk runs past
// the end of the file to what is there, so a truncated file looks complete
// through it; the header still says how long the file was meant to be.
// Reads with pread from a descriptor that is already open, so the caller's
// file position is untouched and a path is never opened twice.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace hframes {

inline uint64_t getN(const unsigned char* p, int bytes, bool big)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
    return v;
}
inline uint32_t get32(const unsigned char* p, bool big) { return static_cast<uint32_t>(getN(p, 4, big)); }
inline uint32_t get16(const unsigned char* p, bool big) { return static_cast<uint32_t>(getN(p, 2, big)); }

// Exactly n bytes at offset, or false.
inline bool readAt(int fd, off_t offset, void* to, size_t n)
{
    return offset >= 0 && pread(fd, to, n, offset) == static_cast<ssize_t>(n);
}

// A header stops well before the audio, so a few hundred chunks is plenty
// and a corrupt size cannot loop for long.
constexpr int kMaxChunks = 512;
constexpr long long kUnknown = -1;

// Offsets past what off_t holds mean a corrupt size: stop walking.
inline bool advance(off_t& at, uint64_t by)
{
    if (by > static_cast<uint64_t>(INT64_MAX - at))
        return false;
    at += static_cast<off_t>(by);
    return true;
}

// RIFF, RIFX, RF64 and BW64 WAVE. A 32-bit data size of 0 or 0xFFFFFFFF says
// nothing (a streamed file) unless ds64 gives the real one; a compressed
// format whose blocks hold several frames says nothing either.
inline long long waveFrames(int fd, bool big, bool rf64)
{
    off_t at = 12;
    uint64_t ds64Data = 0;
    uint32_t blockAlign = 0;
    bool frameFormat = false; // one block is one frame
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        unsigned char ck[8];
        if (!readAt(fd, at, ck, sizeof ck))
            return kUnknown;
        const uint32_t size = get32(ck + 4, big);
        const off_t body = at + 8;
        if (rf64 && std::memcmp(ck, "ds64", 4) == 0 && size >= 16) {
            unsigned char d[16];
            if (!readAt(fd, body, d, sizeof d))
                return kUnknown;
            ds64Data = getN(d + 8, 8, false);
        } else if (std::memcmp(ck, "fmt ", 4) == 0 && size >= 16) {
            unsigned char f[16];
            if (!readAt(fd, body, f, sizeof f))
                return kUnknown;
            const uint32_t tag = get16(f, big);
            blockAlign = get16(f + 12, big);
            // PCM, IEEE float, A-law, mu-law, and the extensible header
            // (which libsndfile reads only for those).
            frameFormat = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
        } else if (std::memcmp(ck, "data", 4) == 0) {
            uint64_t bytes = size;
            if (rf64 && size == 0xFFFFFFFFu)
                bytes = ds64Data;
            else if (size == 0xFFFFFFFFu)
                bytes = 0;
            if (!frameFormat || blockAlign == 0 || bytes == 0)
                return kUnknown;
            return static_cast<long long>(bytes / blockAlign);
        }
        if (!advance(at, 8 + uint64_t{size} + (size & 1)))
            return kUnknown;
    }
    return kUnknown;
}

// FORM AIFF or AIFC: COMM holds the frame count itself.
inline long long aiffFrames(int fd)
{
    off_t at = 12;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        unsigned char ck[8];
        if (!readAt(fd, at, ck, sizeof ck))
            return kUnknown;
        const uint32_t size = get32(ck + 4, true);
        if (std::memcmp(ck, "COMM", 4) == 0 && size >= 18) {
            unsigned char comm[6];
            return readAt(fd, at + 8, comm, sizeof comm) ? static_cast<long long>(get32(comm + 2, true)) : kUnknown;
        }
        if (!advance(at, 8 + uint64_t{size} + (size & 1)))
            return kUnknown;
    }
    return kUnknown;
}

// FLAC: the 36-bit sample count of STREAMINFO, 0 meaning "not known". An
// ID3v2 tag in front is passed over.
inline long long flacFrames(int fd)
{
    off_t at = 0;
    unsigned char h[10];
    if (readAt(fd, 0, h, sizeof h) && std::memcmp(h, "ID3", 3) == 0)
        at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F));
    unsigned char magic[4], block[4], info[18];
    if (!readAt(fd, at, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0)
        return kUnknown;
    if (!readAt(fd, at + 4, block, 4) || (block[0] & 0x7F) != 0 || !readAt(fd, at + 8, info, sizeof info))
        return kUnknown;
    const uint64_t total = (uint64_t{info[13] & 0x0Fu} << 32) | get32(info + 14, true);
    return total == 0 ? kUnknown : static_cast<long long>(total);
}

// CAF: pakt's count of valid frames where there is one (compressed data),
// else the data chunk's bytes over desc's packet size; a data size of -1
// means "to the end of the file" and says nothing.
inline long long cafFrames(int fd)
{
    off_t at = 8;
    uint32_t bytesPerPacket = 0, framesPerPacket = 0;
    long long dataFrames = kUnknown;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        unsigned char ck[12];
        if (!readAt(fd, at, ck, sizeof ck))
            break;
        const uint64_t size = getN(ck + 4, 8, true);
        const off_t body = at + 12;
        if (std::memcmp(ck, "desc", 4) == 0 && size >= 32) {
            unsigned char d[32];
            if (!readAt(fd, body, d, sizeof d))
                return kUnknown;
            bytesPerPacket = get32(d + 16, true);
            framesPerPacket = get32(d + 20, true);
        } else if (std::memcmp(ck, "pakt", 4) == 0 && size >= 24) {
            unsigned char p[16];
            if (!readAt(fd, body, p, sizeof p))
                return kUnknown;
            const uint64_t valid = getN(p + 8, 8, true);
            return valid > 0 && valid <= INT64_MAX ? static_cast<long long>(valid) : kUnknown;
        } else if (std::memcmp(ck, "data", 4) == 0) {
            if (size == UINT64_MAX || size < 4)
                return dataFrames; // nothing after a data chunk that runs to the end
            if (bytesPerPacket > 0 && framesPerPacket > 0)
                dataFrames = static_cast<long long>((size - 4) / bytesPerPacket * framesPerPacket);
        }
        if (!advance(at, 12 + size))
            break;
    }
    return dataFrames;
}

// Frames announced by the header of the file open at fd, or -1 when it is
// none of these formats or its header does not say.
inline long long declaredFrames(int fd)
{
    unsigned char head[12];
    if (!readAt(fd, 0, head, sizeof head))
        return kUnknown;
    auto is = [&](size_t at, const char* id) { return std::memcmp(head + at, id, 4) == 0; };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE"))
        return waveFrames(fd, head[3] == 'X', is(0, "RF64") || is(0, "BW64"));
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return aiffFrames(fd);
    if (is(0, "caff"))
        return cafFrames(fd);
    return flacFrames(fd);
}

inline long long declaredFrames(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return kUnknown;
    const long long n = declaredFrames(fd);
    close(fd);
    return n;
}

} // namespace hframes
