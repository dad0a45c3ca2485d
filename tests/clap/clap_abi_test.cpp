// The plug-in's own CLAP declarations (clap/clap_abi.h) against the official
// 1.1 headers: every record's size and every field's offset, every constant
// the plug-in uses. Compile-time only, so a tree whose programs cannot run
// here (macOS, Windows on ARM) checks its own ABI by building this.
#include <stddef.h>

#include "clap/clap_abi.h"
#include "distrho/src/clap/entry.h"
#include "distrho/src/clap/ext/audio-ports.h"
#include "distrho/src/clap/ext/latency.h"
#include "distrho/src/clap/ext/params.h"
#include "distrho/src/clap/ext/state.h"
#include "distrho/src/clap/plugin-factory.h"

// Constants of two unrelated enumerations, compared as numbers.
#define SAME_VALUE(ours, theirs) static_assert(static_cast<long long>(clap::ours) == static_cast<long long>(theirs), #ours)
// The whole size catches what the field checks cannot see: a field missing from the end, or other
// padding after the last one. When a record gains a field, add its SAME_FIELD line too, since
// equal sizes say nothing about order.
#define SAME_SIZE(ours, theirs) static_assert(sizeof(clap::ours) == sizeof(theirs), #ours " size")
// The field is named twice, a on the plug-in's side and b on the header's, because some names
// differ, as version_text and version do. Place and width are compared, not type: two pointers of
// one size match whatever they point to, so a function's parameters have to be compared by eye. A
// failure prints as host.version_text.
#define SAME_FIELD(ours, theirs, a, b)                                                                       \
    static_assert(offsetof(clap::ours, a) == offsetof(theirs, b) &&                                         \
                      sizeof(clap::ours::a) == sizeof(theirs::b),                                            \
                  #ours "." #a)

// The version record comes first because host, plugin_descriptor and plugin_entry each hold one by
// value at their start. It is three 32-bit numbers, 12 bytes; a fourth would push along the fields
// behind it in those records.
SAME_SIZE(version, clap_version_t);
SAME_FIELD(version, clap_version_t, major, major);
SAME_FIELD(version, clap_version_t, minor, minor);
SAME_FIELD(version, clap_version_t, revision, revision);
// The major number must be equal, the minor may be lower: against 1.1 headers, 1.0 and 1.1 pass
// while 1.2 stops the build. The revision is left free.
static_assert(clap::kVersion.major == CLAP_VERSION_MAJOR && clap::kVersion.minor <= CLAP_VERSION_MINOR,
              "asks for no newer version than the headers'");

SAME_SIZE(host, clap_host_t);
SAME_FIELD(host, clap_host_t, clap_version, clap_version);
SAME_FIELD(host, clap_host_t, host_data, host_data);
SAME_FIELD(host, clap_host_t, name, name);
SAME_FIELD(host, clap_host_t, vendor, vendor);
SAME_FIELD(host, clap_host_t, url, url);
SAME_FIELD(host, clap_host_t, version_text, version);
SAME_FIELD(host, clap_host_t, get_extension, get_extension);
SAME_FIELD(host, clap_host_t, request_restart, request_restart);
SAME_FIELD(host, clap_host_t, request_process, request_process);
SAME_FIELD(host, clap_host_t, request_callback, request_callback);

// The header opens each event, so a list can be walked before an event's type is known: space_id
// and type say how to read the rest, and size how much of it there is.
SAME_SIZE(event_header, clap_event_header_t);
SAME_FIELD(event_header, clap_event_header_t, size, size);
SAME_FIELD(event_header, clap_event_header_t, time, time);
SAME_FIELD(event_header, clap_event_header_t, space_id, space_id);
SAME_FIELD(event_header, clap_event_header_t, type, type);
SAME_FIELD(event_header, clap_event_header_t, flags, flags);
static_assert(clap::kCoreEventSpaceId == CLAP_CORE_EVENT_SPACE_ID, "core event space");
SAME_VALUE(kEventParamValue, CLAP_EVENT_PARAM_VALUE);

SAME_SIZE(event_param_value, clap_event_param_value_t);
SAME_FIELD(event_param_value, clap_event_param_value_t, header, header);
SAME_FIELD(event_param_value, clap_event_param_value_t, param_id, param_id);
// Pointer width matters from here on. With 64-bit pointers the header takes bytes 0 to 15,
// param_id 16 to 19, and cookie is aligned to 24; with 32-bit pointers it follows at 20. The
// offsets are compared, not written down, so the same lines serve both.
SAME_FIELD(event_param_value, clap_event_param_value_t, cookie, cookie);
SAME_FIELD(event_param_value, clap_event_param_value_t, note_id, note_id);
SAME_FIELD(event_param_value, clap_event_param_value_t, port_index, port_index);
SAME_FIELD(event_param_value, clap_event_param_value_t, channel, channel);
SAME_FIELD(event_param_value, clap_event_param_value_t, key, key);
SAME_FIELD(event_param_value, clap_event_param_value_t, value, value);

SAME_SIZE(input_events, clap_input_events_t);
SAME_FIELD(input_events, clap_input_events_t, ctx, ctx);
SAME_FIELD(input_events, clap_input_events_t, size, size);
SAME_FIELD(input_events, clap_input_events_t, get, get);
SAME_SIZE(output_events, clap_output_events_t);
SAME_FIELD(output_events, clap_output_events_t, ctx, ctx);
SAME_FIELD(output_events, clap_output_events_t, try_push, try_push);

// With 64-bit pointers the fields lie at 0, 8, 16, 20 and 24, and the size is 32. The process
// record below points at an array of these, so a wrong size would misplace the second port even
// with each offset right.
SAME_SIZE(audio_buffer, clap_audio_buffer_t);
SAME_FIELD(audio_buffer, clap_audio_buffer_t, data32, data32);
SAME_FIELD(audio_buffer, clap_audio_buffer_t, data64, data64);
SAME_FIELD(audio_buffer, clap_audio_buffer_t, channel_count, channel_count);
SAME_FIELD(audio_buffer, clap_audio_buffer_t, latency, latency);
SAME_FIELD(audio_buffer, clap_audio_buffer_t, constant_mask, constant_mask);
SAME_VALUE(kProcessError, CLAP_PROCESS_ERROR);
SAME_VALUE(kProcessContinue, CLAP_PROCESS_CONTINUE);

SAME_SIZE(process, clap_process_t);
SAME_FIELD(process, clap_process_t, steady_time, steady_time);
SAME_FIELD(process, clap_process_t, frames_count, frames_count);
// Transport is a pointer, so just its slot is checked; the record behind it has no lines here and
// needs them before the plug-in reads through it.
SAME_FIELD(process, clap_process_t, transport, transport);
SAME_FIELD(process, clap_process_t, audio_inputs, audio_inputs);
SAME_FIELD(process, clap_process_t, audio_outputs, audio_outputs);
SAME_FIELD(process, clap_process_t, audio_inputs_count, audio_inputs_count);
SAME_FIELD(process, clap_process_t, audio_outputs_count, audio_outputs_count);
SAME_FIELD(process, clap_process_t, in_events, in_events);
SAME_FIELD(process, clap_process_t, out_events, out_events);

SAME_SIZE(plugin_descriptor, clap_plugin_descriptor_t);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, clap_version, clap_version);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, id, id);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, name, name);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, vendor, vendor);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, url, url);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, manual_url, manual_url);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, support_url, support_url);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, version_text, version);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, description, description);
SAME_FIELD(plugin_descriptor, clap_plugin_descriptor_t, features, features);

