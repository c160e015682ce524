# The plug-in's portable core: text rules, version arithmetic, record layouts, the FC
# configuration rules, the management product rules and the Zarn request block. No
# <windows.h>: it builds and is tested on the host too.
add_library(selvid_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/FcConfigFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/FcRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/TextRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/VersionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/ManagementRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/ZarnProtocol.cpp)
setup_target_defaults(selvid_core)
