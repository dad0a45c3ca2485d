# OSTRILO_VERSION: the plug-in's version as the factory reports it, read from
# its constants in data/plugin_data.h, so that everything the build generates
# (Info.plist, moduleinfo.json, the project's own VERSION) says the same.
# Usable before project().
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../data/plugin_data.h _ostrilo_version_line
  REGEX "dataProductVersion\\[\\] = \"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" OSTRILO_VERSION "${_ostrilo_version_line}")
if(NOT OSTRILO_VERSION)
  message(FATAL_ERROR "no dataProductVersion in data/plugin_data.h")
endif()
unset(_ostrilo_version_line)
