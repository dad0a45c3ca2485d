# The VST 3 module: the vst3/ objects with the shared ones, in the bundle
# ostrilo.vst3/Contents/<platform folder>/<module> with an empty
# Contents/Resources beside it (cmake/plugin-module.cmake).
add_library(ostrilo_vst3 OBJECT ${OSTRILO_VST3_SOURCES})
target_include_directories(ostrilo_vst3 PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(ostrilo_vst3 PRIVATE ${OSTRILO_MODULE_FLAGS})
set(OSTRILO_VST3_OBJECTS $<TARGET_OBJECTS:ostrilo_vst3> ${OSTRILO_SHARED_OBJECTS})

set(OSTRILO_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.vst3)
ostrilo_plugin_module(ostrilo FORMAT vst3 BUNDLE ${OSTRILO_BUNDLE} EXPORTS ${CMAKE_SOURCE_DIR}/vst3
  PARTS ${OSTRILO_VST3_OBJECTS})
set(OSTRILO_MODULE_DIR ${ostrilo_DIR})
set(OSTRILO_MACOS_MODULE ${ostrilo_MODULE})

# Installs the whole bundle into the user's VST 3 folder (~/.vst3 on Linux).
if(NOT WIN32 AND NOT APPLE)
  set(OSTRILO_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where cmake --install puts ostrilo.vst3")
  install(DIRECTORY ${OSTRILO_BUNDLE} DESTINATION ${OSTRILO_INSTALL_DIR} USE_SOURCE_PERMISSIONS)
endif()

# moduleinfo.json in Contents/Resources: written at build time by loading the
# built module and asking its factory, so it always says what the module says.
# A cross-built Linux module is asked through its emulator (CMake puts it in
# front of the generator); a Windows or macOS one cannot be loaded here, so
# those bundles go without.
if(UNIX AND NOT APPLE AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
    AND EXISTS ${CMAKE_SOURCE_DIR}/tools/moduleinfo.cpp)
  if(OSTRILO_HAVE_VST3_SDK)
    add_executable(ostrilo-moduleinfo ${CMAKE_SOURCE_DIR}/tools/moduleinfo.cpp)
    target_include_directories(ostrilo-moduleinfo PRIVATE ${CMAKE_SOURCE_DIR} ${VST3_SDK_DIR})
    target_compile_options(ostrilo-moduleinfo PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_link_libraries(ostrilo-moduleinfo PRIVATE ${CMAKE_DL_LIBS})
    set(OSTRILO_MODULEINFO ${OSTRILO_BUNDLE}/Contents/Resources/moduleinfo.json)
    add_custom_command(OUTPUT ${OSTRILO_MODULEINFO}
      COMMAND ostrilo-moduleinfo $<TARGET_FILE:ostrilo> ${OSTRILO_MODULEINFO} --version ${PROJECT_VERSION}
      DEPENDS ostrilo ostrilo-moduleinfo
      COMMENT "Writing moduleinfo.json from the built module's factory"
      VERBATIM)
    add_custom_target(ostrilo_moduleinfo ALL DEPENDS ${OSTRILO_MODULEINFO})
  else()
    message(STATUS "VST 3 interface headers not found (juce-modules-source): the bundle gets no moduleinfo.json")
  endif()
endif()
