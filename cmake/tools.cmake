# What the programs around the plug-in share (the renderer and the signal
# generator in render/, the plot data in tools/): libsndfile (Debian:
# libsndfile1-dev) and the VST 3 interface headers for the host layer in
# host/. Sets OSTRILO_TOOLS_OK and defines ostrilo_tool(NAME SOURCES...). Not
# on Windows and macOS. A Linux cross build gets the tools only when it is
# given a libsndfile of its own target (SNDFILE_INCLUDE_DIR and
# SNDFILE_LIBRARY, or one in the toolchain's find root): pkg-config there
# would answer with the build machine's.
set(OSTRILO_TOOLS_OK OFF)
if(WIN32 OR APPLE)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
endif()
if(PKG_CONFIG_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
endif()
if(SNDFILE_FOUND)
  set(OSTRILO_SNDFILE PkgConfig::SNDFILE)
else()
  find_path(SNDFILE_INCLUDE_DIR sndfile.h)
  find_library(SNDFILE_LIBRARY sndfile)
  if(NOT SNDFILE_INCLUDE_DIR OR NOT SNDFILE_LIBRARY)
    message(STATUS "libsndfile not found: ostrilo-render and the other tools are not built (install libsndfile1-dev)")
    return()
  endif()
  add_library(ostrilo_sndfile INTERFACE IMPORTED GLOBAL)
  target_include_directories(ostrilo_sndfile INTERFACE ${SNDFILE_INCLUDE_DIR})
  target_link_libraries(ostrilo_sndfile INTERFACE ${SNDFILE_LIBRARY})
  set(OSTRILO_SNDFILE ostrilo_sndfile)
endif()

if(NOT OSTRILO_HAVE_VST3_SDK)
  message(STATUS "VST 3 interface headers not found (juce-modules-source): the tools are not built")
  return()
endif()

# The bundle that ostrilo-render falls back to when none is installed: this
# build tree's; empty for a packaged renderer.
set(OSTRILO_RENDER_BUILD_BUNDLE "${OSTRILO_BUNDLE}" CACHE STRING "Bundle that ostrilo-render falls back to")

function(ostrilo_tool name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${VST3_SDK_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${name} PRIVATE
    OSTRILO_BUILD_BUNDLE="${OSTRILO_RENDER_BUILD_BUNDLE}"
    OSTRILO_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PRIVATE ${OSTRILO_SNDFILE} ${CMAKE_DL_LIBS})
endfunction()

set(OSTRILO_TOOLS_OK ON)
