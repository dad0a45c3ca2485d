// What the project itself says the plug-in is and does, for the JUCE host test
// to compare against: names, parameter tables, the state format and the
// engine, taken from the project's own sources (no JUCE in here).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace expect {

struct Param {
    unsigned id;
    std::string title;
    double defaultNormalized;
    double minPlain, maxPlain;
};

std::string productName();
std::string vendor();
std::string version();
std::string subCategories();
std::vector<Param> params(); // in the controller's order: Gain, Bias

double toNormalized(int param, double plain);
// The plain value the component hands its engine for a normalised value.
float applied(int param, double normalized);
// The component state for two plain values: Gain, Bias as 32-bit floats.
std::array<unsigned char, 8> state(float gain, float bias);

// The engine driven as the component drives it: reset at switch-on with the
// current values, then parameter changes at block starts.
class Reference {
public:
    explicit Reference(double rate, float gain = 1.0f, float bias = 0.0f);
    ~Reference();
    void set(int param, double normalized);
    void setPlain(int param, float plain); // as a restored state hands it over
    void process(const float* in, float* out, int n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace expect
