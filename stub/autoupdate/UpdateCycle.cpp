// The update cycle: questions, the update package's download, the shut-down of the installed
// program, the package's run, the new version, the program's restart; and the agent's restart.
#include "stub/autoupdate/Agent.h"

#include "stub/autoupdate/AgentTexts.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

namespace {

constexpr std::uint32_t kAfterDownloadQuestionMs = 500;
constexpr std::uint32_t kAfterInstallQuestionMs = 100;
constexpr std::uint32_t kBeforeDestroyMs = 1000;

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

// The fetched update package is held from its checks to its run, and deleted however the
// cycle ends, with the download folder of the run.
class Agent::FetchedPackage {
 public:
  explicit FetchedPackage(Agent& agent) : agent_(agent) {}
  ~FetchedPackage() {
    try {
      Remove();
    } catch (...) {
    }
  }
  FetchedPackage(const FetchedPackage&) = delete;
  FetchedPackage& operator=(const FetchedPackage&) = delete;
  std::unique_ptr<AgentSystem::FileHold>& Hold() { return hold_; }
  void Remove() {
    if (removed_) return;
    removed_ = true;
    if (hold_) {
      const std::string path = hold_->Path();
      hold_.reset();
      agent_.system_.RemoveFile(path);
    }
    agent_.ReleaseDownloadFolder();
  }

