#pragma once
// The engine run: extraction, the setup engine's command line and start, the wait for the
// engine and its dialogs, the thread-token atom and the shortcut clean-up; and DeleteMySelf.
#include <cstdint>
#include <string>

class TGFileInfo;
class PackageFile;

// The main window as RunPackage sees it.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  virtual void ShowActivityBar() = 0;
  virtual void SetStatus(const std::string& text, const std::string& faceName, int charset, int size) = 0;
  virtual void Show(bool visible) = 0;
  virtual void Progress(int mode, int maximum, int position, int step) = 0;
  // True once the run is to stop (a second close request destroyed the window).
  virtual bool CancelRequested() { return false; }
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
// package is the package file, opened once by the caller for the whole run (null when it could
// not be read: the run then reports the failed check); tempFolder a private folder of the run.
bool RunPackage(const std::string& tempFolder, PackageFile* package, const std::string& agentName,
                const std::string& extraArgs, bool foreground, const RunPackageContext& context);

// The setup launcher's run: the running executable's own package, or the volume named by
// "/SpanDiskFName1=" when the copy runs at "/SpanCdLvl=2" and the volume carries the package
// token of own (the running executable's reader). Otherwise nothing runs and a box says why.
void RunLauncherPackage(const std::string& tempFolder, const TGFileInfo& own, const std::string& agentName,
                        bool foreground, const RunPackageContext& context);

// The exit code of the last engine run (0 before any).
std::uint32_t LastExecutableExitCode();

// Writes a batch file of its own name into a private folder of the run in the temporary folder
// (created exclusively) and starts it: it deletes the running executable once it has ended (and
// its folder, when asked), then itself; the interpreter then removes the private folder.
void DeleteMySelf(bool removeFolder);
