# The macOS bundle's description beside Contents/MacOS/ostrilo: Info.plist and
# PkgInfo, generated from the project's name and version and the identifier
# below, and copied in whenever the module is linked.
set(OSTRILO_BUNDLE_IDENTIFIER "com.vexmoor.ostrilo" CACHE STRING "CFBundleIdentifier of ostrilo.vst3")
set(OSTRILO_MACOS_MIN_VERSION "11.0" CACHE STRING "LSMinimumSystemVersion of ostrilo.vst3")
set(OSTRILO_MACOS_EXECUTABLE ostrilo)

set_target_properties(ostrilo PROPERTIES OUTPUT_NAME ${OSTRILO_MACOS_EXECUTABLE})
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_BINARY_DIR}/macos/Info.plist @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/macos/PkgInfo "BNDL????")
add_custom_command(TARGET ostrilo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_BINARY_DIR}/macos/Info.plist ${CMAKE_BINARY_DIR}/macos/PkgInfo ${OSTRILO_BUNDLE}/Contents/
  VERBATIM)
