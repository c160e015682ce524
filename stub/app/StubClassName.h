#pragma once
// The main window's class name, which also makes each role run once.
#include <string>

namespace roles {

// ".AutoUpdate." + the file name without its last extension for an auto-update program,
// otherwise the executable's full path. A window class name holds at most 255 characters; a
// longer path gives ".Setup." and a hash of the path (letter case ignored), so that a setup in
// a deep folder still runs and still runs once per path.
std::string StubClassNameFor(const std::string& exePath, bool autoUpdateProgram);

// The class of the X_ agent copy's main window for the package's program name: the name that
// window gets from StubClassNameFor its own path ("X_" + the program name), hashed alike when
// it is too long. Other copies find the running agent by it.
std::string AgentClassNameFor(const std::string& programName);

}  // namespace roles
