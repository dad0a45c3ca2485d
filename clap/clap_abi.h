// The CLAP binary interface as this plug-in speaks it: the entry, the plug-in
// factory, the plug-in and host records, events, streams and the four
// extensions the plug-in offers, in the published field order. Written from
// the published 1.1 layouts; a test checks each record against the official
// headers on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace clap {

// The version the plug-in asks for: hosts of this and every later 1.x accept it.
struct version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
inline constexpr version kVersion = {1, 1, 0};

using id = uint32_t;
// The all-ones value stands for no id, so zero stays usable as an ordinary one.
inline constexpr id kInvalidId = UINT32_MAX;

// These lengths size arrays embedded in the records below, so changing one moves the fields after
// it and breaks the layout shared with the host. The terminating zero counts: a name has room for
// 255 bytes of text.
enum : uint32_t {
    kNameSize = 256,
    kPathSize = 1024,
};

struct host {
    version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version_text;
    // The result is untyped: the caller casts it to the record that belongs to the id string,
    // after checking for null, which means unsupported.
    const void* (*get_extension)(const host* h, const char* extension_id);
    void (*request_restart)(const host* h);
    void (*request_process)(const host* h);
    void (*request_callback)(const host* h);
};

// ---------------------------------------------------------------- events
struct event_header {
    uint32_t size;     // of the whole event, header included
    uint32_t time;     // sample offset within the block
    // A type number has meaning only within its space, so check both before casting the header to
    // a larger event.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
inline constexpr uint16_t kCoreEventSpaceId = 0;
enum : uint16_t {
    kEventParamValue = 5,
};

// The header comes first, so a pointer to it can be cast to the whole event. With 8-byte pointers,
// the header takes 16 bytes, param_id sits at 16, padding puts cookie at 24, and value lands at
// 48.
struct event_param_value {
    event_header header;
    id param_id;
    void* cookie;
    // This and the next three fields are signed because -1 is the wildcard, matching any note,
    // port, channel or key.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct input_events {
    void* ctx;
    uint32_t (*size)(const input_events* list);
    const event_header* (*get)(const input_events* list, uint32_t index);
};

struct output_events {
    void* ctx;
    bool (*try_push)(const output_events* list, const event_header* event);
};

// ---------------------------------------------------------------- process
struct audio_buffer {
    // One pointer per channel, read as data32[channel][frame]; data64 is its counterpart for
    // double-precision processing.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c marks channel c as constant over the block: a mask of 2 flags channel 1 alone.
    uint64_t constant_mask;
};

enum : int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
};
using process_status = int32_t;

struct process {
    int64_t steady_time;
    uint32_t frames_count;
    // The untyped pointer holds the field's place, keeping the offsets after it right without a
    // transport record.
    const void* transport; // never read
    const audio_buffer* audio_inputs;
    audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const input_events* in_events;
    const output_events* out_events;
};

// ---------------------------------------------------------------- plug-in
struct plugin_descriptor {
    version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version_text;
    const char* description;
    // An array of strings ended by a null pointer, as no count accompanies it.
    const char* const* features;
};

struct plugin {
    const plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const plugin* p);
    void (*destroy)(const plugin* p);
    // Until deactivate, each block's frames_count stays within these two bounds, so buffers can be
    // sized here rather than on the audio thread.
    bool (*activate)(const plugin* p, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate)(const plugin* p);
    bool (*start_processing)(const plugin* p);
    void (*stop_processing)(const plugin* p);
    void (*reset)(const plugin* p);
    // The struct keyword selects the record, because this member is itself called process.
    process_status (*process)(const plugin* p, const struct process* data);
    const void* (*get_extension)(const plugin* p, const char* id);
    void (*on_main_thread)(const plugin* p);
};

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct plugin_factory {
    uint32_t (*get_plugin_count)(const plugin_factory* f);
    const plugin_descriptor* (*get_plugin_descriptor)(const plugin_factory* f, uint32_t index);
    // The plugin_id matches a descriptor's id. The caller ends the returned instance's life
    // through its own destroy.
    const plugin* (*create_plugin)(const plugin_factory* f, const host* h, const char* plugin_id);
};

struct plugin_entry {
    version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
};

// ---------------------------------------------------------------- extensions
inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";
enum : uint32_t {
    kAudioPortIsMain = 1u << 0,
};

struct audio_port_info {
    id port_id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Names the opposite-direction port that may share this one's buffers, or kInvalidId for none.
    // With a pair, input and output pointers can be equal, so writing a frame can overwrite its
    // input.
    id in_place_pair;
};

struct plugin_audio_ports {
    uint32_t (*count)(const plugin* p, bool is_input);
    bool (*get)(const plugin* p, uint32_t index, bool is_input, audio_port_info* info);
};

inline constexpr char kExtParams[] = "clap.params";
enum : uint32_t {
    kParamIsAutomatable = 1u << 5,
};

struct param_info {
    id param_id;
    uint32_t flags;
    // Comes back in event_param_value to spare a lookup, but may arrive null, so param_id must
    // suffice.
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double min_value;
    double max_value;
    double default_value;
};

struct plugin_params {
    uint32_t (*count)(const plugin* p);
    bool (*get_info)(const plugin* p, uint32_t param_index, param_info* info);
    bool (*get_value)(const plugin* p, id param_id, double* value);
    bool (*value_to_text)(const plugin* p, id param_id, double value, char* display, uint32_t size);
    bool (*text_to_value)(const plugin* p, id param_id, const char* display, double* value);
    // Carries parameter changes when process is not being called; the two must not run at once.
    void (*flush)(const plugin* p, const input_events* in, const output_events* out);
};

struct istream {
    void* ctx;
    // Returns the bytes read, 0 at the end or -1 on error. A short count is legal, so callers loop
    // until they have enough.
    int64_t (*read)(const istream* s, void* buffer, uint64_t size);
};

struct ostream {
    void* ctx;
    int64_t (*write)(const ostream* s, const void* buffer, uint64_t size);
};

inline constexpr char kExtState[] = "clap.state";

struct plugin_state {
    bool (*save)(const plugin* p, const ostream* stream);
    bool (*load)(const plugin* p, const istream* stream);
};

inline constexpr char kExtLatency[] = "clap.latency";

struct plugin_latency {
    uint32_t (*get)(const plugin* p);
};

} // namespace clap

// The one export: a data symbol, as hosts look it up.
#if defined(_WIN32)
#define CLAP_ENTRY_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol exported under -fvisibility=hidden, and C linkage leaves its
// name unmangled for lookup.
#define CLAP_ENTRY_EXPORT extern "C" __attribute__((visibility("default")))
#endif