 private:
  Agent& agent_;
  std::unique_ptr<AgentSystem::FileHold> hold_;
  bool removed_ = false;
};

bool Agent::PerformAutoUpdate() {
  system_.Trace("PerformAutoUpdate() - START");
  DebugMarker("PerformAutoUpdate-4");
  bool result = false;
  const std::string url = settings_.ReadDownloadUrlUpdate();
  const std::string updateName = settings_.ReadNameOfUpdateFile();
  if (!url.empty() && !updateName.empty() && AskBeforeDownload()) {
    DebugMarker("PerformAutoUpdate-5");
    SetBusyValue(kBusyDownloading);
    Notify(kNotifyFileDownload, kNotifyBefore);
    std::string errorText;
    FetchedPackage package(*this);
    const bool fetched = DownloadFileAU(url, updateName, kUpdateFileKind, errorText, package.Hold());
    Notify(kNotifyFileDownload, kNotifyAfter);
    DebugMarker("PerformAutoUpdate-6");
    if (fetched && AskBeforeInstall()) result = InstallUpdate(package);
  }
  system_.Trace(std::string("PerformAutoUpdate() - END    Result=") + TrueFalse(result));
  return result;
}

bool Agent::InstallUpdate(FetchedPackage& package) {
  const std::string process = ExpandedRunningProcess();
  // The program is started again with the rights it ran with, never with the agent's: its
  // token is taken before it is shut down.
  std::string noTokenWhy;
  std::unique_ptr<AgentSystem::UserToken> token;
  if (settings_.ReadRestartProcess() && !process.empty() && system_.ProgramRunning(process))
    token = system_.ProgramToken(process, noTokenWhy);
  // What cannot be recorded does not run: the same update would run again at every probe.
  const std::int32_t versionNew = settings_.ReadVersionNew();
  if (!settings_.WriteVersionUnderWay(versionNew)) {
    StateNotWritten("VersionUnderWay");
    return false;
  }
  bool stopped = false;
  if (!ShutDownProgram(process, stopped)) {
    if (!settings_.WriteVersionUnderWay(0)) StateNotWritten("VersionUnderWay");
    return false;
  }
  const bool restart = settings_.ReadRestartProcess() && stopped;
  DebugMarker("PerformAutoUpdate-8");
  const std::string extra = std::string(kOriginalInfoSwitch) + "\"" + settings_.Files().info + "\"";
  DebugMarker("PerformAutoUpdate-9");
  SetBusyValue(kBusyUpdating);
  Notify(kNotifyUpdateRun, kNotifyBefore);
  const bool ran = !system_.Ending() && package.Hold() &&
                   system_.RunPackage(*package.Hold(), extra, !settings_.ReadBackgroundUpdate());
  Notify(kNotifyUpdateRun, kNotifyAfter);
  DebugMarker("PerformAutoUpdate-10");
  // A package that did not complete leaves the version, so the update is offered again. A run
  // whose end cannot be recorded keeps VersionUnderWay, so it is not run a second time.
  const bool recorded = !ran || settings_.WriteVersionOriginal(versionNew);
  if (!recorded)
    StateNotWritten("VersionOriginal");
  else if (!settings_.WriteVersionUnderWay(0))
    StateNotWritten("VersionUnderWay");
  DebugMarker("PerformAutoUpdate-11");
  package.Remove();
  DebugMarker("PerformAutoUpdate-12");
  FinishUpdate(ran, restart, process, token.get(), noTokenWhy);
  DebugMarker("PerformAutoUpdate-13");
  return ran;
}

std::string Agent::ExpandedRunningProcess() {
  // A path written in quotes (as a path with blanks often is) names the same program: the
  // quotes are added again where the program is started.
  return UnquotedPath(system_.ExpandRunningProcess(settings_.ReadRunningProcess(), settings_.ReadTargetDir(),
                                                   settings_.ReadSharedDir(), settings_.ReadAuxiliaryDir()));
}

bool Agent::AskBeforeDownload() {
  if (!settings_.ReadRequestConfirmationBeforeDownload() || ManualCheck()) return !system_.Ending();
  const std::string question = DownloadQuestion(settings_);
  bool go = true;
  if (settings_.ReadRequestConfirmationBeforeDownloadForce())
    system_.AttentionBox(kBoxButtonOnly, question, AttentionLook());
  else
    go = system_.ConfirmBox(kBoxHeading, question, ConfirmLook());
  system_.Wait(kAfterDownloadQuestionMs);
  return go && !system_.Ending();
}

bool Agent::AskBeforeInstall() {
  DebugMarker("PerformAutoUpdate-7");
  if (!settings_.ReadRequestConfirmationBeforeInstall() || ManualCheck()) return !system_.Ending();
  const std::string question = InstallQuestion(settings_);
  bool go = true;
  if (settings_.ReadRequestConfirmationBeforeInstallForce())
    system_.AttentionBox(kBoxButtonOnly, question, AttentionLook());
  else
    go = system_.ConfirmBox(kBoxHeading, question, ConfirmLook());
  if (go) system_.Wait(kAfterInstallQuestionMs);
  return go && !system_.Ending();
}

bool Agent::ShutDownProgram(const std::string& process, bool& stopped) {
  const std::string methodText = settings_.ReadShutDownMethod();
  const ShutDownMethod method = ShutDownMethodOf(methodText);
  // A RunningProcess that expands to nothing names no program: nothing is shut down.
  const bool wasRunning = !process.empty() && system_.ProgramRunning(process);
  system_.Trace("Shut Down Process() - START  (" + process + ")  Method: " + methodText);
  bool gaveUp = false;
  if (wasRunning) {
    switch (method) {
      case ShutDownMethod::kMessageBox: {
        const std::string text = ShutDownRequest(settings_, process);
        system_.DebugRaw("s1=" + text + "<");
        // The user closes the program and presses OK; a box closed without OK (or an agent
        // asked to end) gives up, and the update does not run over the running program.
        while (system_.ProgramRunning(process)) {
          if (system_.AttentionBox(kBoxHeading, text, AttentionLook()) == 0 || system_.Ending()) {
            gaveUp = true;
            break;
          }
        }
        break;
      }
      case ShutDownMethod::kClose: system_.CloseProgram(process); break;
      case ShutDownMethod::kQuit: system_.QuitProgram(process); break;
      case ShutDownMethod::kTerminate: system_.TerminateProgram(process); break;
      case ShutDownMethod::kNone:
      case ShutDownMethod::kDontShutDown: break;
    }
    if (method != ShutDownMethod::kDontShutDown) system_.WaitForProgramEnd(process);
  }
  system_.Trace("Shut Down Process() - END");
  stopped = wasRunning && !system_.ProgramRunning(process);
  if (gaveUp) system_.Trace("Shut Down Process() - the program still runs; the update does not run");
  return !gaveUp;
}

void Agent::FinishUpdate(bool ok, bool restart, const std::string& process, const AgentSystem::UserToken* token,
                         const std::string& noTokenWhy) {
  bool proceed = true;
  if (ok && (settings_.ReadInformFinish() || ManualCheck()) && !system_.Ending()) {
    if (restart)
      proceed = system_.ConfirmBox(kBoxPlain, FinishMessage(settings_, true), ConfirmLook());
    else
      system_.AttentionBox(kBoxPlain, FinishMessage(settings_, false), AttentionLook());
  }
  if (!restart || !proceed) return;
  if (!token) {
    const std::string line = "Not restarted: " + process + ": its user's token could not be had (" + noTokenWhy + ")";
    system_.Debug(line);
    system_.Trace(line);
    return;
  }
  system_.StartProgramAs(*token, "\"" + process + "\"", true);
}

void Agent::ReStartAutoUpdateExe() {
  system_.Trace(".. ReStartAutoUpdateExe() - Start");
  if (state_.shutdownCount <= 0 && !system_.Ending()) {
    const std::string command = "\"" + identity_.exeFolder + textbits::FileNamePart(identity_.programName) + "\"" +
                                kRestartSwitches + settings_.TransientSettingsToText();
    system_.Trace(".. WinExec - " + command);
    system_.StartProgram(command, false);
    system_.Wait(kBeforeDestroyMs);
    system_.Trace(".. PostMessage(WM_DESTROY)");
    system_.DestroyMainWindow();
  }
  system_.Trace(".. ReStartAutoUpdateExe() - End");
}

}  // namespace autoupdate
