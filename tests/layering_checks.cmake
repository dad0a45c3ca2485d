# The layering as a test: every include in the module's folders stays within
# what its layer may use (tests/check_layering.sh says which), reported by file
# and line. The canaries give the check a small tree with one wrong include per
# file, each of which it must report where it stands, and one file of right
# includes that it must let pass.
add_test(NAME module_layering COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_layering.sh ${CMAKE_SOURCE_DIR})

set(_tree ${CMAKE_CURRENT_BINARY_DIR}/layering_canary)
file(REMOVE_RECURSE ${_tree})
foreach(header abi/vst3.h data/parameters.h dsp/sv_fastmath.h engine/engine.h engine/denormal_guard.h
               core/plugin_core.h vst3/plugin.h
               vst3/good.h lv2/plugin.h clap/plugin.h tests/support/host.h host/vst3_host.h bench/bench.h)
  file(WRITE ${_tree}/${header} "")
endforeach()
file(WRITE ${_tree}/vst3/good.cpp
  "#include <string.h>\n#include \"good.h\"\n#include \"abi/vst3.h\"\n#include \"data/parameters.h\"\n"
  "#include \"core/plugin_core.h\"\n#include \"engine/denormal_guard.h\"\n")
# The host layer may use the SDK's interface headers and its own files.
file(WRITE ${_tree}/host/good.h "#include \"pluginterfaces/base/funknown.h\"\n#include \"host/vst3_host.h\"\n")

# layering_canary(NAME FILE INCLUDE EXPECTED): FILE holds INCLUDE on its second
# line, and the check must say EXPECTED about FILE:2.
function(layering_canary name file include expected)
  file(WRITE ${_tree}/${file} "// canary\n#include ${include}\n")
  add_test(NAME module_layering_catches_${name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_layering.sh ${_tree})
  set_tests_properties(module_layering_catches_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${file}:2: ${expected}"
    FAIL_REGULAR_EXPRESSION "good\\.(cpp|h):")
endfunction()

layering_canary(dsp_on_engine dsp/bad.h "\"engine/engine.h\"" "dsp/ may include only its own files, not engine/engine.h")
layering_canary(engine_on_data engine/bad.cpp "\"data/parameters.h\"" "engine/ may include only dsp/ and its own files, not data/parameters.h")
layering_canary(data_on_vst3 data/bad.cpp "\"vst3/plugin.h\"" "data/ may include only its own files, not vst3/plugin.h")
layering_canary(abi_on_dsp abi/bad.h "\"dsp/sv_fastmath.h\"" "abi/ may include only its own files, not dsp/sv_fastmath.h")
layering_canary(vst3_on_dsp vst3/bad.cpp "\"dsp/sv_fastmath.h\"" "vst3/ may include only abi/, core/, data/, engine/ and its own files, not dsp/sv_fastmath.h")
layering_canary(vst3_on_tests vst3/relative.cpp "\"../tests/support/host.h\"" "vst3/ may include only .* not tests/support/host.h")
layering_canary(engine_on_tools engine/angled.h "<host/vst3_host.h>" "engine/ may include only dsp/ and its own files, not host/vst3_host.h")
layering_canary(dsp_on_bench dsp/bench.h "\"bench/bench.h\"" "dsp/ may include only its own files, not bench/bench.h")
layering_canary(data_on_sdk data/sdk.h "\"pluginterfaces/base/funknown.h\"" "data/ includes the SDK's pluginterfaces/base/funknown.h")
layering_canary(missing_file vst3/missing.cpp "\"vst3/nowhere.h\"" "vst3/ includes vst3/nowhere.h, which is no file of the tree")
layering_canary(lv2_on_vst3 lv2/bad.cpp "\"vst3/plugin.h\"" "lv2/ may include only core/, data/, engine/ and its own files, not vst3/plugin.h")
layering_canary(clap_on_lv2 clap/bad.cpp "\"lv2/plugin.h\"" "clap/ may include only core/, data/, engine/ and its own files, not lv2/plugin.h")
layering_canary(clap_on_abi clap/abi.cpp "\"abi/vst3.h\"" "clap/ may include only core/, data/, engine/ and its own files, not abi/vst3.h")
layering_canary(controller_on_plugin vst3/controller.cpp "\"vst3/plugin.h\"" "the controller may not include the component or the engine: vst3/plugin.h")
layering_canary(controller_on_engine vst3/controller_text.cpp "\"engine/engine.h\"" "the controller may not include the component or the engine: engine/engine.h")
layering_canary(host_on_vst3 host/bad.h "\"vst3/plugin.h\"" "host/ may include only its own files, not vst3/plugin.h")
layering_canary(host_on_abi host/abi.h "\"abi/vst3.h\"" "host/ may include only its own files, not abi/vst3.h")
layering_canary(lv2_on_dsp lv2/dsp.cpp "\"dsp/sv_fastmath.h\"" "lv2/ may include only core/, data/, engine/ and its own files, not dsp/sv_fastmath.h")
layering_canary(web_on_vst3 web/wasm/bad.cpp "\"vst3/plugin.h\"" "web/ may include only core/, data/, engine/ and its own files, not vst3/plugin.h")
layering_canary(lv2_on_engine lv2/engine.cpp "\"engine/engine.h\"" "lv2/ reaches the engine through core/, not engine/engine.h")
layering_canary(controller_on_core vst3/controller_core.cpp "\"core/plugin_core.h\"" "the controller may not include the component or the engine: core/plugin_core.h")
layering_canary(vst3_on_engine vst3/engine.cpp "\"engine/engine.h\"" "vst3/ reaches the engine through core/, not engine/engine.h")
layering_canary(web_on_engine web/wasm/engine.cpp "\"engine/engine.h\"" "web/ reaches the engine through core/, not engine/engine.h")
layering_canary(data_on_abi data/abi.h "\"abi/vst3.h\"" "data/ may include only its own files, not abi/vst3.h")
