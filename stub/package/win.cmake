# stub_package_win: extraction to the temporary folder (UnPack) and the engine run (StubSetup).
add_library(stub_package_win STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PackageFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpanDisk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnPack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StubSetup.cpp)
setup_target_defaults(stub_package_win)
target_link_libraries(stub_package_win PUBLIC stub_package_core stub_ui_win stub_util_win win_handles)
