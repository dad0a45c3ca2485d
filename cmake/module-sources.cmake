# What goes into the module and how it is compiled, for the module's own build
# and for the fuzz targets (tests/fuzz, a project of their own), which must
# run the same code: OSTRILO_SOURCES, and OSTRILO_CODEGEN_FLAGS: no
# exceptions, no RTTI, no contraction of a*b+c into a fused multiply-add, no
# fast math, nothing visible that is not an entry point.
get_filename_component(_ostrilo_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB OSTRILO_SOURCES CONFIGURE_DEPENDS
  ${_ostrilo_root}/data/*.cpp
  ${_ostrilo_root}/dsp/*.cpp
  ${_ostrilo_root}/engine/*.cpp
  ${_ostrilo_root}/wrapper/*.cpp)
set(OSTRILO_CODEGEN_FLAGS
  -fno-exceptions -fno-rtti
  -ffp-contract=off -fno-fast-math
  -fvisibility=hidden -fvisibility-inlines-hidden)
unset(_ostrilo_root)
