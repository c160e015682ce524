#pragma once
// In-memory stand-ins for the agent's INI files and clock, behaving as the profile functions do:
// section and key names ignore letter case, and a missing key or an empty value reads as the
// caller's fallback.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "stub/autoupdate/AutoUpdateSettings.h"
#include "stub/util/Utils.h"

namespace autoupdatetest {

class MemoryIni : public autoupdate::IniStore {
 public:
  std::string Read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override {
    ++reads;
    const auto found = values_.find(Address(file, section, key));
    return found == values_.end() || found->second.empty() ? fallback : found->second;
  }
  bool Write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) override {
    // Another program holds these files open: every write fails, as WritePrivateProfileString does.
    if (unwritable.count(file) || writesLeft == 0) {
      ++refusedWrites;
      return false;
    }
    if (writesLeft > 0) --writesLeft;
    values_[Address(file, section, key)] = value;
    return true;
  }
  std::set<std::string> unwritable;
  int writesLeft = -1;  // when 0 or more: so many writes succeed, every later one fails
  int refusedWrites = 0;
  // The stored text, or "<missing>".
  std::string Stored(const std::string& file, const std::string& section, const std::string& key) const {
    const auto found = values_.find(Address(file, section, key));
    return found == values_.end() ? "<missing>" : found->second;
  }
  std::size_t Size() const { return values_.size(); }
  int reads = 0;

 private:
  static std::string Address(const std::string& file, const std::string& section, const std::string& key) {
    return file + "\n" + UpperAscii(section) + "\n" + UpperAscii(key);
  }
  std::map<std::string, std::string> values_;
};

class FixedClock : public autoupdate::AgentClock {
 public:
  double NowDateTime() override { return now; }
  // Sets the clock to an agent-clock time in seconds.
  void SetSeconds(std::int64_t seconds) { now = static_cast<double>(seconds) / 86400.0; }
  double now = EncodeDateTime(2018, 3, 5, 14, 3, 59);
};

// An agent-clock time in seconds of the default clock's day (5 March 2018).
constexpr std::int64_t kNow = 3729420239;
constexpr const char* kInfoFile = "C:\\Agent\\Product.info";
constexpr const char* kOriginalFile = "C:\\Agent\\Product.original";

// Settings over a memory INI and a fixed clock.
struct SettingsFixture {
  MemoryIni ini;
  FixedClock clock;
  autoupdate::TransientSettings transient;
  autoupdate::AutoUpdateSettings settings{ini, clock, transient, {kInfoFile, kOriginalFile}};

  void Original(const std::string& section, const std::string& key, const std::string& value) {
    ini.Write(kOriginalFile, section, key, value);
  }
  void Info(const std::string& section, const std::string& key, const std::string& value) {
    ini.Write(kInfoFile, section, key, value);
  }
  // At kNow: version 10 installed, 11 offered under a new stamp in Setup.exe of 1000 bytes
  // from http://upd.example/pkg.
  void OfferElevenOverTen() {
    clock.SetSeconds(kNow);
    Original("OriginalSetup", "VersionOriginal", "10");
    Info("NewSetup", "VersionNew", "11");
    Info("NewSetup", "Stamp", "2");
    Info("NewSetup", "DownloadURL_UPDATE", "http://upd.example/pkg");
    Info("NewSetup", "NameOfUpdateFile", "Setup.exe");
    Info("NewSetup", "SizeOfUpdateFile", "1000");
  }
};

}  // namespace autoupdatetest
