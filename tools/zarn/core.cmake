# The stand-in Zarn server's script reader; portable, built on the host too.
if(NOT TARGET zarn_script)
  add_library(zarn_script STATIC ${CMAKE_CURRENT_LIST_DIR}/ZarnScript.cpp)
  setup_target_defaults(zarn_script)
endif()
