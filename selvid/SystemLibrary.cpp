/*
 * Joins the system directory and a file name into a full path and loads that, returning an empty
 * module when the directory cannot be read.
 */
#include "selvid/SystemLibrary.h"

#include <string>

namespace selvid {

win::Module LoadFromSystemFolder(const char* fileName) {
  char folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return win::Module();
  const std::string path = std::string(folder, length) + "\\" + fileName;
  return win::Module(::LoadLibraryA(path.c_str()));
}

}  // namespace selvid
