// The host side of the fuzz targets: objects created through the module's
// factory and called through their function tables (abi/vst3.h), as the
// module's own code calls them; and the host layer's objects (host/), a
// memory stream whose calls fail, lie or come up short where the input says
// and parameter changes built from the input, handed over as the ABI's
// records: the SDK's C++ interfaces and abi/vst3.h's tables lay out alike,
// one pointer to a table of the same slots first (tests/unit/abi_layout_test
// holds them to it).
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "data/parameters.h"
#include "data/plugin_data.h"
#include "vst3/vst3_records.h"
#include "vst3/module.h"
#include "abi/vst3.h"
#include "host/memory_stream.h"
#include "host/param_changes.h"

namespace fuzzhost {

using namespace vst3;

// A broken invariant: say which and stop, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond);       \
            abort();                                                                           \
        }                                                                                      \
    } while (0)

// An interface pointer and the table it points to.
template <typename Vtbl>
struct Itf {
    void* self = nullptr;
    const Vtbl* operator->() const { return *static_cast<const Vtbl* const*>(self); }
    explicit operator bool() const { return self != nullptr; }
};

template <typename Vtbl>
inline Itf<Vtbl> createObject(const Uid& cid, const Uid& iid)
{
    void* obj = nullptr;
    tresult r = factory.vtbl->createInstance(&factory, cid.bytes, iid.bytes, &obj);
    FUZZ_CHECK(r == kResultOk && obj);
    return Itf<Vtbl>{obj};
}

template <typename Vtbl, typename From>
inline Itf<Vtbl> queryObject(Itf<From> from, const Uid& iid)
{
    void* obj = nullptr;
    tresult r = from->queryInterface(from.self, iid.bytes, &obj);
    FUZZ_CHECK(r == kResultOk && obj);
    return Itf<Vtbl>{obj};
}

inline bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// The input, read from the front: each choice takes the next byte or bytes,
// and an input that has run out reads as zeros. Byte value 0 is the most
// ordinary choice wherever there is one, so short inputs are plain host calls
// and seeds are easy to write by hand (tests/fuzz/make_seeds.py).
struct Reader {
    const uint8_t* p;
    size_t n;

    bool empty() const { return n == 0; }
    uint8_t u8()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    template <typename T>
    T raw()
    {
        uint8_t b[sizeof(T)] = {};
        for (uint8_t& x : b)
            x = u8();
        T v;
        memcpy(&v, b, sizeof v);
        return v;
    }
    uint16_t u16() { return raw<uint16_t>(); }
    uint32_t u32() { return raw<uint32_t>(); }
    // One of count choices, 0 to count - 1.
    int pick(int count) { return u8() % count; }
    std::vector<uint8_t> bytes(size_t count)
    {
        size_t k = count < n ? count : n;
        std::vector<uint8_t> v(p, p + k);
        p += k;
        n -= k;
        return v;
    }
    std::vector<uint8_t> rest() { return bytes(n); }
};

// Doubles that matter to a parameter or a rate, or any bit pattern.
inline constexpr double specialDoubles[] = {
    0.0, 0.5, 1.0, -0.0, -1.0, 2.0, 1e-300, -1e-300, 1e300, -1e300, 4.9e-324, 1.7976931348623157e308,
    INFINITY, -INFINITY, NAN, -NAN, 0.09090909090909091, 1.2, -0.25, 1e8, 1e8 + 1, 44100.0, 48000.0,
    192000.0, 1e-45, 1e16, 9.999999999999999e15, 0.75, 0.25,
};

