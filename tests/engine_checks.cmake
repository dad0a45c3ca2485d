# The DSP's bits depend on every multiply and add being rounded on its own:
# disassemble the engine's object and the module and fail on any fused
# multiply-add or x87 arithmetic. Two canaries built with FMA and long double
# prove that the check sees both.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT WIN32 AND NOT APPLE)
  add_test(NAME engine_no_fused_multiply_add
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_no_fma.sh
      "$<FILTER:$<TARGET_OBJECTS:ostrilo_objs>,INCLUDE,engine/engine\\.cpp\\.o$>"
      "$<TARGET_FILE:ostrilo>"
    COMMAND_EXPAND_LISTS)

  ostrilo_fp_canaries(engine_check_canary)
  add_test(NAME engine_no_fma_check_catches_fma
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_no_fma.sh $<TARGET_OBJECTS:engine_check_canary_fma>)
  add_test(NAME engine_no_fma_check_catches_x87
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_no_fma.sh $<TARGET_OBJECTS:engine_check_canary_x87>)
  set_tests_properties(engine_no_fma_check_catches_fma PROPERTIES
    PASS_REGULAR_EXPRESSION "fused multiply-add: +[0-9]+ vfmadd")
  set_tests_properties(engine_no_fma_check_catches_x87 PROPERTIES
    PASS_REGULAR_EXPRESSION "x87: +[0-9]+ fmul")
endif()
