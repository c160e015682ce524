#pragma once
// Scripted answers of the stand-in library, for tests and lab machines. A script is a text
// file of lines "SOURCE.SELECTOR=value" (SOURCE is WMI or SMBIOS); the value runs to the end
// of the line, blanks included. "<fail>" makes the call fail, as does a selector without a
// line. Lines starting with '#' are comments.
#include <string>

namespace trelwyn {

struct ScriptAnswer {
  bool succeeded = false;
  std::string value;
};

// The answer the script text gives for one source ("WMI", "SMBIOS") and selector.
ScriptAnswer AnswerFromScript(const std::string& script, const std::string& source, int selector);

}  // namespace trelwyn