// A host calls through these pointers by position. Swapping stop_processing and reset would keep
// the size and still compile; their offsets are what would show it.
SAME_SIZE(plugin, clap_plugin_t);
SAME_FIELD(plugin, clap_plugin_t, desc, desc);
SAME_FIELD(plugin, clap_plugin_t, plugin_data, plugin_data);
SAME_FIELD(plugin, clap_plugin_t, init, init);
SAME_FIELD(plugin, clap_plugin_t, destroy, destroy);
SAME_FIELD(plugin, clap_plugin_t, activate, activate);
SAME_FIELD(plugin, clap_plugin_t, deactivate, deactivate);
SAME_FIELD(plugin, clap_plugin_t, start_processing, start_processing);
SAME_FIELD(plugin, clap_plugin_t, stop_processing, stop_processing);
SAME_FIELD(plugin, clap_plugin_t, reset, reset);
SAME_FIELD(plugin, clap_plugin_t, process, process);
SAME_FIELD(plugin, clap_plugin_t, get_extension, get_extension);
SAME_FIELD(plugin, clap_plugin_t, on_main_thread, on_main_thread);

SAME_SIZE(plugin_factory, clap_plugin_factory_t);
SAME_FIELD(plugin_factory, clap_plugin_factory_t, get_plugin_count, get_plugin_count);
SAME_FIELD(plugin_factory, clap_plugin_factory_t, get_plugin_descriptor, get_plugin_descriptor);
SAME_FIELD(plugin_factory, clap_plugin_factory_t, create_plugin, create_plugin);

// This is the record behind the exported clap_entry symbol. A host gets it as a bare address
// looked up by name, so no compiler or linker compares the two sides' idea of it.
SAME_SIZE(plugin_entry, clap_plugin_entry_t);
SAME_FIELD(plugin_entry, clap_plugin_entry_t, clap_version, clap_version);
SAME_FIELD(plugin_entry, clap_plugin_entry_t, init, init);
SAME_FIELD(plugin_entry, clap_plugin_entry_t, deinit, deinit);
SAME_FIELD(plugin_entry, clap_plugin_entry_t, get_factory, get_factory);

