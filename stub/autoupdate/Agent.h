#pragma once
// The auto-update agent (module StubAU): the X_ copy's timer step, which decides from the
// ORIGINAL file's schedule (or a request of another process) whether to probe; the probe, which
// fetches the INFO file and asks the update decision; the update cycle, which asks the user,
// fetches the update package, shuts the installed program down, runs the package, records the
// new version, restarts the program and the agent; and the inform cycle, which shows a page
// instead.
//
// Portable: the machine is reached through AgentSystem, the files through the settings.
#include <cstdint>
#include <string>
#include <utility>

#include "stub/autoupdate/AgentSchedule.h"
#include "stub/autoupdate/AgentSystem.h"
#include "stub/autoupdate/AutoUpdateSettings.h"

namespace autoupdate {

// Kinds of download.
constexpr int kInfoFileKind = 1;
constexpr int kUpdateFileKind = 2;
constexpr int kInformFileKind = 3;

// Notifications to a registered client.
constexpr int kNotifyInfoDownload = 40;
constexpr int kNotifyFileDownload = 41;
constexpr int kNotifyUpdateRun = 42;
constexpr int kNotifyBefore = 1;
constexpr int kNotifyAfter = 2;

// Busy values (command 7).
constexpr int kBusyIdle = 0;
constexpr int kBusyProbing = 1;
constexpr int kBusyDownloading = 2;
constexpr int kBusyUpdating = 3;

// Fetched files lie in this folder beside the agent, a private folder of the agent run (made by
// the run with an access list of its own, whatever lay there removed first), so that nothing
// but the run's own downloads is ever checked or run and the download's clean-up of its
// destination can never reach the agent's own files.
constexpr const char* kDownloadFolderName = "X_Updates";
// Bounds on what an update server can make the agent hold or store: an INFO file is a small INI
// file, an inform page a short document; an update package must have the announced size.
constexpr std::uint64_t kInfoFileLimit = 1 << 20;
constexpr std::uint64_t kInformPageLimit = 16 << 20;

constexpr const char* kBadTokenText = "Bad Secret Token!";
constexpr const char* kSizeMismatchText = "Download file size error";
constexpr const char* kTooLargeText = "The file is larger than expected.";
constexpr const char* kBadNameText = "Not a plain file name: ";
constexpr const char* kCopyFailedText = "Unable to copy the file to ";
constexpr const char* kNoSourceText = "Not a web address, drive path or UNC path";
constexpr const char* kNoFileText = "File not found";
constexpr const char* kCannotHoldText = "it could not be held for the check (a link, or in use by another program)";
constexpr const char* kRestartSwitches = " /_ZZ=99 /WAIT=10 /TRANSIENT=";
constexpr const char* kOriginalInfoSwitch = "/OriginalInfoFile=";

class Agent {
 public:
  Agent(AgentState& state, AutoUpdateSettings& settings, AgentSystem& system, AgentIdentity identity)
      : state_(state), settings_(settings), system_(system), identity_(std::move(identity)) {}

  // ---- scheduling (one call per timer message) ----
  void AgentTimerStep();
  int ShotTimeStatus();
  // The ask-before-probe question; status becomes 0 when the user declines.
  void ConfirmProbe(int& status);
  void PerformShot();
  void JustDownloadInfoFile();
  bool CheckTestMode(bool force);
  void Notify(int code, std::intptr_t value) { system_.Notify(code, value); }
  void SetBusyValue(int value) { state_.busy = value; }
  int BusyValue() const { return static_cast<int>(state_.busy); }

  // ---- cycles ----
  bool DownloadFileAU(const std::string& urlBase, const std::string& fileName, int kind, std::string& errorText);
  // The same; an accepted update package or inform page stays held (hold) from before its checks
  // until the caller has used it.
  bool DownloadFileAU(const std::string& urlBase, const std::string& fileName, int kind, std::string& errorText,
                      std::unique_ptr<AgentSystem::FileHold>& hold);
  bool PerformAutoUpdate();
  void ReStartAutoUpdateExe();
  bool PerformAutoInform();

  bool TestMode() const { return testMode_.On(); }
  const std::string& TestModeFolder() const { return testMode_.Folder(); }
  // Where fetched update packages and inform pages lie (trailing backslash): the folder this
  // run claimed, or, while it holds none, the name it asks for.
  std::string DownloadFolder() const {
    return downloadFolder_.empty() ? identity_.exeFolder + kDownloadFolderName + "\\" : downloadFolder_;
  }

