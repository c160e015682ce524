# Portable utilities: byte-string basics, self-delimited lists, the pure text, date, version,
# hexadecimal and scrambling helpers, command-line switches, the debug channel's texts, the
# system class, the process searches' and the path macros' rules, and the record of a failure
# caught at a boundary the system calls.
# No <windows.h>: built for the host and for Windows.
add_library(stub_util_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TextBits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadOnlyFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSUB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Switches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebugText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OsClassRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunTimeDirRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellDirRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TopLevelFailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeRemoval.cpp)
setup_target_defaults(stub_util_core)
