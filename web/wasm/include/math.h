// Declarations only, for the freestanding WebAssembly build: the engine's
// factor-2 filter is stored words and the parameters are linear, so none of
// these is called; the link fails if one ever is (the module imports nothing).
#pragma once
double exp(double);
double log(double);
double tan(double);
double cos(double);
