/*
 * Turns the script text into nested sections and converts their string values into the fixed
 * fields, WWNs and numbers of the API. Parsing keeps each value as raw text and rejects nothing; a
 * value gets its meaning only when a caller passes it to one of the converters. Unusable lines are
 * skipped without notice.
 */
#include "tools/hbaapi/HbaScript.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hbastandin {
namespace {

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

HbaScript ParseHbaScript(const std::string& text) {
  HbaScript script;
  // Points at the section that takes the next keys. Adding a section can move its neighbours in
  // the vector, so each branch sets it anew right after emplace_back.
  Section* current = &script;
  std::istringstream lines(text);
  for (std::string raw; std::getline(lines, raw);) {
    const std::string line = WithoutLineEnd(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line == "[adapter]") {
      script.adapters.emplace_back();
      current = &script.adapters.back();
    } else if (line == "[port]" && !script.adapters.empty()) {
      script.adapters.back().ports.emplace_back();
      current = &script.adapters.back().ports.back();
    } else if (line == "[discovered]" && !script.adapters.empty() && !script.adapters.back().ports.empty()) {
      script.adapters.back().ports.back().discovered.emplace_back();
      current = &script.adapters.back().ports.back().discovered.back();
    } else {
      // Splits at the first '=', so values may contain more of them; a repeated key keeps its last
      // value.
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos) current->values[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return script;
}

void FillField(char* field, std::size_t size, const std::string& value) {
  if (size == 0) return;
  const std::string fillPrefix = "<fill:";
  // Six prefix characters, one fill character and '>' make exactly 8.
  if (value.size() == fillPrefix.size() + 2 && value.compare(0, fillPrefix.size(), fillPrefix) == 0 &&
      value.back() == '>') {
    std::memset(field, value[fillPrefix.size()], size);
    return;
  }
  std::memset(field, 0, size);
  std::memcpy(field, value.data(), value.size() < size - 1 ? value.size() : size - 1);
}

bool ParseWwn(const std::string& text, std::uint8_t (&bytes)[8]) {
  std::memset(bytes, 0, sizeof(bytes));
  if (text.size() != 23) return false;
  for (std::size_t index = 0; index < 8; ++index) {
    if (index > 0 && text[index * 3 - 1] != ':') return false;
    char* end = nullptr;
    const std::string pair = text.substr(index * 3, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes[index] = static_cast<std::uint8_t>(value);
  }
  return true;
}

std::uint32_t ParseNumber(const std::string& text, std::uint32_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // Trailing characters reject the whole text: "12ab" gives the fallback, "0x10" gives 16.
  return *end == '\0' ? static_cast<std::uint32_t>(value) : fallback;
}

}  // namespace hbastandin
