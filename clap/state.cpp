// The plug-in's state: a tag, a version and the plain values in table order,
// each a 32-bit little-endian word (16 bytes for the two parameters). A later
// layout gets another version, which this one refuses; nothing after the
// state's bytes is read.
#include <string.h>

#include "clap/plugin.h"
#include "data/plugin_clap.h"

namespace {

constexpr size_t stateSize = 8 + 4 * parameterCount;

void putWord(unsigned char* at, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(w >> (8 * i));
}

uint32_t getWord(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint32_t floatBits(float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

float bitsFloat(uint32_t w)
{
    float f;
    memcpy(&f, &w, 4);
    return f;
}

} // namespace

static bool stateSave(const clap::plugin* plugin, const clap::ostream* stream)
{
    if (!stream || !stream->write)
        return false;
    float values[parameterCount];
    handover_current(&clapRecord(plugin)->values, values);
    unsigned char bytes[stateSize];
    memcpy(bytes, dataClapStateTag, 4);
    putWord(bytes + 4, dataClapStateVersion);
    for (size_t k = 0; k < parameterCount; ++k)
        putWord(bytes + 8 + 4 * k, floatBits(values[k]));
    // A stream may take fewer bytes than offered; nothing written is a failure.
    size_t done = 0;
    while (done < stateSize) {
        int64_t n = stream->write(stream, bytes + done, stateSize - done);
        if (n <= 0 || uint64_t(n) > stateSize - done)
            return false;
        done += size_t(n);
    }
    return true;
}

static bool stateLoad(const clap::plugin* plugin, const clap::istream* stream)
{
    if (!stream || !stream->read)
        return false;
    // As many reads as the stream needs to deliver the whole state.
    unsigned char bytes[stateSize];
    size_t done = 0;
    while (done < stateSize) {
        int64_t n = stream->read(stream, bytes + done, stateSize - done);
        if (n <= 0 || uint64_t(n) > stateSize - done)
            return false;
        done += size_t(n);
    }
    if (memcmp(bytes, dataClapStateTag, 4) != 0 || getWord(bytes + 4) != dataClapStateVersion)
        return false;
    float values[parameterCount];
    for (size_t k = 0; k < parameterCount; ++k) {
        float v = bitsFloat(getWord(bytes + 8 + 4 * k));
        if (v != v)
            return false;
        // Out of range (infinities too) is clamped, as the VST 3 state is.
        values[k] = static_cast<float>(parameterAdjust(parameterInData[k], v));
    }
    handover_send(&clapRecord(plugin)->values, values);
    return true;
}

const clap::plugin_state clapState = {
    .save = stateSave,
    .load = stateLoad,
};
