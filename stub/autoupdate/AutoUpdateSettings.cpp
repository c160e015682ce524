/*
 * Turns INI text into typed settings and back. A key constant names file, section, name and
 * default; the Read methods resolve the path, ask the IniStore and convert the text, while flags
 * consult the transient slots before the file. PinnedIniStore can stand between the settings and
 * the real store, answering reads of one file from text held in memory through the small INI
 * parser here. The store, clock and transient settings are held by reference and must outlive
 * AutoUpdateSettings.
 */
#include "stub/autoupdate/AutoUpdateSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "stub/package/PackX.h"
#include "stub/util/Switches.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

namespace autoupdate {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

// Rounds to the nearest second because a day fraction is seldom exact in binary; truncating could
// lose a second. 1.5 days gives 129600.
std::int64_t SecondsFromDateTime(double dateTime) { return std::llround(dateTime * kSecondsPerDay); }

std::string ShadowText(std::int64_t seconds) {
  // Before day 0 the shadow reads as day 0 (the date helpers take -1 for "now").
  const double dateTime = seconds > 0 ? static_cast<double>(seconds) / kSecondsPerDay : 0.0;
  return DateTimeToText(" ", dateTime, ':');
}

std::int64_t IntegerValue(const std::string& text, std::int64_t fallback) { return StrToInt64Def(text, fallback); }

// Wraps instead of clamping: 4294967295 becomes -1 and 2147483648 becomes -2147483648.
std::int32_t Int32Value(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu));
}

bool FlagValue(const std::string& text) { return text == "1"; }

