#include "tools/trelwyn/TrelwynScript.h"

#include <sstream>

namespace trelwyn {

ScriptAnswer AnswerFromScript(const std::string& script, const std::string& source, int selector) {
  const std::string key = source + "." + std::to_string(selector) + "=";
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.compare(0, key.size(), key) != 0) continue;
    const std::string value = line.substr(key.size());
    if (value == "<fail>") return ScriptAnswer();
    return ScriptAnswer{true, value};
  }
  return ScriptAnswer();
}

}  // namespace trelwyn
