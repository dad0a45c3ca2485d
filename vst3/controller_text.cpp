// The controller's parameter text: the shared text form (data/value_text.h)
// in the host's String128, and the decimal reader under its exported name.
#include "data/value_text.h"
#include "vst3/controller.h"

using namespace vst3;

tresult controllerGetParamStringByValue(void*, ParamID id, ParamValue normalized, TChar* string)
{
    int position = parameterFind(id);
    if (position < 0)
        return kResultFalse;
    if (!string)
        return kInvalidArgument;
    valuetext::write(parameterMap(parameterEntry(position), normalized), string, 128);
    return kResultOk;
}

// Exported under its plain name on Linux and macOS beside the entry points
// (vst3/exports.map, vst3/exports-macos.txt): the module's export table
// there has always carried the decimal reader that getParamValueByString
// uses, so a caller that looks it up by name finds the same reader the
// controller applies. Windows's .def file names only the factory.
#if defined(_WIN32)
extern "C" void TCharToD(
#else
VST3_EXPORT void TCharToD(
#endif
    const TChar* s, double* value)
{
    if (!value)
        return;
    *value = valuetext::read(s);
}

tresult controllerGetParamValueByString(void*, ParamID id, TChar* string, ParamValue* normalized)
{
    int position = parameterFind(id);
    if (position < 0)
        return kResultFalse;
    if (!string || !normalized)
        return kInvalidArgument;
    double plain = 0;
    TCharToD(string, &plain);
    *normalized = parameterUnmap(parameterEntry(position), plain);
    return kResultOk;
}