// Only the low byte survives, so 257 is stored as 1 (true), 256 as 0 (false), and -1 as 255, which
// unsets the slot.
void TransientSettings::Set(int slot, std::int64_t value) {
  if (InRange(slot)) slots_[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(value & 0xFF);
}

bool TransientSettings::Override(int slot, bool fileFlag) const {
  const std::uint8_t value = Get(slot);
  return value == kUnset ? fileFlag : value == 1;
}

std::string TransientSettings::ToText() const {
  std::string text = "|";
  for (const std::uint8_t slot : slots_) text += std::to_string(slot) + "|";
  return text;
}

void TransientSettings::FromText(const std::string& text) {
  // The fields between the bars; a leading bar opens the list, a missing closing bar is forgiven.
  const std::string body = !text.empty() && text[0] == '|' ? text.substr(1) : text;
  std::size_t from = 0;
  // For "|1||0|" slot 0 becomes 1, slot 1 keeps its value because its field is empty, and slot 2
  // becomes 0. The bound on from keeps substr within range.
  for (int slot = 0; slot < kSlots && from <= body.size(); ++slot) {
    // With no further bar the field runs to the end of the text, and from then lands past the end,
    // which stops the loop.
    const std::size_t bar = std::min(body.find('|', from), body.size());
    const std::string field = body.substr(from, bar - from);
    long long value = 0;
    if (textbits::ParseInt64(textbits::Trim(field), value)) Set(slot, value);
    from = bar + 1;
  }
}

void ApplyTransientSwitch(TransientSettings& transient, const std::string& arguments) {
  // An absent switch and an empty list look the same here; both leave the slots alone.
  const std::string list = switches::SwitchValueIn(arguments, kTransientSwitch, std::string());
  if (!list.empty()) transient.FromText(list);
}

SettingsFiles SettingsFilesFor(const std::string& exeFolder, const TGFileInfo& package) {
  std::string folder = exeFolder;
  // An empty folder stays empty, so the names remain relative instead of pointing at the root of
  // the drive.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return {folder + package.InfoFileName(), folder + package.OriginalFileName()};
}

std::string DefaultAutoUpdateText(const std::string& key) {
  static const char* const kDefaults[][2] = {
      {"s3", "File Download Aborted!"},     {"s4", "File not Found!"},
      {"s5", "Unable to Download File!"},   {"s31", "Downloading INFO File..."},
      {"s32", "Downloading UPDATE File..."}, {"s33", "Downloading INFORM File..."},
      {"s34", "New Version"},               {"s35", "Download"},
  };
  for (const auto& entry : kDefaults)
    if (key == entry[0]) return entry[1];
  return std::string();
}

std::int64_t AutoUpdateSettings::NowSeconds() const { return SecondsFromDateTime(clock_.NowDateTime()); }

std::int64_t AutoUpdateSettings::ReadInteger(const IntegerKey& key) const {
  // The store gets an empty fallback, so a missing key and a text that is no number both end at
  // key.fallback, such as 360 for AutoInformW.
  return IntegerValue(ini_.Read(PathOf(key.file), key.section, key.name, std::string()), key.fallback);
}

std::string AutoUpdateSettings::ReadText(const TextKey& key) const {
  return ini_.Read(PathOf(key.file), key.section, key.name, key.fallback);
}

bool AutoUpdateSettings::ReadFlag(const FlagKey& key) const {
  // A set slot decides without reading the file.
  if (key.slot >= 0 && transient_.Get(key.slot) != TransientSettings::kUnset) return transient_.Get(key.slot) == 1;
  return FlagValue(ini_.Read(files_.info, keys::kNewSetupSection, key.name, "0"));
}

std::string AutoUpdateSettings::ReadAutoUpdateText(const std::string& key, const std::string& fallback) const {
  return ini_.Read(files_.original, keys::kAutoUpdateSection, key, fallback);
}

std::string AutoUpdateSettings::ReadAutoUpdateText(const std::string& key) const {
  return ReadAutoUpdateText(key, DefaultAutoUpdateText(key));
}

bool AutoUpdateSettings::WriteInteger(const IntegerKey& key, std::int64_t value) {
  return ini_.Write(PathOf(key.file), key.section, key.name, std::to_string(value));
}

bool AutoUpdateSettings::WriteTimeWithShadow(const IntegerKey& key, std::int64_t seconds) {
  // The number goes first and alone decides the result; a failed shadow write is not reported.
  if (!WriteInteger(key, seconds)) return false;
  // The shadow is for people reading the file; nothing reads it back.
  ini_.Write(PathOf(key.file), key.section, std::string(keys::kShadowPrefix) + key.name, ShadowText(seconds));
  return true;
}

namespace {

// A name of the INI text: outer blanks and tabs dropped.
std::string IniName(const std::string& text) { return textbits::Trim(text); }

std::string IniValue(const std::string& text) {
  std::string value = textbits::Trim(text);
  // Drops one matching pair only and keeps blanks inside it; a value with unlike quotes at its
  // ends stays whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// The first matching key with an equals sign decides, and if its value is empty the search ends
// with fallback. A section that appears twice is searched in both places.
std::string IniTextValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& fallback) {
  bool inSection = false;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = textbits::Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      const std::size_t close = trimmed.find(']');
      // A header without a closing bracket still ends the current section, so the keys below it
      // belong to none.
      inSection = close != std::string::npos && SameTextAscii(IniName(trimmed.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // Splits at the first equals sign, so a value may contain more of them, as a URL query does.
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos || !SameTextAscii(IniName(trimmed.substr(0, equals)), key)) continue;
    const std::string value = IniValue(trimmed.substr(equals + 1));
    return value.empty() ? fallback : value;
  }
  return fallback;
}

std::string PinnedIniStore::Read(const std::string& file, const std::string& section, const std::string& key,
                                 const std::string& fallback) {
  // The path is compared as text without regard to case; another spelling of the same file, such
  // as a relative one, reads through to the inner store.
  if (pinned_ && SameTextAscii(file, pinnedFile_)) return IniTextValue(pinnedContent_, section, key, fallback);
  return inner_.Read(file, section, key, fallback);
}

bool PinnedIniStore::Write(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& value) {
  // Writes go to the inner store even for the pinned file, and later reads of that file still
  // answer from the pinned text.
  return inner_.Write(file, section, key, value);
}

// Takes a copy of the content; a second call replaces the file and text of the first.
void PinnedIniStore::Pin(const std::string& file, const std::string& content) {
  pinnedFile_ = file;
  pinnedContent_ = content;
  pinned_ = true;
}

}  // namespace autoupdate
