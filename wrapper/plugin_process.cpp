// The process call: denormals flushed for the call, parameter changes before
// and after the block, the engine on the one mono channel or silence.
#include <string.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "wrapper/plugin.h"

using namespace vst3;

namespace {

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
constexpr unsigned ftzBit = 0x8000;
constexpr unsigned dazBit = 0x40;

// FTZ and DAZ on for the call; put back exactly as the thread had them,
// leaving every other bit (rounding, masks, raised flags) as it is then.
struct DenormalGuard {
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr() & (ftzBit | dazBit))
    {
        _mm_setcsr(_mm_getcsr() | ftzBit);
        _mm_setcsr(_mm_getcsr() | dazBit);
    }
    ~DenormalGuard()
    {
        _mm_setcsr((_mm_getcsr() & ~ftzBit) | (saved & ftzBit));
        _mm_setcsr((_mm_getcsr() & ~dazBit) | (saved & dazBit));
    }
};
#elif defined(__aarch64__)
// FPCR.FZ flushes both inputs and results on this architecture.
constexpr uint64_t fzBit = 1u << 24;
struct DenormalGuard {
    uint64_t saved;
    DenormalGuard()
    {
        uint64_t v;
        __asm__ volatile("mrs %0, fpcr" : "=r"(v));
        saved = v & fzBit;
        v |= fzBit;
        __asm__ volatile("msr fpcr, %0" : : "r"(v));
    }
    ~DenormalGuard()
    {
        uint64_t v;
        __asm__ volatile("mrs %0, fpcr" : "=r"(v));
        v = (v & ~fzBit) | saved;
        __asm__ volatile("msr fpcr, %0" : : "r"(v));
    }
};
#else
struct DenormalGuard {};
#endif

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

} // namespace

tresult pluginProcess(void* self, ProcessData* data)
{
    Plugin* p = pluginFromIAudioProcessor(self);
    if (!data)
        return kInvalidArgument;
    DenormalGuard denormals;
    processParams(p, data, true);

    // A negative count is no count: nothing is processed or filled.
    int32 n = data->numSamples > 0 ? data->numSamples : 0;
    if (p->active) {
        // Only pointers that this call supplied are ever used.
        p->ins[0] = firstChannel(data->inputs, data->numInputs);
        p->outs[0] = firstChannel(data->outputs, data->numOutputs);
        // Extra channels and buses are zeroed after the engine has read its
        // input, which one of them may share.
        if (p->ins[0] && p->outs[0]) {
            engine_process(&p->engine, p->ins, p->outs, static_cast<uint64_t>(n));
            silenceOutputs(data, n, p->outs[0]);
        } else {
            silenceOutputs(data, n);
        }
        p->ins[0] = nullptr;
        p->outs[0] = nullptr;
    } else {
        silenceOutputs(data, n);
    }

    processParams(p, data, false);
    return kResultOk;
}
