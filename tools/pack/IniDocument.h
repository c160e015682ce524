// An INI file as text, read the way the Windows profile functions read it and edited in place:
// kpack offer rewrites the keys it owns in an INFO file and keeps every other line as it was;
// kpack check-offer reads the INFO and ORIGINAL files as an agent does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kpack {

class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(const std::string& text);

  // The value as the profile functions give it: section and key without regard to letter case,
  // the first section of the name and its first such key, blanks around the value dropped and
  // one pair of enclosing quotes ('...' or "...") removed. Nothing when the key is missing.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // Replaces the value of the key's first line in the section, or adds the key at the section's
  // end (and the section at the file's end when there is none).
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // The file with the line ends it came with (CR LF for a new file).
  std::string Text() const;

 private:
  struct Line {
    std::string text;
    std::string section;  // lower case; the section it lies in
    std::string key;      // lower case; empty unless it is a key line
    bool header = false;
  };
  // The last line of a section (its header or its last key); -1 when there is none.
  int LastLineOf(const std::string& lowerSection) const;

  std::vector<Line> lines_;
  std::string lineEnd_ = "\r\n";
  bool endsWithLineEnd_ = true;
};

// The profile functions' reading of one value: blanks dropped, one pair of quotes removed.
std::string ProfileValue(const std::string& raw);

}  // namespace kpack
