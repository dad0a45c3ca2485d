// State from a hostile host: the component's setState and the controller's
// setComponentState with arbitrary bytes, through a stream whose seek, tell
// and read fail, lie or come up short where the input says. Either the call
// succeeds with the clamped values or it changes nothing at all.
//
// Input: a flags byte, the stream's fault plan (a length byte and that many
// bytes), then the stream's contents.
#include "tests/fuzz/fuzz_host.h"

using namespace fuzzhost;

namespace {

struct ControllerValues {
    double normalized[2];
};

ControllerValues controllerValues(Itf<IEditControllerVtbl> ctl)
{
    return {{ctl->getParamNormalized(ctl.self, dataGainID), ctl->getParamNormalized(ctl.self, dataBiasID)}};
}

bool honestValues(const std::vector<uint8_t>& data, float values[2])
{
    if (data.size() < 8)
        return false;
    memcpy(values, data.data(), 8);
    return !isnan(values[0]) && !isnan(values[1]);
}

void checkComponent(Itf<IComponentVtbl> comp, FaultStream& stream)
{
    std::vector<uint8_t> before = componentState(comp);
    tresult r = comp->setState(comp.self, asStream(stream));
    FUZZ_CHECK(r == kResultOk || r == kResultFalse);
    FUZZ_CHECK(stream.refs == 0);
    FUZZ_CHECK(!(stream.broken && r == kResultOk));
    std::vector<uint8_t> after = componentState(comp);
    if (r != kResultOk) {
        FUZZ_CHECK(after == before);
    } else {
        float v[2];
        memcpy(v, after.data(), 8);
        FUZZ_CHECK(v[0] >= 0.1f && v[0] <= 10.0f);
        FUZZ_CHECK(v[1] >= -2.5f && v[1] <= 2.5f);
    }
    if (!stream.lied) {
        // The whole stream is the state: exactly 8 bytes, no NaN.
        float values[2];
        bool good = stream.data.size() == 8 && honestValues(stream.data, values);
        FUZZ_CHECK((r == kResultOk) == good);
        if (good)
            FUZZ_CHECK(after == clampedState(values));
    }
}

void checkController(Itf<IEditControllerVtbl> ctl, FaultStream& stream)
{
    ControllerValues before = controllerValues(ctl);
    tresult r = ctl->setComponentState(ctl.self, asStream(stream));
    FUZZ_CHECK(r == kResultOk || r == kResultFalse);
    FUZZ_CHECK(stream.refs == 0);
    FUZZ_CHECK(!(stream.broken && r == kResultOk));
    ControllerValues after = controllerValues(ctl);
    if (r != kResultOk) {
        FUZZ_CHECK(sameBits(after.normalized[0], before.normalized[0]));
        FUZZ_CHECK(sameBits(after.normalized[1], before.normalized[1]));
    } else {
        for (double n : after.normalized)
            FUZZ_CHECK(n >= 0.0 && n <= 1.0);
    }
    if (!stream.lied) {
        // The first 8 bytes are the state; more are ignored.
        float values[2];
        bool good = honestValues(stream.data, values);
        FUZZ_CHECK((r == kResultOk) == good);
        if (good) {
            for (size_t k = 0; k < 2; ++k) {
                const ParameterData& entry = parameterInData[k];
                double want = parameterUnmap(entry, parameterAdjust(entry, values[k]));
                FUZZ_CHECK(sameBits(after.normalized[k], want));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader in{bytes, size};
    uint8_t flags = in.u8();
    std::vector<uint8_t> plan = in.bytes(in.pick(13));
    std::vector<uint8_t> data = in.rest();

    auto comp = createObject<IComponentVtbl>(dataPluginCID, IComponent_iid);
    auto ctl = createObject<IEditControllerVtbl>(dataControllerCID, IEditController_iid);
    static FUnknown hostContext = {nullptr};
    // Before or after initialize: both objects have their defaults from creation.
    if (flags & 1)
        FUZZ_CHECK(comp->initialize(comp.self, &hostContext) == kResultOk);
    if (flags & 2)
        FUZZ_CHECK(ctl->initialize(ctl.self, &hostContext) == kResultOk);
    // Start from a state other than the defaults, so that "unchanged" means something.
    if (flags & 4) {
        FaultStream seed;
        const float values[2] = {3.5f, -1.25f};
        seed.data.assign(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 8);
        FUZZ_CHECK(comp->setState(comp.self, asStream(seed)) == kResultOk);
        seed.pos = 0;
        FUZZ_CHECK(ctl->setComponentState(ctl.self, asStream(seed)) == kResultOk);
    }

    FaultStream forComponent;
    forComponent.data = data;
    forComponent.plan = plan;
    checkComponent(comp, forComponent);

    FaultStream forController;
    forController.data = data;
    forController.plan = plan;
    checkController(ctl, forController);

    // What getState wrote is accepted back unchanged by both.
    if (flags & 8) {
        FaultStream saved;
        saved.data = componentState(comp);
        std::vector<uint8_t> bytesSaved = saved.data;
        FUZZ_CHECK(comp->setState(comp.self, asStream(saved)) == kResultOk);
        FUZZ_CHECK(componentState(comp) == bytesSaved);
        saved.pos = 0;
        FUZZ_CHECK(ctl->setComponentState(ctl.self, asStream(saved)) == kResultOk);
    }

    if (flags & 16) {
        comp->terminate(comp.self);
        ctl->terminate(ctl.self);
    }
    FUZZ_CHECK(comp->release(comp.self) == 0);
    FUZZ_CHECK(ctl->release(ctl.self) == 0);
    return 0;
}
