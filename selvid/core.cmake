# The plug-in's portable core: text rules, version arithmetic, record layouts, the management
# product rules and the Zarn request block. No <windows.h>: it builds and is tested on the host
# too (tests/unit/selvid, tests/fuzz/selvid include this file there, where the plug-in folder
# itself is not built).
if(NOT TARGET selvid_core)
  add_library(selvid_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/core/TextRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/VersionRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/ManagementRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core/ZarnProtocol.cpp)
  setup_target_defaults(selvid_core)
endif()
