# Portable package core: the package reader, the block walker, the block inflater and the
# launcher's rules (engine command line, self-delete batch, free-space texts, folder names).
# No <windows.h>: built for the host (kpack, unit tests, fuzzers) and for Windows.
add_library(stub_package_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ByteSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZLibOpen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VolumeRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Extraction.cpp)
setup_target_defaults(stub_package_core)
target_link_libraries(stub_package_core PUBLIC stub_ui_core stub_util_core ZLIB::ZLIB)
