// Module-wide state: where the module lies on disk, and the static factory.
#pragma once

#include "abi/vst3.h"

const char* getBindirCb();
const char* getDatadirCb();

struct Factory {
    const vst3::IPluginFactory3Vtbl* vtbl;
};
extern Factory factory;
