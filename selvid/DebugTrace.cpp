/*
 * Drops lines above the file debug level before the log file is opened.
 */
#include <string>

#include "selvid/DebugLevel.h"
#include "selvid/SelvidApi.h"

namespace selvid {

void TraceAtLevel(int level, const std::string& text) {
  if (level > FileDebugLevel()) return;
  PrintDebug(level, const_cast<char*>(text.c_str()), OpenDebugFile());
}

}  // namespace selvid
