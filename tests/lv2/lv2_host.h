// A minimal LV2 host for the tests and the cross comparison: loads the built
// object through the host layer's loader, takes its descriptor and drives one
// instance as a host does (instantiate, connect, activate, run, deactivate,
// cleanup). Knows the port indices only as numbers a host reads from the
// description.
#pragma once

#include <lv2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/library.h"

namespace lv2host {

inline constexpr char uri[] = "urn:vexmoor:ostrilo";
inline constexpr uint32_t portIn = 0, portOut = 1, portGain = 2, portBias = 3;
inline constexpr float defaultGain = 1.0f, defaultBias = 0.0f;

// The object under test: the one just built, or the one inside the bundle
// that OSTRILO_TEST_LV2_BUNDLE names (an installed package, a downloaded zip).
inline std::string objectPath()
{
    const char* bundle = std::getenv("OSTRILO_TEST_LV2_BUNDLE");
    if (bundle && *bundle)
        return std::string(bundle) + "/ostrilo.so";
    return OSTRILO_LV2_OBJECT_PATH;
}

// The object opened through the host layer's loader, its descriptor function
// looked up; error says why either failed.
struct Library {
    vhost::Library library;
    const LV2_Descriptor* (*entry)(uint32_t) = nullptr;
    std::string error;

    explicit Library(const std::string& path = objectPath())
    {
        if (!library.open(path)) {
            error = library.error();
            return;
        }
        entry = library.function<const LV2_Descriptor* (*)(uint32_t)>("lv2_descriptor");
        if (!entry)
            error = library.missing("lv2_descriptor");
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const LV2_Descriptor* descriptor(uint32_t index = 0) const { return entry ? entry(index) : nullptr; }
};

// One library for a whole test program, loaded on first use; says which.
inline Library& sharedLibrary()
{
    static Library lib;
    static const bool said = [] {
        std::fprintf(stderr, "LV2 object under test: %s\n", objectPath().c_str());
        return true;
    }();
    (void)said;
    return lib;
}

// An instance with its control values held here, connected to the two
// controls; audio is connected per call. Activated unless told otherwise.
struct Instance {
    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = nullptr;
    float gain = defaultGain;
    float bias = defaultBias;

    explicit Instance(double rate = 48000.0, bool activate = true, const LV2_Feature* const* features = nullptr)
    {
        d = sharedLibrary().descriptor(0);
        if (!d)
            return;
        static const LV2_Feature* const none[] = {nullptr};
        h = d->instantiate(d, rate, "", features ? features : none);
        if (!h)
            return;
        d->connect_port(h, portGain, &gain);
        d->connect_port(h, portBias, &bias);
        if (activate)
            d->activate(h);
    }
    ~Instance()
    {
        if (h) {
            d->deactivate(h);
            d->cleanup(h);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return h != nullptr; }

    // One run; in and out may be the same buffer.
    void run(const float* in, float* out, uint32_t n)
    {
        d->connect_port(h, portIn, const_cast<float*>(in));
        d->connect_port(h, portOut, out);
        d->run(h, n);
    }
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        run(in.data(), out.data(), static_cast<uint32_t>(in.size()));
        return out;
    }
};

} // namespace lv2host
