#include "tools/pack/IniDocument.h"

#include "stub/util/TextBits.h"

namespace kpack {

namespace {

// A section header: "[name]" after blanks; what follows the "]" does not count.
bool HeaderName(const std::string& line, std::string& name) {
  const std::string trimmed = textbits::Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  const std::size_t close = trimmed.find(']');
  name = textbits::Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

}  // namespace

std::string ProfileValue(const std::string& raw) {
  const std::string value = textbits::Trim(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

IniDocument::IniDocument(const std::string& text) {
  if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) lineEnd_ = "\n";
  endsWithLineEnd_ = text.empty() || text.back() == '\n';
  std::string section;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(from, end - from);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    from = end + 1;
    Line line;
    line.text = raw;
    std::string name;
    if (HeaderName(raw, name)) {
      section = LowerAscii(name);
      line.header = true;
    } else {
      const std::string trimmed = textbits::Trim(raw);
      const std::size_t eq = trimmed.find('=');
      if (!trimmed.empty() && trimmed[0] != ';' && eq != std::string::npos && eq > 0)
        line.key = LowerAscii(textbits::Trim(trimmed.substr(0, eq)));
    }
    line.section = section;
    lines_.push_back(std::move(line));
  }
}

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const {
  const std::string lowerSection = LowerAscii(section);
  const std::string lowerKey = LowerAscii(key);
  bool inFirst = false;
  bool seen = false;
  for (const Line& line : lines_) {
    if (line.header) {
      // Only the first section of a name is read.
      inFirst = line.section == lowerSection && !seen;
      seen = seen || inFirst;
      continue;
    }
    if (inFirst && line.key == lowerKey) return ProfileValue(line.text.substr(line.text.find('=') + 1));
  }
  return std::nullopt;
}

int IniDocument::LastLineOf(const std::string& lowerSection) const {
  int last = -1;
  bool seen = false;
  bool inFirst = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.header) {
      inFirst = line.section == lowerSection && !seen;
      seen = seen || inFirst;
    }
    if (inFirst && (line.header || !line.key.empty())) last = static_cast<int>(i);
  }
  return last;
}

void IniDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string lowerSection = LowerAscii(section);
  const std::string lowerKey = LowerAscii(key);
  const int last = LastLineOf(lowerSection);
  if (last >= 0) {
    // The key's first line in the first section of the name is the one that is read.
    for (int i = last; i >= 0; --i) {
      if (lines_[static_cast<std::size_t>(i)].header) {
        for (int j = i + 1; j <= last; ++j) {
          Line& line = lines_[static_cast<std::size_t>(j)];
          if (line.key == lowerKey) {
            line.text = key + "=" + value;
            return;
          }
        }
        break;
      }
    }
    Line line{key + "=" + value, lowerSection, lowerKey, false};
    lines_.insert(lines_.begin() + last + 1, std::move(line));
    return;
  }
  if (!lines_.empty() && !textbits::Trim(lines_.back().text).empty()) lines_.push_back(Line{"", "", "", false});
  lines_.push_back(Line{"[" + section + "]", lowerSection, "", true});
  lines_.push_back(Line{key + "=" + value, lowerSection, lowerKey, false});
}

std::string IniDocument::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i].text;
    if (i + 1 < lines_.size() || endsWithLineEnd_) text += lineEnd_;
  }
  return text;
}

}  // namespace kpack