 private:
  bool ManualCheck() const { return state_.manualCheckCounter == 1; }
  ProbeState Probe() const;
  BoxLook ErrorLook() const;
  BoxLook AttentionLook() const;
  BoxLook ConfirmLook() const;
  void DebugMarker(const std::string& marker);
  std::string Pid() { return system_.ProcessIdText(); }
  // A write of the agent's state that failed: the debug channel and the trace log say which
  // (in the ORIGINAL file unless another file is named).
  void StateNotWritten(const std::string& what, const std::string& file = std::string());
  // The download folder of this run, made when it holds none; false when it cannot be made.
  bool ClaimDownloadFolder();
  // Removes the download folder with whatever is in it.
  void ReleaseDownloadFolder();

  // DownloadFileAU's parts.
  void FetchFromPath(const std::string& source, int kind, const std::string& localFile, bool showMain,
                     std::string& content, std::string& errorText);
  // The INFO file's end of DownloadFileAU: what came becomes the local INFO file, unless it is
  // refused; true when it may drive a decision.
  bool FinishInfoFile(const std::string& base, const std::string& name, const std::string& source, bool downloaded,
                      const std::string& content, std::string& errorText);
  // A signed INFO file is checked as a file of its own before it becomes the local INFO file;
  // the refusal (for the box) when it does not hold or offers less than an earlier one.
  std::string InfoFileRefusal(const std::string& base, const std::string& name, bool downloaded,
                              const std::string& content);
  // Holds the fetched file for its checks; null (and the refusal) when it cannot be held.
  std::unique_ptr<AgentSystem::FileHold> HoldForCheck(int kind, const std::string& name, const std::string& localFile,
                                                      std::string& refusal);
  // The one acceptance point of a fetched file, fetched as name from base (downloaded, or taken
  // from a folder) and now at localFile: the INFO file needs its signature (when the running
  // package carries a key); an update package or inform page also the announced size, this
  // product's token and the SHA-256 the INFO file may name. refusal is the text for the box.
  bool AcceptFetchedFile(int kind, const std::string& base, const std::string& name, const std::string& localFile,
                         bool downloaded, std::string& refusal);
  // Empty when the running package carries no key or the file's signature holds; otherwise the
  // message for the box, after a debug and trace line that name the file and the reason.
  std::string SignatureRefusal(int kind, const std::string& base, const std::string& name,
                               const std::string& localFile, bool downloaded);
  // Empty when the INFO file names no SHA-256 for the file or the file has it; otherwise the
  // message for the box, after a debug and trace line.
  std::string DigestRefusal(int kind, const std::string& name, const std::string& localFile);
  // The local INFO file (signed) against the highest offer of a signed INFO file before; empty
  // when it may stand, and the highest offer is then remembered in the ORIGINAL file (a write
  // that fails refuses the file too: the protection would be void).
  std::string RollBackRefusal(const std::string& name);
  // The accepted INFO file (signed) against this product: empty when it names this package's
  // token.
  std::string ProductRefusal(const std::string& name);
  // An update package or inform page carries this product's token; read only after the
  // digest and signature checks.
  bool CarriesOwnToken(int kind, const std::string& localFile);
  bool SignaturesRequired() const { return !identity_.publicKey.empty(); }
  void ReportDownloadError(const std::string& source);
  void AnimateCopyProgress();

  // PerformAutoUpdate's parts.
  class FetchedPackage;
  bool AskBeforeDownload();
  std::string ExpandedRunningProcess();
  // From the shut-down to the restart; true when the package ran to its end.
  bool InstallUpdate(FetchedPackage& package);
  bool AskBeforeInstall();
  // Shuts the installed program down; false when the user gave up closing it. stopped tells
  // whether it ran before and no longer runs.
  bool ShutDownProgram(const std::string& process, bool& stopped);
  // The user's token of the program, taken before it is shut down, restarts it.
  void FinishUpdate(bool ok, bool restart, const std::string& process, const AgentSystem::UserToken* token,
                    const std::string& noTokenWhy);
  // The update offered was started before and its end could not be recorded.
  bool UpdateAlreadyStarted();

  // PerformAutoInform's parts: the window, or for a page without text the address itself.
  bool ShowInform(const InformRequest& request);
  void OpenAddress(const std::string& address);

  AgentState& state_;
  AutoUpdateSettings& settings_;
  AgentSystem& system_;
  AgentIdentity identity_;
  TestModeSwitch testMode_;
  // The last INFO file was refused (its signature, a roll-back): a manual check says why, in
  // test mode too.
  bool infoRefused_ = false;
  std::string downloadFolder_;     // the claimed download folder, trailing backslash; empty: none
  std::string testModeKeyLogged_;  // the test-mode key last named on the debug channel
  enum class Elevation { kUnknown, kElevated, kLimited };
  Elevation elevation_ = Elevation::kUnknown;
};

}  // namespace autoupdate
