#pragma once
// The engine run: extraction, the setup engine's command line and start, the wait for the
// engine and its dialogs, the thread-token atom and the shortcut clean-up; and DeleteMySelf.
#include <cstdint>
#include <string>

class TGFileInfo;

// The main window as RunPackage sees it.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  virtual void ShowActivityBar() = 0;
  virtual void SetStatus(const std::string& text, const std::string& faceName, int charset, int size) = 0;
  virtual void Show(bool visible) = 0;
  virtual void Progress(int mode, int maximum, int position, int step) = 0;
};

// The shortcut settings of an installed auto-update program.
class ShortcutSettings {
 public:
  virtual ~ShortcutSettings() = default;
  virtual std::string StartUpLink() = 0;
  virtual std::string CheckforNewUpdateLink() = 0;
  virtual bool RemoveStartUpShortcut() = 0;
  virtual bool RemoveCheckForNewUpdateShortcut() = 0;
};

// Reads them from the ORIGINAL file ([UnInstall]) and the INFO file ([NewSetup]) beside the
// running executable, named by the package-info list of its package.
class IniShortcutSettings : public ShortcutSettings {
 public:
  explicit IniShortcutSettings(const TGFileInfo& ownPackage);
  std::string StartUpLink() override;
  std::string CheckforNewUpdateLink() override;
  bool RemoveStartUpShortcut() override;
  bool RemoveCheckForNewUpdateShortcut() override;

 private:
  std::string infoFile_;
  std::string originalFile_;
};

struct RunPackageContext {
  SetupWindow* window = nullptr;
  ShortcutSettings* shortcuts = nullptr;
  bool autoUpdateProgram = false;
};

// True exactly when the engine was started and removed the atom before the stub looked.
bool RunPackage(const std::string& tempFolder, const std::string& packagePath, const std::string& agentName,
                const std::string& extraArgs, bool foreground, const RunPackageContext& context);

// The exit code of the last engine run (0 before any).
std::uint32_t LastExecutableExitCode();

// Writes and starts "_DEL_ME_.BAT" in the temporary folder, which deletes the running
// executable once it has ended (and its folder, when asked), then itself.
void DeleteMySelf(bool removeFolder);
