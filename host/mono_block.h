// One process call's buses for a mono effect: one input and one output bus of
// one channel each, in and out possibly the same buffer. Shared by the tools'
// host and the tests; the SDK's interface headers only.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace vhost {

// The record points into itself, so it is not copied.
struct MonoBlock {
    float* in;
    float* out;
    Steinberg::Vst::AudioBusBuffers inBus{};
    Steinberg::Vst::AudioBusBuffers outBus{};
    Steinberg::Vst::ProcessData data{};

    MonoBlock(const float* input, float* output, Steinberg::int32 n,
              Steinberg::Vst::IParameterChanges* changes = nullptr)
        : in(const_cast<float*>(input)), out(output)
    {
        inBus.numChannels = 1;
        inBus.channelBuffers32 = &in;
        outBus.numChannels = 1;
        outBus.channelBuffers32 = &out;
        data.numSamples = n;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
    }
    MonoBlock(const MonoBlock&) = delete;
    MonoBlock& operator=(const MonoBlock&) = delete;
};

} // namespace vhost
