# The plug-in's portable core: text rules, version arithmetic and record layouts. No
# <windows.h>: it builds and is tested on the host too.
add_library(selvid_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/FcConfigFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/FcRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/TextRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/VersionRules.cpp)
setup_target_defaults(selvid_core)
