// The path-macro expander on any text: no crash on unbalanced or nested brackets, a result
// bounded by the input, and a text without "<" (and without relative parts) left unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/util/RunTimeDirRules.h"

namespace {

using namespace runtimedir;

// Every value is at most 40 characters; some look like macros themselves.
class FixedMachine : public MacroSource {
 public:
  std::string Name(NameValue which) override {
    return which == NameValue::RegisteredOwner ? "<CompanyName><WinDir>" : "name";
  }
  std::string Folder(FolderValue which) override {
    switch (which) {
      case FolderValue::Application: return "C:\\App\\";
      case FolderValue::Origin: return "\\\\server\\share\\<WinDir>";
      case FolderValue::Common: return "";
      default: return "C:\\Some Folder\\of forty characters...";
    }
  }
  LocalDateTime Now() override { return {2024, 2, 29, 23, 59, 58}; }
  std::string DateSeparator() override { return "/"; }
  std::string TimeSeparator() override { return ":"; }
  std::string LongMonthName(int) override { return "February"; }
  std::string FullPath(const std::string& path) override { return "C:\\cwd\\" + path; }
  bool IsLeadByte(unsigned char c) override { return c >= 0x81 && c <= 0x9F; }
};

constexpr std::size_t kLongestValue = 40 + 1;  // a value and the suffix

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool relative = data[0] & 1;
  const bool folders = data[0] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  FixedMachine machine;
  const std::string out = ExpandMacrosWith(machine, text, "\\", relative, folders);
  // Each macro is at least 8 characters and becomes at most one value; the full path form adds
  // its folder ("C:\cwd\") to each item, and an item with "\.." or "..\" is at least 3 long.
  const std::size_t expanded = text.size() + (text.size() / 8 + 1) * kLongestValue + 32;
  Check(out.size() <= expanded + (expanded / 3 + 1) * 7);
  if (text.find('<') == std::string::npos && !relative) Check(out == text);
  Check(CollapseDoubleBackslashes(text, [](unsigned char) { return false; }).size() <= text.size());
  return 0;
}
