# The DSP's bits depend on every multiply and add being rounded on its own:
# disassemble the engine's object (the DSP modules are expanded into it) and
# the module, and fail on any fused multiply-add (or, on x86, x87
# arithmetic). Canaries built to contain them prove that the check sees each
# kind. A cross build reads its objects with the target's objdump.
set(_engine_check_kind)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_engine_check_kind x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_engine_check_kind aarch64)
endif()

if(_engine_check_kind AND NOT WIN32 AND NOT APPLE)
  set(_objdump objdump)
  if(OSTRILO_TARGET_OBJDUMP)
    set(_objdump ${OSTRILO_TARGET_OBJDUMP})
  endif()
  set(_check ${CMAKE_COMMAND} -E env OBJDUMP=${_objdump} ${CMAKE_CURRENT_LIST_DIR}/check_no_fma.sh)
  add_test(NAME engine_no_fused_multiply_add
    COMMAND ${_check}
      "$<TARGET_OBJECTS:ostrilo_engine>"
      "$<TARGET_FILE:ostrilo>"
    COMMAND_EXPAND_LISTS)

  # Each canary: its object library and what the check must report on it.
  ostrilo_fp_canaries(engine_check_canary)
  if(_engine_check_kind STREQUAL "x86_64")
    set(_canaries
      "fma|fused multiply-add: +[0-9]+ vfmadd"
      "x87|x87: +[0-9]+ fmul")
  else()
    set(_canaries
      "fmadd|fused multiply-add: +[0-9]+ fmadd"
      "fmla|fused multiply-add: +[0-9]+ fmla")
  endif()
  foreach(_canary IN LISTS _canaries)
    string(REPLACE "|" ";" _fields "${_canary}")
    list(GET _fields 0 _name)
    list(GET _fields 1 _expect)
    add_test(NAME engine_no_fma_check_catches_${_name}
      COMMAND ${_check} $<TARGET_OBJECTS:engine_check_canary_${_name}>)
    set_tests_properties(engine_no_fma_check_catches_${_name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${_expect}")
  endforeach()
endif()
