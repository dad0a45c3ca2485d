// The process call: denormals flushed for the call, parameter changes before
// and after the block, the engine on the one mono channel or silence.
#include <string.h>

#include "engine/denormal_guard.h"
#include "vst3/plugin.h"

using namespace vst3;

namespace {

// The first channel of the first bus that carries one: the one mono slot.
float* firstChannel(const AudioBusBuffers* buses, int32 count)
{
    if (!buses)
        return nullptr;
    for (int32 b = 0; b < count; ++b)
        if (buses[b].numChannels > 0 && buses[b].channelBuffers32)
            return buses[b].channelBuffers32[0];
    return nullptr;
}

// Every output channel but `keep` (the engine's, if it ran) gets silence.
// Channels that alias `keep` are skipped so the engine's output survives.
void silenceOutputs(const ProcessData* data, int32 numSamples, const float* keep = nullptr)
{
    if (!data->outputs || numSamples <= 0)
        return;
    for (int32 b = 0; b < data->numOutputs; ++b) {
        const AudioBusBuffers& bus = data->outputs[b];
        if (!bus.channelBuffers32)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c] && bus.channelBuffers32[c] != keep)
                memset(bus.channelBuffers32[c], 0, static_cast<size_t>(numSamples) * sizeof(float));
    }
}

// A call in 64-bit samples, which setupProcessing refuses: the outputs,
// seen as the 64-bit channels they then are, get silence.
void silenceOutputs64(const ProcessData* data, int32 numSamples)
{
    if (!data->outputs || numSamples <= 0)
        return;
    for (int32 b = 0; b < data->numOutputs; ++b) {
        const AudioBusBuffers& bus = data->outputs[b];
        if (!bus.channelBuffers64)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers64[c])
                memset(bus.channelBuffers64[c], 0, static_cast<size_t>(numSamples) * sizeof(Sample64));
    }
}

} // namespace

tresult pluginProcess(void* self, ProcessData* data)
{
    Plugin* p = pluginFromIAudioProcessor(self);
    if (!data)
        return kInvalidArgument;
    // Samples of any size but 32 bits are not processed: the engine, the
    // parameters and the hand-over stay as they are. 64-bit outputs get
    // silence; of a size the interface does not define nothing is known,
    // not even how long its buffers are, so nothing is written.
    if (data->symbolicSampleSize != kSample32) {
        if (data->symbolicSampleSize == kSample64)
            silenceOutputs64(data, data->numSamples);
        return kResultOk;
    }
    DenormalGuard denormals;
    processParams(p, data, true);

    // A negative count is no count: nothing is processed or filled.
    int32 n = data->numSamples > 0 ? data->numSamples : 0;
    if (p->active) {
        // Only pointers that this call supplied are ever used.
        const float* ins[1] = {firstChannel(data->inputs, data->numInputs)};
        float* outs[1] = {firstChannel(data->outputs, data->numOutputs)};
        // Extra channels and buses are zeroed after the engine has read its
        // input, which one of them may share.
        if (ins[0] && outs[0]) {
            core_process(&p->core, ins, outs, static_cast<uint32_t>(n));
            silenceOutputs(data, n, outs[0]);
        } else {
            silenceOutputs(data, n);
        }
    } else {
        silenceOutputs(data, n);
    }

    processParams(p, data, false);
    return kResultOk;
}
