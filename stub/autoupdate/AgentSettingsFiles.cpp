/*
 * Binds the agent's settings to the machine's own sources. The accessors hand out references to
 * function-local statics, so each object is built at its first use and shared by later callers.
 * SettingsOfPackage combines the store, the clock and the transient settings with the file names
 * for the package beside the executable.
 */
#include "stub/autoupdate/AgentSettingsFiles.h"

#include "stub/package/PackX.h"
#include "stub/util/Switches.h"
#include "stub/util/UtilsWin.h"

namespace autoupdate {
namespace {

class ProfileStore : public IniStore {
 public:
  std::string Read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override {
    return ReadIniString(file, section, key, fallback);
  }
  bool Write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) override {
    return WriteIniString(file, section, key, value);
  }
};

class LocalClock : public AgentClock {
 public:
  double NowDateTime() override { return LocalNowDateTime(); }
};

}  // namespace

IniStore& ProfileIniStore() {
  static ProfileStore profile;
  // Declared after the store it wraps: statics of a function are destroyed in reverse order, so
  // the wrapper goes first.
  static PinnedIniStore store(profile);
  return store;
}

AgentClock& LocalAgentClock() {
  static LocalClock clock;
  return clock;
}

TransientSettings& ProcessTransientSettings() {
  // The lambda runs once, at the first call; changes made through the returned reference last
  // until the process ends.
  static TransientSettings transient = [] {
    TransientSettings fromCommandLine;
    ApplyTransientSwitch(fromCommandLine, ArgumentsText());
    return fromCommandLine;
  }();
  return transient;
}

std::int64_t NowSeconds() { return SecondsFromDateTime(LocalAgentClock().NowDateTime()); }

AutoUpdateSettings SettingsOfPackage(const TGFileInfo& package) {
  return AutoUpdateSettings(ProfileIniStore(), LocalAgentClock(), ProcessTransientSettings(),
                            SettingsFilesFor(ExeDir(true), package));
}

}  // namespace autoupdate
