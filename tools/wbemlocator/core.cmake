# The stand-in WMI locator's script parser: portable, no <windows.h>.
if(NOT TARGET wbemlocator_script)
  add_library(wbemlocator_script STATIC ${CMAKE_CURRENT_LIST_DIR}/LocatorScript.cpp)
  setup_target_defaults(wbemlocator_script)
endif()
