# What goes into the modules and how it is compiled, for the project's own
# build and for the fuzz targets (tests/fuzz, a project of their own), which
# must run the same code: OSTRILO_ENGINE_SOURCES (engine/), OSTRILO_DATA_SOURCES
# (data/), OSTRILO_CORE_SOURCES (core/), OSTRILO_VST3_SOURCES (vst3/), OSTRILO_CLAP_SOURCES (clap/),
# OSTRILO_SOURCES (the VST 3 module's four together), and
# OSTRILO_CODEGEN_FLAGS: no
# exceptions, no RTTI, no contraction of a*b+c into a fused multiply-add, no
# fast math, nothing visible that is not an entry point.
get_filename_component(_ostrilo_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB OSTRILO_ENGINE_SOURCES CONFIGURE_DEPENDS ${_ostrilo_root}/engine/*.cpp)
file(GLOB OSTRILO_CORE_SOURCES CONFIGURE_DEPENDS ${_ostrilo_root}/core/*.cpp)
file(GLOB OSTRILO_DATA_SOURCES CONFIGURE_DEPENDS ${_ostrilo_root}/data/*.cpp)
file(GLOB OSTRILO_VST3_SOURCES CONFIGURE_DEPENDS ${_ostrilo_root}/vst3/*.cpp)
file(GLOB OSTRILO_CLAP_SOURCES CONFIGURE_DEPENDS ${_ostrilo_root}/clap/*.cpp)
set(OSTRILO_SOURCES ${OSTRILO_ENGINE_SOURCES} ${OSTRILO_DATA_SOURCES} ${OSTRILO_CORE_SOURCES} ${OSTRILO_VST3_SOURCES})
set(OSTRILO_CODEGEN_FLAGS
  -fno-exceptions -fno-rtti
  -ffp-contract=off -fno-fast-math
  -fvisibility=hidden -fvisibility-inlines-hidden)
unset(_ostrilo_root)
