# The VST 3 bundle: ostrilo.vst3/Contents/<platform folder>/<module>, with an
# empty Contents/Resources beside it.
set(OSTRILO_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.vst3)

add_library(ostrilo MODULE $<TARGET_OBJECTS:ostrilo_objs>)
set_target_properties(ostrilo PROPERTIES PREFIX "" LINKER_LANGUAGE C)

if(APPLE)
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/MacOS)
  set_target_properties(ostrilo PROPERTIES SUFFIX "")
elseif(WIN32)
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/x86_64-win)
  set_target_properties(ostrilo PROPERTIES SUFFIX ".vst3")
else()
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/x86_64-linux)
  set_target_properties(ostrilo PROPERTIES SUFFIX ".so")
  # Linked by the C driver so that no C++ runtime is pulled in; the version
  # script keeps the dynamic symbol table to the entry points.
  target_link_options(ostrilo PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/wrapper/exports.map
    -Wl,--no-undefined -Wl,--as-needed)
  target_link_libraries(ostrilo PRIVATE m)
  set_property(TARGET ostrilo APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/wrapper/exports.map)
endif()

set_target_properties(ostrilo PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTRILO_MODULE_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${OSTRILO_MODULE_DIR})
add_custom_command(TARGET ostrilo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_BUNDLE}/Contents/Resources)

# Installs the whole bundle into the user's VST 3 folder (~/.vst3 on Linux).
if(NOT WIN32 AND NOT APPLE)
  set(OSTRILO_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where cmake --install puts ostrilo.vst3")
  install(DIRECTORY ${OSTRILO_BUNDLE} DESTINATION ${OSTRILO_INSTALL_DIR} USE_SOURCE_PERMISSIONS)
endif()
