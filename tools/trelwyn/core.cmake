# The stand-in library's portable parts (script answers, SMBIOS strings); built on the host too
# by tests/unit/trelwyn.
if(NOT TARGET trelwyn_core)
  add_library(trelwyn_core STATIC ${CMAKE_CURRENT_LIST_DIR}/TrelwynScript.cpp ${CMAKE_CURRENT_LIST_DIR}/SmbiosTable.cpp)
  setup_target_defaults(trelwyn_core)
endif()
