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

# One universal bundle: Contents/MacOS/ostrilo holds an x86_64 and an arm64
# slice. The x86_64 tree (the default) builds the arm64 slice as a tree of its
# own in arm64/, links its own slice into x86_64/ and joins the two with
# LLVM's lipo (Debian: llvm). lipo copies each slice as it is, so the arm64
# slice keeps the ad-hoc signature its linker wrote.
option(OSTRILO_MACOS_UNIVERSAL "Build the arm64 slice too and join both in Contents/MacOS/ostrilo" ON)
if(OSTRILO_MACOS_ARCH STREQUAL "x86_64" AND OSTRILO_MACOS_UNIVERSAL)
  find_program(OSTRILO_LIPO NAMES llvm-lipo llvm-lipo-16 llvm-lipo-15 llvm-lipo-14
    HINTS /usr/lib/llvm-16/bin /usr/lib/llvm-15/bin /usr/lib/llvm-14/bin REQUIRED)
  include(ExternalProject)
  set(OSTRILO_MACOS_ARM64_TREE ${CMAKE_BINARY_DIR}/arm64)
  set(_arm64_slice ${OSTRILO_MACOS_ARM64_TREE}/ostrilo.vst3/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE})
  ExternalProject_Add(ostrilo_arm64
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${OSTRILO_MACOS_ARM64_TREE}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DOSTRILO_MACOS_ARCH=arm64
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      # The same flags for both slices (tools/package.sh sets its own).
      -DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}
      -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
      -DCMAKE_MODULE_LINKER_FLAGS=${CMAKE_MODULE_LINKER_FLAGS}
      -DOSTRILO_TESTS=${OSTRILO_TESTS}
      -DOSTRILO_BENCH=${OSTRILO_BENCH}
      -DOSTRILO_BUNDLE_IDENTIFIER=${OSTRILO_BUNDLE_IDENTIFIER}
      -DOSTRILO_MACOS_MIN_VERSION=${OSTRILO_MACOS_MIN_VERSION}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_arm64_slice} ${OSTRILO_MACOS_ARM64_TREE}/ostrilo.clap/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE})
  set_target_properties(ostrilo PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/x86_64
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/x86_64)
  set(OSTRILO_MACOS_MODULE ${OSTRILO_BUNDLE}/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE})
  add_custom_command(OUTPUT ${OSTRILO_MACOS_MODULE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTRILO_BUNDLE}/Contents/MacOS
    COMMAND ${OSTRILO_LIPO} -create $<TARGET_FILE:ostrilo> ${_arm64_slice} -output ${OSTRILO_MACOS_MODULE}
    DEPENDS ostrilo $<TARGET_FILE:ostrilo> ostrilo_arm64 ${_arm64_slice}
    COMMENT "Joining the x86_64 and arm64 slices into ${OSTRILO_MACOS_MODULE}"
    VERBATIM)
  add_custom_target(ostrilo_universal ALL DEPENDS ${OSTRILO_MACOS_MODULE})
else()
  set(OSTRILO_MACOS_MODULE $<TARGET_FILE:ostrilo>)
endif()
