# Loaded after CMake's Darwin platform rules (cmake/toolchain-zig-macos.cmake).
# Modules (the VST 3 bundle's executable) are linked by zig-ld-bundle as
# Mach-O bundles; shared libraries, which the project does not build, would be
# plain zig dynamic libraries.
foreach(lang C CXX)
  set(CMAKE_SHARED_MODULE_CREATE_${lang}_FLAGS "")
  set(CMAKE_${lang}_CREATE_SHARED_MODULE
    "${CMAKE_CURRENT_LIST_DIR}/zig-ld-bundle -arch ${OSTRILO_MACOS_ARCH} <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
  set(CMAKE_SHARED_LIBRARY_CREATE_${lang}_FLAGS "-shared")
endforeach()
