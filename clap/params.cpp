// Gain and Bias as CLAP parameters: plain values with the parameter table's
// ranges and defaults, their text both ways, and the events that change them.
#include <string.h>

#include "clap/plugin.h"
#include "data/value_text.h"

bool eventTarget(const clap::event_header* h, size_t* k, double* value)
{
    if (h->space_id != clap::kCoreEventSpaceId || h->type != clap::kEventParamValue ||
        h->size < sizeof(clap::event_param_value))
        return false;
    const auto* e = reinterpret_cast<const clap::event_param_value*>(h);
    int position = parameterFind(e->param_id);
    if (position < 0)
        return false;
    *k = parameterInfoToDataIndex[position];
    *value = e->value;
    return true;
}

// The core ignores a value that is not finite (it would poison the
// smoothers for good) and clamps one out of range.
bool applyEvent(ClapPlugin* p, const clap::event_header* h)
{
    size_t k;
    double value;
    return eventTarget(h, &k, &value) && core_set_value(&p->core, k, value);
}

static uint32_t paramsCount(const clap::plugin*) { return parameterCount; }

static bool paramsGetInfo(const clap::plugin*, uint32_t index, clap::param_info* info)
{
    if (index >= parameterCount || !info)
        return false;
    const ParameterDescription& shown = parameterDescriptions[index];
    const ParameterData& entry = parameterEntry(static_cast<int>(index));
    memset(info, 0, sizeof(*info));
    info->param_id = shown.id;
    info->flags = shown.automatable ? uint32_t(clap::kParamIsAutomatable) : 0u;
    strncpy(info->name, shown.name, sizeof(info->name) - 1);
    info->min_value = entry.min;
    info->max_value = entry.max;
    info->default_value = entry.defaultValue;
    return true;
}

static bool paramsGetValue(const clap::plugin* plugin, clap::id id, double* value)
{
    int position = parameterFind(id);
    if (position < 0 || !value)
        return false;
    float values[parameterCount];
    handover_current(&clapRecord(plugin)->values, values);
    *value = values[parameterInfoToDataIndex[position]];
    return true;
}

static bool paramsValueToText(const clap::plugin*, clap::id id, double value, char* display, uint32_t size)
{
    if (parameterFind(id) < 0 || !display || size == 0)
        return false;
    char text[128];
    size_t length = valuetext::write(value, text, sizeof(text));
    if (length + 1 > size)
        return false;
    memcpy(display, text, length + 1);
    return true;
}

// The plain value the text begins with, unclamped, as the VST 3 controller
// reads typed text.
static bool paramsTextToValue(const clap::plugin*, clap::id id, const char* display, double* value)
{
    if (parameterFind(id) < 0 || !display || !value)
        return false;
    *value = valuetext::read(display);
    return true;
}

// Events without audio: on the audio thread while active, on the main thread
// while inactive, when no audio thread runs and the main thread acts for it.
// Either way they reach the core at once, after a set the main thread sent.
static void paramsFlush(const clap::plugin* plugin, const clap::input_events* in, const clap::output_events*)
{
    ClapPlugin* p = clapRecord(plugin);
    const uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    core_take(&p->core, &p->values);
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i)
        if (const clap::event_header* h = in->get(in, i))
            changed |= applyEvent(p, h);
    if (changed)
        core_publish(&p->core, &p->values);
}

const clap::plugin_params clapParams = {
    .count = paramsCount,
    .get_info = paramsGetInfo,
    .get_value = paramsGetValue,
    .value_to_text = paramsValueToText,
    .text_to_value = paramsTextToValue,
    .flush = paramsFlush,
};
