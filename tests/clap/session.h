// The comparison session's two modes of the CLAP host (tests/clap/session.cpp).
#pragma once

#include <string>

namespace claprig {

// Writes DIR/session-in.wav and DIR/session-automation.txt for ostrilo-render.
int sessionInput(const std::string& dir);
// Renders the session through one plug-in of the module and compares every
// channel with WAV, ostrilo-render's output; 0 only if all are equal.
int sessionCompare(const char* path, const std::string& wav, const char* pluginId);

} // namespace claprig
