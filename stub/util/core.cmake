# Portable utilities: self-delimited lists and the pure text, date, version, hexadecimal
# and scrambling helpers. No <windows.h>: built for the host and for Windows.
add_library(stub_util_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KSUB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utils.cpp)
setup_target_defaults(stub_util_core)
if(SETUP_FUZZ)
  # Coverage for the fuzzers that drive these helpers.
  target_compile_options(stub_util_core PRIVATE -fsanitize=fuzzer-no-link)
endif()
