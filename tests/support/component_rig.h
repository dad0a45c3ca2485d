// A component from the loaded module, set up and switched on as a host does
// (host/mono_component.h), with the state as Gain and Bias.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/mono_component.h"
#include "tests/support/host.h"
#include "tests/support/reference.h"

namespace testhost {

struct StatePair {
    float gain;
    float bias;
};

// The module under test's component, as the host layer sets it up, with the
// state as the two plain values.
class Component : public vhost::MonoComponent {
public:
    // Both buses activated unless told otherwise; switched on unless
    // switchOn is false.
    explicit Component(bool inputBus = true, bool outputBus = true, bool switchOn = true, double rate = testRate)
        : MonoComponent(sharedModule().getFactory(), pluginCID, vhost::MonoSetup{rate, inputBus, outputBus, switchOn})
    {
    }

    StatePair state()
    {
        std::vector<uint8_t> b = stateBytes();
        StatePair p{NAN, NAN};
        if (b.size() == 8) {
            std::memcpy(&p.gain, b.data(), 4);
            std::memcpy(&p.bias, b.data() + 4, 4);
        }
        return p;
    }
    Steinberg::tresult setState(float gain, float bias)
    {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &gain, 4);
        std::memcpy(b.data() + 4, &bias, 4);
        return setStateBytes(b);
    }
};

} // namespace testhost