SAME_SIZE(audio_port_info, clap_audio_port_info_t);
SAME_FIELD(audio_port_info, clap_audio_port_info_t, port_id, id);
// The name is an array inside the record, not a pointer, so the width comparison checks its
// length; a much shorter one would also move flags and the rest.
SAME_FIELD(audio_port_info, clap_audio_port_info_t, name, name);
SAME_FIELD(audio_port_info, clap_audio_port_info_t, flags, flags);
SAME_FIELD(audio_port_info, clap_audio_port_info_t, channel_count, channel_count);
SAME_FIELD(audio_port_info, clap_audio_port_info_t, port_type, port_type);
SAME_FIELD(audio_port_info, clap_audio_port_info_t, in_place_pair, in_place_pair);
SAME_VALUE(kAudioPortIsMain, CLAP_AUDIO_PORT_IS_MAIN);
SAME_SIZE(plugin_audio_ports, clap_plugin_audio_ports_t);
SAME_FIELD(plugin_audio_ports, clap_plugin_audio_ports_t, count, count);
SAME_FIELD(plugin_audio_ports, clap_plugin_audio_ports_t, get, get);

SAME_SIZE(param_info, clap_param_info_t);
SAME_FIELD(param_info, clap_param_info_t, param_id, id);
SAME_FIELD(param_info, clap_param_info_t, flags, flags);
SAME_FIELD(param_info, clap_param_info_t, cookie, cookie);
SAME_FIELD(param_info, clap_param_info_t, name, name);
SAME_FIELD(param_info, clap_param_info_t, module, module);
SAME_FIELD(param_info, clap_param_info_t, min_value, min_value);
SAME_FIELD(param_info, clap_param_info_t, max_value, max_value);
SAME_FIELD(param_info, clap_param_info_t, default_value, default_value);
SAME_VALUE(kParamIsAutomatable, CLAP_PARAM_IS_AUTOMATABLE);
SAME_SIZE(plugin_params, clap_plugin_params_t);
SAME_FIELD(plugin_params, clap_plugin_params_t, count, count);
SAME_FIELD(plugin_params, clap_plugin_params_t, get_info, get_info);
SAME_FIELD(plugin_params, clap_plugin_params_t, get_value, get_value);
SAME_FIELD(plugin_params, clap_plugin_params_t, value_to_text, value_to_text);
SAME_FIELD(plugin_params, clap_plugin_params_t, text_to_value, text_to_value);
SAME_FIELD(plugin_params, clap_plugin_params_t, flush, flush);

SAME_SIZE(istream, clap_istream_t);
SAME_FIELD(istream, clap_istream_t, ctx, ctx);
SAME_FIELD(istream, clap_istream_t, read, read);
SAME_SIZE(ostream, clap_ostream_t);
SAME_FIELD(ostream, clap_ostream_t, ctx, ctx);
SAME_FIELD(ostream, clap_ostream_t, write, write);
SAME_SIZE(plugin_state, clap_plugin_state_t);
SAME_FIELD(plugin_state, clap_plugin_state_t, save, save);
SAME_FIELD(plugin_state, clap_plugin_state_t, load, load);
SAME_SIZE(plugin_latency, clap_plugin_latency_t);
SAME_FIELD(plugin_latency, clap_plugin_latency_t, get, get);

// The identifiers, spelled as the headers spell them.
constexpr bool sameText(const char* a, const char* b) { return *a == *b && (*a == 0 || sameText(a + 1, b + 1)); }
// sameText succeeds once both strings end together, so a mere prefix fails: clap.stat against
// clap.state differs where one has its terminator and the other an e. Ids are looked up by text at
// run time, where the compiler cannot notice a misspelt one.
static_assert(sameText(clap::kPluginFactoryId, CLAP_PLUGIN_FACTORY_ID), "factory id");
static_assert(sameText(clap::kExtAudioPorts, CLAP_EXT_AUDIO_PORTS), "audio-ports id");
static_assert(sameText(clap::kExtParams, CLAP_EXT_PARAMS), "params id");
static_assert(sameText(clap::kExtState, CLAP_EXT_STATE), "state id");
static_assert(sameText(clap::kExtLatency, CLAP_EXT_LATENCY), "latency id");
static_assert(sameText(clap::kPortMono, CLAP_PORT_MONO), "mono port type");
static_assert(sameText(clap::kPortStereo, CLAP_PORT_STEREO), "stereo port type");
// The bounds are compared as numbers besides the arrays' own widths above, since a field can have
// the right length while the constant is wrong.
SAME_VALUE(kNameSize, CLAP_NAME_SIZE);
SAME_VALUE(kPathSize, CLAP_PATH_SIZE);
