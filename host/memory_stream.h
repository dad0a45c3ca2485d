// A memory IBStream as a host hands one to the module for its state, whose
// every call can be told to fail or to come up short: what a test or a fuzz
// target needs to see the module through a bad stream. Header-only, SDK
// interfaces only (no SDK sources needed).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "host/unknown.h"

namespace vhost {

// A Steinberg::IBStream over a std::vector<uint8_t>.
//
// Lives on the stack or in its owner: addRef/release only count, they never
// delete. Every call is counted. Each of seek, tell, read and write can
// be made to fail (return kResultFalse, touch nothing), and read/write can be
// made short: `readLimit`/`writeLimit` >= 0 caps the bytes moved per call
// (the call still returns kResultOk and reports the smaller count).
class MemoryStream : public Counted<Steinberg::IBStream> {
public:
    std::vector<uint8_t> data;
    int64_t pos = 0;

    // Failure switches.
    bool failSeek = false;
    bool failTell = false;
    bool failRead = false;
    bool failWrite = false;
    // Short transfers: < 0 means no limit.
    int32_t readLimit = -1;
    int32_t writeLimit = -1;

    // Call counters.
    int seekCalls = 0;
    int tellCalls = 0;
    int readCalls = 0;
    int writeCalls = 0;
    int queryCalls = 0;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    MemoryStream(const void* bytes, size_t n)
        : data(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n)
    {
    }
    virtual ~MemoryStream() = default;

    // Back to the start, keep contents, counters and switches.
    void rewind() { pos = 0; }
    void resetCounters()
    {
        seekCalls = tellCalls = readCalls = writeCalls = queryCalls = 0;
        addRefCalls = 0;
        releaseCalls = 0;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        ++queryCalls;
        return queryOne<Steinberg::IBStream>(this, Steinberg::IBStream_iid, iid, obj);
    }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override
    {
        ++readCalls;
        if (failRead)
            return Steinberg::kResultFalse;
        if (numBytes < 0 || (numBytes > 0 && !buffer))
            return Steinberg::kInvalidArgument;
        int64_t avail = pos < static_cast<int64_t>(data.size()) ? static_cast<int64_t>(data.size()) - pos : 0;
        int64_t n = std::min<int64_t>(numBytes, avail);
        if (readLimit >= 0)
            n = std::min<int64_t>(n, readLimit);
        if (n > 0)
            std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        if (numBytesRead)
            *numBytesRead = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        ++writeCalls;
        if (failWrite)
            return Steinberg::kResultFalse;
        if (numBytes < 0 || (numBytes > 0 && !buffer))
            return Steinberg::kInvalidArgument;
        int64_t n = numBytes;
        if (writeLimit >= 0)
            n = std::min<int64_t>(n, writeLimit);
        if (pos + n > static_cast<int64_t>(data.size()))
            data.resize(static_cast<size_t>(pos + n));
        if (n > 0)
            std::memcpy(data.data() + pos, buffer, static_cast<size_t>(n));
        pos += n;
        if (numBytesWritten)
            *numBytesWritten = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 offset, Steinberg::int32 mode,
                                       Steinberg::int64* result) override
    {
        ++seekCalls;
        if (failSeek)
            return Steinberg::kResultFalse;
        int64_t base;
        switch (mode) {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = pos; break;
        case kIBSeekEnd: base = static_cast<int64_t>(data.size()); break;
        default: return Steinberg::kInvalidArgument;
        }
        int64_t np = base + offset;
        if (np < 0)
            return Steinberg::kInvalidArgument;
        pos = np;
        if (result)
            *result = pos;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* p) override
    {
        ++tellCalls;
        if (failTell)
            return Steinberg::kResultFalse;
        if (!p)
            return Steinberg::kInvalidArgument;
        *p = pos;
        return Steinberg::kResultOk;
    }
};

} // namespace vhost
