// The audio processor component: one heap record offering IComponent,
// IAudioProcessor and IProcessContextRequirements.
#pragma once

#include <stdint.h>

#include "abi/vst3.h"
#include "core/plugin_core.h"
#include "data/parameters.h"

struct Plugin {
    const vst3::IComponentVtbl* vtblIComponent; // the record's start: its IComponent pointer
    const vst3::IAudioProcessorVtbl* vtblIAudioProcessor;
    const vst3::IProcessContextRequirementsVtbl* vtblIProcessContextRequirements;
    int32_t refCount;               // changed only atomically (vst3/ref_count.h)
    vst3::FUnknown* context; // null: not initialised
    PluginCore core;         // the engine and the values it has
    float sampleRate;
    float params[parameterCount];     // the audio thread's values, by parameterInData position
    float paramsSync[parameterCount]; // hand-over copy, only under syncLock
    uint8_t syncLock;                 // 0 free, 1 taken: exchange to take, release store to free
    uint8_t synced;                   // under syncLock; written with setSynced, peeked by processParams
    uint8_t loaded;                   // under syncLock
    uint8_t active;
    uint8_t inputActive;
    uint8_t outputActive;
};

// Creates a component and hands out the interface that iid names.
vst3::tresult pluginCreate(const void* iid, void** obj);

// Host parameter changes and the state hand-over, before (true) or after
// (false) the block.
void processParams(Plugin* p, const vst3::ProcessData* data, bool beforeBlock);

// `synced` is read and written under syncLock, and the audio thread also
// peeks at it without the lock (processParams): so every write is atomic.
inline void setSynced(Plugin* p, uint8_t v) { __atomic_store_n(&p->synced, v, __ATOMIC_RELAXED); }
inline uint8_t peekSynced(const Plugin* p) { return __atomic_load_n(&p->synced, __ATOMIC_RELAXED); }

// The audio thread's single attempt, and the main thread's spinning wait.
inline bool syncTryLock(Plugin* p) { return __atomic_exchange_n(&p->syncLock, 1, __ATOMIC_SEQ_CST) == 0; }
inline void syncUnlock(Plugin* p) { __atomic_store_n(&p->syncLock, 0, __ATOMIC_RELEASE); }
void syncLockSpin(Plugin* p);

vst3::tresult pluginSetState(void* self, vst3::IBStream* stream);
vst3::tresult pluginGetState(void* self, vst3::IBStream* stream);
vst3::tresult pluginProcess(void* self, vst3::ProcessData* data);

inline Plugin* pluginFromIComponent(void* self) { return VST3_RECORD(Plugin, vtblIComponent, self); }
inline Plugin* pluginFromIAudioProcessor(void* self) { return VST3_RECORD(Plugin, vtblIAudioProcessor, self); }
inline Plugin* pluginFromIProcessContextRequirements(void* self)
{
    return VST3_RECORD(Plugin, vtblIProcessContextRequirements, self);
}
