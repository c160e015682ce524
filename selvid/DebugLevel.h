#pragma once
// Debug lines of the plug-in's own modules. A line of a given level is written only when the
// build's file debug level reaches that level; it then goes through PrintDebug, to the log file
// or, in screen mode, to the standard error stream (where VerboseLevel filters it again).
#include <string>

namespace selvid {

// The highest level written to the log file; 0 (the shipped value) disables the log file.
int FileDebugLevel();

void TraceAtLevel(int level, const std::string& text);

}  // namespace selvid
