# One universal macOS bundle per format: Contents/MacOS/ostrilo holds an
# x86_64 and an arm64 slice. The x86_64 tree (the default) builds the arm64
# slices as a tree of its own in arm64/; ostrilo_plugin_module links its own
# slice aside and joins the two with LLVM's lipo (Debian: llvm). lipo copies
# each slice as it is, so the arm64 slice keeps the ad-hoc signature its
# linker wrote.
option(OSTRILO_MACOS_UNIVERSAL "Build the arm64 slice too and join both in Contents/MacOS/ostrilo" ON)
if(OSTRILO_MACOS_ARCH STREQUAL "x86_64" AND OSTRILO_MACOS_UNIVERSAL)
  find_program(OSTRILO_LIPO NAMES llvm-lipo llvm-lipo-16 llvm-lipo-15 llvm-lipo-14
    HINTS /usr/lib/llvm-16/bin /usr/lib/llvm-15/bin /usr/lib/llvm-14/bin REQUIRED)
  include(ExternalProject)
  set(OSTRILO_MACOS_ARM64_TREE ${CMAKE_BINARY_DIR}/arm64)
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
    BUILD_BYPRODUCTS
      ${OSTRILO_MACOS_ARM64_TREE}/ostrilo.vst3/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE}
      ${OSTRILO_MACOS_ARM64_TREE}/ostrilo.clap/Contents/MacOS/${OSTRILO_MACOS_EXECUTABLE})
endif()
