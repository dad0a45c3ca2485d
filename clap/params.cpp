// Gain and Bias as CLAP parameters: plain values with the parameter table's
// ranges and defaults, their text both ways, and the events that change them.
#include <string.h>

#include "clap/plugin.h"
#include "data/param_text.h"

bool eventValue(const clap::event_header* h, size_t* k, float* value)
{
    if (h->space_id != clap::kCoreEventSpaceId || h->type != clap::kEventParamValue ||
        h->size < sizeof(clap::event_param_value))
        return false;
    const auto* e = reinterpret_cast<const clap::event_param_value*>(h);
    int position = parameterFind(e->param_id);
    // A value that is not finite (x - x is then NaN) would poison the
    // smoothers for good.
    if (position < 0 || !(e->value - e->value == 0.0))
        return false;
    *k = parameterInfoToDataIndex[position];
    *value = static_cast<float>(parameterAdjust(parameterInData[*k], e->value));
    return true;
}

bool applyEvent(ClapPlugin* p, const clap::event_header* h)
{
    size_t k;
    float v;
    return eventValue(h, &k, &v) && core_set_value(&p->core, k, v);
}

static uint32_t paramsCount(const clap::plugin*) { return parameterCount; }

static bool paramsGetInfo(const clap::plugin*, uint32_t index, clap::param_info* info)
{
    if (index >= parameterCount || !info)
        return false;
    const vst3::ParameterInfo& shown = parameterInfo[index];
    const ParameterData& entry = parameterEntry(static_cast<int>(index));
    memset(info, 0, sizeof(*info));
    info->param_id = shown.id;
    info->flags = clap::kParamIsAutomatable;
    for (size_t i = 0; i + 1 < sizeof(info->name) && i < 128 && shown.title[i]; ++i)
        info->name[i] = shown.title[i] < 0x80 ? static_cast<char>(shown.title[i]) : '?';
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
    mainValues(clapRecord(plugin), values);
    *value = values[parameterInfoToDataIndex[position]];
    return true;
}

static bool paramsValueToText(const clap::plugin*, clap::id id, double value, char* display, uint32_t size)
{
    if (parameterFind(id) < 0 || !display || size == 0)
        return false;
    char text[128];
    size_t length = paramtext::write(value, text, sizeof(text));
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
    *value = paramtext::read(display);
    return true;
}

// Events without audio: on the audio thread while active, straight into the
// engine; on the main thread while inactive, through the mailbox that the
// next activation or block takes.
static void paramsFlush(const clap::plugin* plugin, const clap::input_events* in, const clap::output_events*)
{
    ClapPlugin* p = clapRecord(plugin);
    const uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    if (p->active) {
        takePending(p);
        bool changed = false;
        for (uint32_t i = 0; i < count; ++i)
            if (const clap::event_header* h = in->get(in, i))
                changed |= applyEvent(p, h);
        if (changed)
            publishValues(p);
        return;
    }
    float values[parameterCount];
    mainValues(p, values);
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const clap::event_header* h = in->get(in, i);
        size_t k;
        float v;
        if (h && eventValue(h, &k, &v) && values[k] != v) {
            values[k] = v;
            changed = true;
        }
    }
    if (changed)
        mainSetValues(p, values);
}

const clap::plugin_params clapParams = {
    .count = paramsCount,
    .get_info = paramsGetInfo,
    .get_value = paramsGetValue,
    .value_to_text = paramsValueToText,
    .text_to_value = paramsTextToValue,
    .flush = paramsFlush,
};