inline double pickDouble(Reader& in)
{
    uint8_t how = in.u8();
    if (how < 128)
        return specialDoubles[how % (sizeof specialDoubles / sizeof specialDoubles[0])];
    if (how < 192)
        return -2.0 + 5.0 * (in.u16() / 65535.0);
    uint64_t bits = in.raw<uint64_t>();
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// ---------------------------------------------------------------------------
// A memory stream with a plan of faults. Each call of seek, tell or read takes
// the next byte of the plan (none left: the call behaves); the low two bits
// choose behave, fail or lie, the rest is the size of the lie. Writes behave.
struct FaultStream : vhost::MemoryStream {
    std::vector<uint8_t> plan;
    size_t next = 0;
    bool lied = false; // some call failed or lied: the plug-in's view is not the data
    bool broken = false; // a seek or tell failed, or a read moved other than asked: the call must fail
    int calls = 0;

    uint8_t step()
    {
        ++calls;
        if (next >= plan.size())
            return 0;
        return plan[next++];
    }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        uint8_t a = step();
        if (numBytes < 0)
            return kInvalidArgument;
        int64_t avail = pos < static_cast<int64_t>(data.size()) ? static_cast<int64_t>(data.size()) - pos : 0;
        int64_t n = numBytes < avail ? numBytes : avail;
        int64_t reported = n;
        tresult result = kResultOk;
        switch (a & 3) {
        case 1: // fails, moves nothing
            lied = true;
            n = reported = 0;
            result = kResultFalse;
            break;
        case 2: // short: fewer bytes than there are
            lied = true;
            n = reported = n > 0 ? (a >> 2) % n : 0;
            break;
        case 3: // reports more than it moved, with an error code
            if (a >> 2) {
                lied = true;
                reported = n + (a >> 2);
                result = kInternalError;
            }
            break;
        }
        // A count other than the one asked for fails the call, whatever the
        // reason (a short honest stream included).
        broken |= reported != numBytes;
        if (n > 0)
            memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        if (numBytesRead)
            *numBytesRead = static_cast<int32>(reported);
        return result;
    }

    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        uint8_t a = step();
        if ((a & 3) == 1) {
            lied = true;
            broken = true;
            return kResultFalse;
        }
        if ((a & 3) == 2) { // claims success, stays where it is
            lied = true;
            if (result)
                *result = pos;
            return kResultOk;
        }
        int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : static_cast<int64_t>(data.size());
        if (mode < kIBSeekSet || mode > kIBSeekEnd || base + offset < 0)
            return kInvalidArgument;
        pos = base + offset;
        if (result)
            *result = pos;
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* position) override
    {
        uint8_t a = step();
        if (!position)
            return kInvalidArgument;
        if ((a & 3) == 1) {
            lied = true;
            broken = true;
            return kResultFalse;
        }
        if ((a & 3) == 2) { // a position that is not the one it has
            lied = true;
            static const int64_t lies[] = {-1, INT64_MIN, INT64_MAX, 0x7FFFFFFF, 0x80000000LL, 1LL << 40, 9, 7, 8, 0};
            uint8_t k = a >> 2;
            *position = k < 10 ? lies[k] : pos + (k - 32);
            return kResultOk;
        }
        *position = pos;
        return kResultOk;
    }
};

// A host object as the module's tables take it.
inline IBStream* asStream(FaultStream& s)
{
    return reinterpret_cast<IBStream*>(static_cast<Steinberg::IBStream*>(&s));
}

// ---------------------------------------------------------------------------
// Parameter changes as a host builds them, with the host's own small lies: a
// count above the queues it has (null for the rest), a point count above the
// points it holds (getPoint then fails), or a getPoint that fails outright.
inline IParameterChanges* asChanges(vhost::ParamChanges& c)
{
    return reinterpret_cast<IParameterChanges*>(static_cast<Steinberg::Vst::IParameterChanges*>(&c));
}

inline ParamID pickParamId(Reader& in)
{
    switch (in.pick(5)) {
    case 0:
    case 1: return dataGainID;
    case 2:
    case 3: return dataBiasID;
    default: return in.u32();
    }
}

// ---------------------------------------------------------------------------
// The component's state as getState writes it, through an honest stream.
inline std::vector<uint8_t> componentState(Itf<IComponentVtbl> comp)
{
    FaultStream s;
    tresult r = comp->getState(comp.self, asStream(s));
    FUZZ_CHECK(r == kResultOk);
    FUZZ_CHECK(s.data.size() == 8);
    FUZZ_CHECK(s.refs == 0);
    return s.data;
}

// What a successful set of these two values leaves: each clamped to its range.
inline std::vector<uint8_t> clampedState(const float values[2])
{
    float out[2];
    for (size_t k = 0; k < 2; ++k)
        out[k] = static_cast<float>(parameterAdjust(parameterInData[k], values[k]));
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), out, 8);
    return bytes;
}

} // namespace fuzzhost
