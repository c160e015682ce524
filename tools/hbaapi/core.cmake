# The stand-in HBA library's script parser: portable, no <windows.h>.
if(NOT TARGET hbaapi_script)
  add_library(hbaapi_script STATIC ${CMAKE_CURRENT_LIST_DIR}/HbaScript.cpp)
  setup_target_defaults(hbaapi_script)
endif()
