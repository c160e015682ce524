#include "tools/wbemlocator/LocatorScript.h"

#include <cstdlib>
#include <sstream>

namespace wbemstandin {
namespace {

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

VolumeScript ParseVolume(const std::string& text) {
  VolumeScript volume;
  std::size_t start = 0;
  for (bool first = true; start <= text.size(); first = false) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    const std::string part = text.substr(start, bar - start);
    start = bar + 1;
    if (first) {
      volume.deviceId = part;
      continue;
    }
    const std::size_t equals = part.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = part.substr(0, equals);
    const std::string value = part.substr(equals + 1);
    if (key == "status") volume.status = value;
    if (key == "method") volume.method = value;
    if (key == "letter") volume.letter = value;
  }
  return volume;
}

// "Class|Key=value|Key=value".
RowScript ParseRow(const std::string& text) {
  RowScript row;
  std::size_t start = 0;
  for (bool first = true; start <= text.size(); first = false) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    const std::string part = text.substr(start, bar - start);
    start = bar + 1;
    if (first) {
      row.className = part;
      continue;
    }
    const std::size_t equals = part.find('=');
    if (equals != std::string::npos) row.properties[part.substr(0, equals)] = part.substr(equals + 1);
  }
  return row;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

LocatorScript ParseLocatorScript(const std::string& text) {
  LocatorScript script;
  std::istringstream lines(text);
  for (std::string raw; std::getline(lines, raw);) {
    const std::string line = WithoutLineEnd(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "namespace") script.namespaces.push_back(value);
    if (key == "connect") script.connect = value;
    if (key == "blanket") script.blanket = value;
    if (key == "query") script.query = value;
    if (key == "log") script.log = value;
    if (key == "volume") script.volumes.push_back(ParseVolume(value));
    if (key == "row") script.rows.push_back(ParseRow(value));
    if (key == "next") {
      const std::size_t bar = value.find('|');
      if (bar == std::string::npos) {
        script.nextFailure[""] = value;
      } else {
        script.nextFailure[value.substr(0, bar)] = value.substr(bar + 1);
      }
    }
  }
  return script;
}

std::string NextFailureOf(const LocatorScript& script, const std::string& className) {
  auto found = script.nextFailure.find(className);
  if (found == script.nextFailure.end()) found = script.nextFailure.find("");
  return found != script.nextFailure.end() ? found->second : std::string();
}

bool IsFailure(const std::string& value, std::uint32_t& code) {
  const std::string prefix = "<fail:";
  if (value.compare(0, prefix.size(), prefix) != 0 || value.back() != '>') return false;
  code = static_cast<std::uint32_t>(std::strtoul(value.substr(prefix.size()).c_str(), nullptr, 0));
  return true;
}

bool SameNamespace(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (Lower(left[index]) != Lower(right[index])) return false;
  }
  return true;
}

}  // namespace wbemstandin
