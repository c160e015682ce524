# stub_util_win: the Win32 utilities of the stub (debug channel, message pump, file helpers,
# paths, registry and INI reads, version resources, safe DLL loading, the process's own
# switches, the trace log, user and machine names, the system class, special folders and path
# macros, process searches and console programs with captured output).
add_library(stub_util_win STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KDebug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessagePump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrivateFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafeDll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UtilsWin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SwitchesWin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StubLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellDir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunTimeDir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessViewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExecPipe.cpp)
setup_target_defaults(stub_util_win)
target_link_libraries(stub_util_win PUBLIC stub_util_core win_handles user32 advapi32)
