# One recipe for every plug-in module, whatever its format and platform:
#
#   ostrilo_plugin_module(<target> FORMAT vst3|clap|lv2 BUNDLE <path>
#                         EXPORTS <folder> PARTS <objects and sources...>
#                         [IDENTIFIER <macOS bundle identifier>])
#
# PARTS: what the module is made of ($<TARGET_OBJECTS:...> of the object
# libraries, or sources, compiled with the module's flags). EXPORTS: the
# folder holding the format's export lists (exports.map for the GNU linker,
# exports.def for Windows, exports-macos.txt for the macOS linker). BUNDLE:
# the bundle the format asks for; the module goes into it as follows:
#   vst3   <bundle>/Contents/<processor>-linux|<processor>-win/ostrilo.so|.vst3,
#          macOS <bundle>/Contents/MacOS/ostrilo; an empty Contents/Resources
#   clap   the file <bundle> itself (Linux, Windows); macOS as vst3's
#   lv2    <bundle>/ostrilo.so (Linux only)
# A macOS bundle gets Info.plist and PkgInfo (IDENTIFIER, default
# OSTRILO_BUNDLE_IDENTIFIER); in the universal tree the target links this
# tree's slice aside and <target>_universal joins it with the arm64 tree's.
# Sets <target>_MODULE to the finished module file and <target>_DIR to the
# folder it is in.
#
# Every module links with the C driver, so no C++ runtime comes in, against
# the C runtime and the math library alone, leaves no symbol undefined and
# exports its format's entry points only.

# The platform folders of Windows and Linux name the processor too:
# x86_64-win, arm64-win, x86_64-linux, aarch64-linux.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_ostrilo_win_folder arm64-win)
  set(_ostrilo_linux_folder aarch64-linux)
else()
  set(_ostrilo_win_folder x86_64-win)
  set(_ostrilo_linux_folder x86_64-linux)
endif()
if(WIN32)
  set(OSTRILO_PLATFORM_FOLDER ${_ostrilo_win_folder})
elseif(NOT APPLE)
  set(OSTRILO_PLATFORM_FOLDER ${_ostrilo_linux_folder})
endif()

set(OSTRILO_BUNDLE_IDENTIFIER "com.vexmoor.ostrilo" CACHE STRING "CFBundleIdentifier of ostrilo.vst3")
set(OSTRILO_MACOS_MIN_VERSION "11.0" CACHE STRING "LSMinimumSystemVersion of ostrilo.vst3")
set(OSTRILO_MACOS_EXECUTABLE ostrilo)
if(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/macos-bundle.cmake)
endif()

