# The CLAP plug-in: ostrilo.clap in the build tree, from the clap/ objects
# with the shared ones (core, data, engine). A shared object on Linux, a DLL on Windows, a bundle
# (Contents/MacOS/ostrilo with Info.plist) on macOS; each exports clap_entry
# alone and links what the VST 3 module links (cmake/plugin-module.cmake).
add_library(ostrilo_clap_objects OBJECT ${OSTRILO_CLAP_SOURCES})
target_include_directories(ostrilo_clap_objects PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(ostrilo_clap_objects PRIVATE ${OSTRILO_MODULE_FLAGS})
set(OSTRILO_CLAP_OBJECTS $<TARGET_OBJECTS:ostrilo_clap_objects> ${OSTRILO_SHARED_OBJECTS})

set(OSTRILO_CLAP_BUNDLE ${CMAKE_BINARY_DIR}/ostrilo.clap)
# A bundle identifier of its own beside the VST 3 bundle's.
set(OSTRILO_CLAP_BUNDLE_IDENTIFIER "${OSTRILO_BUNDLE_IDENTIFIER}.clap")
ostrilo_plugin_module(ostrilo_clap FORMAT clap BUNDLE ${OSTRILO_CLAP_BUNDLE} EXPORTS ${CMAKE_SOURCE_DIR}/clap
  IDENTIFIER ${OSTRILO_CLAP_BUNDLE_IDENTIFIER} PARTS ${OSTRILO_CLAP_OBJECTS})
set(OSTRILO_CLAP_MODULE ${ostrilo_clap_MODULE})

if(NOT WIN32 AND NOT APPLE)
  # Installs into the user's CLAP folder.
  set(OSTRILO_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Where cmake --install puts ostrilo.clap")
  install(FILES $<TARGET_FILE:ostrilo_clap> DESTINATION ${OSTRILO_CLAP_INSTALL_DIR})
endif()
