# Steinberg's VST 3 interface headers, which the tests and the tools build
# against (the module itself uses only abi/). OSTRILO_HAVE_VST3_SDK says
# whether they are there; targets that cannot do without them call
# ostrilo_require_vst3_sdk().
set(VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
  CACHE PATH "Steinberg's VST 3 interface headers (Debian: juce-modules-source)")
if(EXISTS ${VST3_SDK_DIR}/pluginterfaces/base/funknown.h)
  set(OSTRILO_HAVE_VST3_SDK ON)
else()
  set(OSTRILO_HAVE_VST3_SDK OFF)
endif()

function(ostrilo_require_vst3_sdk)
  if(NOT OSTRILO_HAVE_VST3_SDK)
    message(FATAL_ERROR "VST 3 interface headers not found in ${VST3_SDK_DIR}: install juce-modules-source")
  endif()
endfunction()
