# stub_util_win: the Win32 utilities of the stub (debug channel and trace log, file helpers,
# paths, registry and INI reads, version resources, safe DLL loading).
add_library(stub_util_win STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KDebug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UtilsWin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafeDll.cpp)
setup_target_defaults(stub_util_win)
target_link_libraries(stub_util_win PUBLIC stub_app_core win_handles user32 advapi32)
