# Linux aarch64 from an x86-64 Debian machine with Debian's cross compiler
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross). The tests run under QEMU's
# user mode (qemu-user-static) with the cross sysroot as the loader's root, so
# ctest in this build runs them as it runs the native ones:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
# With -DOSTRILO_AARCH64_ZIG=ON the same tree is compiled by zig's clang
# instead (cmake/zig/), the compiler of the macOS and Windows arm64 modules,
# which cannot run here: its aarch64 code then runs under QEMU too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(OSTRILO_AARCH64_PREFIX aarch64-linux-gnu CACHE STRING "Prefix of the aarch64 cross tools")
set(OSTRILO_AARCH64_SYSROOT /usr/${OSTRILO_AARCH64_PREFIX} CACHE PATH "The aarch64 C library's root (Debian: libc6-arm64-cross)")
set(OSTRILO_AARCH64_ZIG OFF CACHE BOOL "Compile with zig's clang instead of Debian's cross GCC")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRILO_AARCH64_ZIG)
if(OSTRILO_AARCH64_ZIG)
  # glibc 2.36: the sysroot's, which QEMU runs the programs with.
  set(_zig_bin ${CMAKE_CURRENT_LIST_DIR}/zig)
  set(CMAKE_C_COMPILER ${_zig_bin}/zig-cc -target aarch64-linux-gnu.2.36)
  set(CMAKE_CXX_COMPILER ${_zig_bin}/zig-c++ -target aarch64-linux-gnu.2.36)
  set(CMAKE_AR ${_zig_bin}/zig-ar CACHE FILEPATH "" FORCE)
  set(CMAKE_RANLIB ${_zig_bin}/zig-ranlib CACHE FILEPATH "" FORCE)
else()
  find_program(CMAKE_C_COMPILER NAMES ${OSTRILO_AARCH64_PREFIX}-gcc REQUIRED)
  find_program(CMAKE_CXX_COMPILER NAMES ${OSTRILO_AARCH64_PREFIX}-g++ REQUIRED)
  find_program(CMAKE_AR NAMES ${OSTRILO_AARCH64_PREFIX}-ar REQUIRED)
  find_program(CMAKE_RANLIB NAMES ${OSTRILO_AARCH64_PREFIX}-ranlib REQUIRED)
endif()
# The checks read the module and the objects with the target's binutils.
find_program(OSTRILO_TARGET_NM NAMES ${OSTRILO_AARCH64_PREFIX}-nm REQUIRED)
find_program(OSTRILO_TARGET_OBJDUMP NAMES ${OSTRILO_AARCH64_PREFIX}-objdump REQUIRED)
find_program(OSTRILO_TARGET_READELF NAMES ${OSTRILO_AARCH64_PREFIX}-readelf REQUIRED)

# CMake runs every test executable, and GoogleTest's test discovery, through
# this; -L makes QEMU find the aarch64 loader and libraries in the sysroot.
find_program(OSTRILO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRILO_QEMU_AARCH64} -L ${OSTRILO_AARCH64_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${OSTRILO_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
