# The LV2 bundle: ostrilo.lv2/ with the plug-in object and its description
# (manifest.ttl, ostrilo.ttl), written at build time from data/ by
# ostrilo-lv2-ttl. Linux only; the interface header is Debian's lv2-dev.
if(WIN32 OR APPLE)
  return()
endif()

# The header is architecture-independent, but a cross compiler does not look
# in the build machine's /usr/include: the one header (it includes only
# <stdint.h>) is copied into the build tree for every compiler to find.
find_file(OSTRILO_LV2_HEADER lv2/core/lv2.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT OSTRILO_LV2_HEADER)
  message(STATUS "LV2 header not found (lv2-dev): no LV2 bundle")
  return()
endif()
# The tests include it from there too.
set(OSTRILO_LV2_INCLUDE ${CMAKE_BINARY_DIR}/lv2-include)
set(OSTRILO_LV2_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.lv2)
configure_file(${OSTRILO_LV2_HEADER} ${OSTRILO_LV2_INCLUDE}/lv2.h COPYONLY)

# The LV2 module: the lv2/ objects with the shared ones, ostrilo.so in the
# bundle beside its description (cmake/plugin-module.cmake).
add_library(ostrilo_lv2_objects OBJECT ${OSTRILO_LV2_SOURCES})
target_include_directories(ostrilo_lv2_objects PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${OSTRILO_LV2_INCLUDE})
target_compile_options(ostrilo_lv2_objects PRIVATE ${OSTRILO_MODULE_FLAGS})
set(OSTRILO_LV2_OBJECTS $<TARGET_OBJECTS:ostrilo_lv2_objects> ${OSTRILO_SHARED_OBJECTS})
ostrilo_plugin_module(ostrilo_lv2 FORMAT lv2 BUNDLE ${OSTRILO_LV2_BUNDLE} EXPORTS ${CMAKE_SOURCE_DIR}/lv2
  PARTS ${OSTRILO_LV2_OBJECTS})

# The description, from the constants (a cross-built writer runs through the
# emulator, which CMake puts in front of it).
add_executable(ostrilo-lv2-ttl ${CMAKE_SOURCE_DIR}/lv2/ttl.cpp $<TARGET_OBJECTS:ostrilo_data>)
target_include_directories(ostrilo-lv2-ttl PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(ostrilo-lv2-ttl PRIVATE -Wall -Wextra)
set(_ttl ${OSTRILO_LV2_BUNDLE}/manifest.ttl ${OSTRILO_LV2_BUNDLE}/ostrilo.ttl)
add_custom_command(OUTPUT ${_ttl}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_LV2_BUNDLE}
  COMMAND ostrilo-lv2-ttl ${OSTRILO_LV2_BUNDLE}
  DEPENDS ostrilo-lv2-ttl
  COMMENT "Writing the LV2 description from data/"
  VERBATIM)
add_custom_target(ostrilo_lv2_ttl ALL DEPENDS ${_ttl})
add_dependencies(ostrilo_lv2 ostrilo_lv2_ttl)

# `cmake --install BUILD --component lv2` puts the bundle into the user's LV2
# folder; a plain `cmake --install` installs the VST 3 bundle alone, as before.
set(OSTRILO_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where cmake --install --component lv2 puts ostrilo.lv2")
install(DIRECTORY ${OSTRILO_LV2_BUNDLE} DESTINATION ${OSTRILO_LV2_INSTALL_DIR} USE_SOURCE_PERMISSIONS
  COMPONENT lv2 EXCLUDE_FROM_ALL)
