/*
 * Derives the window class names by which copies of the program find each other, replacing a name
 * over 255 characters with a hash of fixed length.
 */
#include "stub/app/StubClassName.h"

#include <cstdint>
#include <cstdio>

#include "stub/util/TextBits.h"

namespace roles {

std::string StubClassNameFor(const std::string& exePath, bool autoUpdateProgram) {
  constexpr std::size_t kMaxClassName = 255;
  const std::string name = autoUpdateProgram ? ".AutoUpdate." + textbits::FileBaseName(exePath) : exePath;
  if (name.size() <= kMaxClassName) return name;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : LowerAscii(name)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof(text), ".Setup.%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string AgentClassNameFor(const std::string& programName) {
  // Passing true selects the ".AutoUpdate." form, so "Tool.exe" gives ".AutoUpdate.X_Tool",
  // matching what the agent computes from its own path.
  return StubClassNameFor("X_" + textbits::Trim(programName), true);
}

}  // namespace roles
