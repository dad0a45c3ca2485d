// What the CLAP plug-ins, mono and stereo, say about themselves beyond the
// shared names and versions of data/plugin_data.h: their IDs, descriptions
// and feature words. Hosts keep the IDs in their sessions: never changed.
#pragma once

inline constexpr char dataClapID[] = "vexmoor.ostrilo";
inline constexpr char dataDescription[] =
    "Mono hard clipper with gain and bias, antialiased at twice the sample rate";
// The CLAP feature words, null-terminated as the descriptor hands them out.
inline constexpr const char* dataClapFeatures[] = {"audio-effect", "distortion", "mono", nullptr};

inline constexpr char dataClapStereoID[] = "vexmoor.ostrilo.stereo";
inline constexpr char dataStereoDescription[] =
    "Stereo hard clipper with gain and bias, each channel as the mono one, antialiased at twice the sample rate";
inline constexpr const char* dataClapStereoFeatures[] = {"audio-effect", "distortion", "stereo", nullptr};
// The state's tag and the version this build writes and reads.
inline constexpr char dataClapStateTag[4] = {'O', 'S', 'T', 'R'};
inline constexpr unsigned dataClapStateVersion = 1;
