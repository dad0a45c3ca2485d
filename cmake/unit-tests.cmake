# The unit tests: every tests/unit/*.cpp linked with the module's own objects
# (compiled with the module's flags), for the native build and the cross
# builds alike.

# ostrilo_unit_tests(LIBRARIES...): the target unit_tests, linked with the
# given GoogleTest library and whatever else the platform needs.
function(ostrilo_unit_tests)
  ostrilo_require_vst3_sdk()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
  add_executable(unit_tests ${_sources} ${OSTRILO_VST3_OBJECTS})
  target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR} ${VST3_SDK_DIR})
  target_compile_options(unit_tests PRIVATE -Wall -Wextra -ffp-contract=off)
  target_link_libraries(unit_tests PRIVATE ${ARGN})
endfunction()

# GoogleTest built from Debian's source package (googletest, /usr/src/googletest)
# with the build's own compiler, for cross builds that have no packaged
# library; gives the target gtest_main. Sets OSTRILO_HAVE_GTEST_SOURCE.
set(OSTRILO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
macro(ostrilo_gtest_from_source)
  if(EXISTS ${OSTRILO_GTEST_SOURCE}/CMakeLists.txt)
    set(OSTRILO_HAVE_GTEST_SOURCE ON)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${OSTRILO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    set(OSTRILO_HAVE_GTEST_SOURCE OFF)
  endif()
endmacro()

# ostrilo_fp_canaries(PREFIX): objects that the checks for fused multiply-add
# (and, on x86, x87 arithmetic) must reject, so that a check that sees nothing
# cannot pass. x86: PREFIX_fma (a*b+c built with FMA and contraction) and
# PREFIX_x87 (a long double multiplication). arm64, which always has fused
# forms and no x87: PREFIX_fmadd (a*b+c contracted) and PREFIX_fmla (a loop
# the vectoriser turns into fmla).
function(ostrilo_fp_canaries prefix)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${prefix})
  file(WRITE ${_dir}/fused.c "float fused(float a, float b, float c) { return a * b + c; }\n")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    file(WRITE ${_dir}/fused_lanes.c
      "void fused_lanes(float* restrict y, const float* restrict a, const float* restrict b, int n)\n"
      "{ for (int i = 0; i < n; ++i) y[i] = a[i] * b[i] + y[i]; }\n")
    add_library(${prefix}_fmadd OBJECT ${_dir}/fused.c)
    target_compile_options(${prefix}_fmadd PRIVATE -O2 -ffp-contract=fast)
    add_library(${prefix}_fmla OBJECT ${_dir}/fused_lanes.c)
    target_compile_options(${prefix}_fmla PRIVATE -O3 -ffp-contract=fast)
  else()
    file(WRITE ${_dir}/x87.c "long double widen(long double a, long double b) { return a * b; }\n")
    add_library(${prefix}_fma OBJECT ${_dir}/fused.c)
    target_compile_options(${prefix}_fma PRIVATE -O2 -mfma -ffp-contract=fast)
    add_library(${prefix}_x87 OBJECT ${_dir}/x87.c)
    target_compile_options(${prefix}_x87 PRIVATE -O2)
  endif()
endfunction()