function(ostrilo_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FORMAT;BUNDLE;EXPORTS;IDENTIFIER" "PARTS")
  if(NOT arg_FORMAT MATCHES "^(vst3|clap|lv2)$" OR NOT arg_BUNDLE OR NOT arg_EXPORTS OR NOT arg_PARTS)
    message(FATAL_ERROR "ostrilo_plugin_module(${target}): FORMAT vst3|clap|lv2, BUNDLE, EXPORTS and PARTS are needed")
  endif()
  if(arg_FORMAT STREQUAL "lv2" AND (WIN32 OR APPLE))
    message(FATAL_ERROR "ostrilo_plugin_module(${target}): an LV2 module is built for Linux only")
  endif()
  if(NOT arg_IDENTIFIER)
    set(arg_IDENTIFIER ${OSTRILO_BUNDLE_IDENTIFIER})
  endif()

  add_library(${target} MODULE ${arg_PARTS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${OSTRILO_MODULE_FLAGS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ostrilo LINKER_LANGUAGE C)

  # Where the module goes and what its file is called.
  set(macos_bundle FALSE)
  if(APPLE)
    set(dir ${arg_BUNDLE}/Contents/MacOS)
    set(suffix "")
    set(macos_bundle TRUE)
  elseif(arg_FORMAT STREQUAL "vst3")
    set(dir ${arg_BUNDLE}/Contents/${OSTRILO_PLATFORM_FOLDER})
    if(WIN32)
      set(suffix ".vst3")
    else()
      set(suffix ".so")
    endif()
  elseif(arg_FORMAT STREQUAL "clap")
    get_filename_component(dir ${arg_BUNDLE} DIRECTORY)
    set(suffix ".clap")
  else()
    set(dir ${arg_BUNDLE})
    set(suffix ".so")
  endif()
  set_target_properties(${target} PROPERTIES SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir})
  set(module $<TARGET_FILE:${target}>)

  # The exports and the link: the entry points alone, nothing undefined.
  if(APPLE)
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${arg_EXPORTS}/exports-macos.txt)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS}/exports-macos.txt)
  elseif(WIN32)
    # The .def file makes the entry points the only exports (the C runtime's
    # DLL start-up calls DllMain). libgcc goes in statically, so the DLL
    # imports only KERNEL32 and the C runtime; a release module carries no
    # symbol table.
    target_sources(${target} PRIVATE ${arg_EXPORTS}/exports.def)
    target_link_options(${target} PRIVATE -static-libgcc -Wl,--no-undefined $<$<CONFIG:Release,MinSizeRel>:-s>)
    # zig writes an import library beside the DLL unless told where; no host
    # links against a plug-in, so it stays out of the bundle.
    if(OSTRILO_ZIG_WINDOWS)
      target_link_options(${target} PRIVATE -Wl,--out-implib,${CMAKE_BINARY_DIR}/${target}.lib)
    endif()
  else()
    # The version script keeps the dynamic symbol table to the entry points.
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${arg_EXPORTS}/exports.map -Wl,--no-undefined -Wl,--as-needed)
    target_link_libraries(${target} PRIVATE m)
    # clang keeps a sanitizer's run-time in the executable alone: a sanitized
    # module finds those symbols in its host at load time.
    if(OSTRILO_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang")
      target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS}/exports.map)
  endif()

  # The bundle around it.
  if(arg_FORMAT STREQUAL "vst3" OR macos_bundle)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_BUNDLE}/Contents/Resources
      VERBATIM)
  endif()
  if(macos_bundle)
    # Info.plist and PkgInfo, from the project's name and version and the
    # identifier: the system tells bundles apart by it.
    set(OSTRILO_BUNDLE_IDENTIFIER ${arg_IDENTIFIER})
    set(plist_dir ${CMAKE_BINARY_DIR}/macos-${target})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${plist_dir}/Info.plist @ONLY)
    file(WRITE ${plist_dir}/PkgInfo "BNDL????")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_BUNDLE}/Contents
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plist_dir}/Info.plist ${plist_dir}/PkgInfo ${arg_BUNDLE}/Contents/
      VERBATIM)
    if(OSTRILO_MACOS_ARM64_TREE)
      # The universal tree: this slice aside, joined with the arm64 tree's
      # (the same bundle there).
      file(RELATIVE_PATH in_tree ${CMAKE_BINARY_DIR} ${arg_BUNDLE})
      set(arm64_slice ${OSTRILO_MACOS_ARM64_TREE}/${in_tree}/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE})
      set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/x86_64-${target}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/x86_64-${target})
      set(module ${dir}/${OSTRILO_MACOS_EXECUTABLE})
      add_custom_command(OUTPUT ${module}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${OSTRILO_LIPO} -create $<TARGET_FILE:${target}> ${arm64_slice} -output ${module}
        DEPENDS ${target} $<TARGET_FILE:${target}> ostrilo_arm64 ${arm64_slice}
        COMMENT "Joining the x86_64 and arm64 slices into ${module}"
        VERBATIM)
      add_custom_target(${target}_universal ALL DEPENDS ${module})
    endif()
  endif()

  set(${target}_MODULE ${module} PARENT_SCOPE)
  set(${target}_DIR ${dir} PARENT_SCOPE)
endfunction()
