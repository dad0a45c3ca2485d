// What the CLAP plug-in says about itself beyond the shared names and
// versions of data/plugin_data.h: its ID, description and feature words.
#pragma once

inline constexpr char dataClapID[] = "vexmoor.ostrilo";
inline constexpr char dataDescription[] =
    "Mono hard clipper with gain and bias, antialiased at twice the sample rate";
// The CLAP feature words, null-terminated as the descriptor hands them out.
inline constexpr const char* dataClapFeatures[] = {"audio-effect", "distortion", "mono", nullptr};
// The state's tag and the version this build writes and reads.
inline constexpr char dataClapStateTag[4] = {'O', 'S', 'T', 'R'};
inline constexpr unsigned dataClapStateVersion = 1;
