/*
 * Builds expected values from the project's own tables and conversion functions, and expected
 * audio from its engine. A Reference owns one engine for its whole life, so parameter changes and
 * blocks must be given in the order the plug-in gets them.
 */
#include "expect.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "data/parameters.h"
#include "data/plugin_data.h"
#include "engine/engine.h"

namespace expect {

namespace {

const ParameterData& entry(int param) { return parameterEntry(param); }

} // namespace

std::string productName() { return dataProductName; }
std::string vendor() { return dataVendor; }
std::string version() { return dataProductVersion; }
std::string subCategories() { return dataSubCategories; }

std::vector<Param> params()
{
    std::vector<Param> v;
    for (size_t i = 0; i < parameterCount; ++i) {
        const ParameterData& d = parameterEntry(static_cast<int>(i));
        // Both tables are read at the same i, so their orders must agree; the default is converted
        // to normalised, while min and max stay plain.
        v.push_back({parameterDescriptions[i].id, parameterDescriptions[i].name,
                     parameterUnmap(d, d.defaultValue), d.min, d.max});
    }
    return v;
}

double toNormalized(int param, double plain) { return parameterUnmap(entry(param), plain); }

float applied(int param, double normalized)
{
    return static_cast<float>(parameterAdjust(entry(param), parameterMap(entry(param), normalized)));
}

std::array<unsigned char, 8> state(float gain, float bias)
{
    std::array<unsigned char, 8> s;
    // Raw floats in host byte order: on x86, state(1.0f, 0.0f) gives 00 00 80 3F, then four zero
    // bytes.
    std::memcpy(s.data(), &gain, 4);
    std::memcpy(s.data() + 4, &bias, 4);
    return s;
}

struct Reference::Impl {
    Engine engine;
};

Reference::Reference(double rate, float gain, float bias) : impl_(new Impl)
{
    engine_init(&impl_->engine);
    engine_set_parameter(&impl_->engine, entry(0).index, gain);
    engine_set_parameter(&impl_->engine, entry(1).index, bias);
    engine_set_sample_rate(&impl_->engine, static_cast<float>(rate));
    engine_reset(&impl_->engine);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Reference::~Reference() = default;

void Reference::set(int param, double normalized)
{
    engine_set_parameter(&impl_->engine, entry(param).index, applied(param, normalized));
}

void Reference::setPlain(int param, float plain)
{
    engine_set_parameter(&impl_->engine, entry(param).index, plain);
}

void Reference::process(const float* in, float* out, int n)
{
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040); // flush-to-zero and denormals-are-zero, as the process call does
    // One channel each way; n must not be negative, as the cast would make it a huge count.
    engine_process(&impl_->engine, &in, &out, static_cast<uint64_t>(n));
    // The control register belongs to the calling thread, so its earlier float mode is put back.
    _mm_setcsr(csr);
}

} // namespace expect
