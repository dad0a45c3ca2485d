# The CLAP plug-in: ostrilo.clap in the build tree, from the clap/ objects
# with the shared core, data and engine. A shared object on Linux, a DLL on Windows,
# a bundle (Contents/MacOS/ostrilo with Info.plist) on macOS; each exports
# clap_entry alone and links what the VST 3 module links.
add_library(ostrilo_clap_objects OBJECT ${OSTRILO_CLAP_SOURCES})
target_include_directories(ostrilo_clap_objects PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(ostrilo_clap_objects PRIVATE ${OSTRILO_MODULE_FLAGS})
set(OSTRILO_CLAP_OBJECTS $<TARGET_OBJECTS:ostrilo_clap_objects>
  $<TARGET_OBJECTS:ostrilo_core> $<TARGET_OBJECTS:ostrilo_data> $<TARGET_OBJECTS:ostrilo_engine>)

add_library(ostrilo_clap MODULE ${OSTRILO_CLAP_OBJECTS})
set_target_properties(ostrilo_clap PROPERTIES PREFIX "" OUTPUT_NAME ostrilo SUFFIX ".clap" LINKER_LANGUAGE C
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(APPLE)
  set(OSTRILO_CLAP_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.clap)
  set_target_properties(ostrilo_clap PROPERTIES SUFFIX "")
  target_link_options(ostrilo_clap PRIVATE
    -Wl,-exported_symbols_list,${CMAKE_SOURCE_DIR}/clap/exports-macos.txt)
  set_property(TARGET ostrilo_clap APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/clap/exports-macos.txt)
  # The bundle's description, as the VST 3 bundle's but with an identifier of
  # its own: the system tells bundles apart by it.
  set(OSTRILO_CLAP_BUNDLE_IDENTIFIER "${OSTRILO_BUNDLE_IDENTIFIER}.clap")
  set(_clap_plist_dir ${CMAKE_BINARY_DIR}/macos-clap)
  function(_ostrilo_clap_plist)
    set(OSTRILO_BUNDLE_IDENTIFIER ${OSTRILO_CLAP_BUNDLE_IDENTIFIER})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${_clap_plist_dir}/Info.plist @ONLY)
  endfunction()
  _ostrilo_clap_plist()
  file(WRITE ${_clap_plist_dir}/PkgInfo "BNDL????")
  if(OSTRILO_MACOS_ARM64_TREE)
    # The universal tree: its own slice aside, joined with the arm64 tree's.
    set_target_properties(ostrilo_clap PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/x86_64-clap)
    set(_arm64_clap ${OSTRILO_MACOS_ARM64_TREE}/ostrilo.clap/Contents/MacOS/ostrilo)
    set(OSTRILO_CLAP_MODULE ${OSTRILO_CLAP_BUNDLE}/Contents/MacOS/ostrilo)
    add_custom_command(OUTPUT ${OSTRILO_CLAP_MODULE}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_CLAP_BUNDLE}/Contents/MacOS
      COMMAND ${OSTRILO_LIPO} -create $<TARGET_FILE:ostrilo_clap> ${_arm64_clap} -output ${OSTRILO_CLAP_MODULE}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_clap_plist_dir}/Info.plist ${_clap_plist_dir}/PkgInfo
        ${OSTRILO_CLAP_BUNDLE}/Contents/
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_CLAP_BUNDLE}/Contents/Resources
      DEPENDS ostrilo_clap $<TARGET_FILE:ostrilo_clap> ostrilo_arm64
      COMMENT "Joining the x86_64 and arm64 CLAP slices into ${OSTRILO_CLAP_MODULE}"
      VERBATIM)
    add_custom_target(ostrilo_clap_universal ALL DEPENDS ${OSTRILO_CLAP_MODULE})
  else()
    set_target_properties(ostrilo_clap PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${OSTRILO_CLAP_BUNDLE}/Contents/MacOS)
    set(OSTRILO_CLAP_MODULE $<TARGET_FILE:ostrilo_clap>)
    add_custom_command(TARGET ostrilo_clap POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_clap_plist_dir}/Info.plist ${_clap_plist_dir}/PkgInfo
        ${OSTRILO_CLAP_BUNDLE}/Contents/
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_CLAP_BUNDLE}/Contents/Resources
      VERBATIM)
  endif()
elseif(WIN32)
  target_sources(ostrilo_clap PRIVATE ${CMAKE_SOURCE_DIR}/clap/exports.def)
  target_link_options(ostrilo_clap PRIVATE -static-libgcc -Wl,--no-undefined
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  if(OSTRILO_ZIG_WINDOWS)
    target_link_options(ostrilo_clap PRIVATE -Wl,--out-implib,${CMAKE_BINARY_DIR}/ostrilo-clap.lib)
  endif()
else()
  target_link_options(ostrilo_clap PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/clap/exports.map
    -Wl,--no-undefined -Wl,--as-needed)
  target_link_libraries(ostrilo_clap PRIVATE m)
  if(OSTRILO_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    target_link_options(ostrilo_clap PRIVATE -Wl,-z,undefs)
  endif()
  set_property(TARGET ostrilo_clap APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/clap/exports.map)
  # Installs into the user's CLAP folder.
  set(OSTRILO_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Where cmake --install puts ostrilo.clap")
  install(FILES $<TARGET_FILE:ostrilo_clap> DESTINATION ${OSTRILO_CLAP_INSTALL_DIR})
endif()
