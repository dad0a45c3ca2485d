#include "vst3/vst3_records.h"

#include <utility>

template <size_t... I>
static constexpr ParameterInfoTable allParameters(std::index_sequence<I...>)
{
    return ParameterInfoTable{{vst3records::parameter(I)...}};
}

// Built by the compiler: a constant in the module's read-only data.
constinit const ParameterInfoTable parameterInfoTable = allParameters(std::make_index_sequence<parameterCount>{});
