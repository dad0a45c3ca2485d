# The VST 3 bundle: ostrilo.vst3/Contents/<platform folder>/<module>, with an
# empty Contents/Resources beside it.
set(OSTRILO_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.vst3)

add_library(ostrilo MODULE ${OSTRILO_VST3_OBJECTS})
set_target_properties(ostrilo PROPERTIES PREFIX "" LINKER_LANGUAGE C)

# The platform folders of Windows and Linux name the processor too:
# x86_64-win, arm64-win, x86_64-linux, aarch64-linux.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_ostrilo_win_folder arm64-win)
  set(_ostrilo_linux_folder aarch64-linux)
else()
  set(_ostrilo_win_folder x86_64-win)
  set(_ostrilo_linux_folder x86_64-linux)
endif()

if(APPLE)
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/MacOS)
  set_target_properties(ostrilo PROPERTIES SUFFIX "")
  # The exported-symbols list keeps the export table to the entry points.
  target_link_options(ostrilo PRIVATE
    -Wl,-exported_symbols_list,${CMAKE_SOURCE_DIR}/vst3/exports-macos.txt)
  set_property(TARGET ostrilo APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/vst3/exports-macos.txt)
elseif(WIN32)
  set(OSTRILO_PLATFORM_FOLDER ${_ostrilo_win_folder})
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/${OSTRILO_PLATFORM_FOLDER})
  set_target_properties(ostrilo PROPERTIES SUFFIX ".vst3")
  # The .def file makes GetPluginFactory the one export (the C runtime's DLL
  # start-up calls DllMain). libgcc goes in statically, so the DLL imports
  # only KERNEL32 and the C runtime; a release module carries no symbol table.
  target_sources(ostrilo PRIVATE ${CMAKE_SOURCE_DIR}/vst3/exports.def)
  target_link_options(ostrilo PRIVATE -static-libgcc -Wl,--no-undefined
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  # zig writes an import library beside the DLL unless told where; no host
  # links against a plug-in, so it stays out of the bundle.
  if(OSTRILO_ZIG_WINDOWS)
    target_link_options(ostrilo PRIVATE -Wl,--out-implib,${CMAKE_BINARY_DIR}/ostrilo.lib)
  endif()
else()
  set(OSTRILO_PLATFORM_FOLDER ${_ostrilo_linux_folder})
  set(OSTRILO_MODULE_DIR ${OSTRILO_BUNDLE}/Contents/${OSTRILO_PLATFORM_FOLDER})
  set_target_properties(ostrilo PROPERTIES SUFFIX ".so")
  # Linked by the C driver so that no C++ runtime is pulled in; the version
  # script keeps the dynamic symbol table to the entry points.
  target_link_options(ostrilo PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/vst3/exports.map
    -Wl,--no-undefined -Wl,--as-needed)
  target_link_libraries(ostrilo PRIVATE m)
  # clang keeps a sanitizer's run-time in the executable alone: a sanitized
  # module finds those symbols in its host at load time.
  if(OSTRILO_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    target_link_options(ostrilo PRIVATE -Wl,-z,undefs)
  endif()
  set_property(TARGET ostrilo APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/vst3/exports.map)
endif()

set_target_properties(ostrilo PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTRILO_MODULE_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${OSTRILO_MODULE_DIR})
add_custom_command(TARGET ostrilo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_BUNDLE}/Contents/Resources)
if(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/macos-bundle.cmake)
endif()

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
