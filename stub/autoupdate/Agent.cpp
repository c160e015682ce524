// The agent's schedule: the timer step, the probe and the test-mode switch.
#include "stub/autoupdate/Agent.h"

#include <algorithm>

#include "stub/autoupdate/AgentTexts.h"
#include "stub/autoupdate/UpdateDecision.h"
#include "stub/util/Utils.h"

namespace autoupdate {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::uint32_t kManualCheckPauseMs = 1000;

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// The step guard and the busy value are reset however the step ends.
class StepScope {
 public:
  explicit StepScope(AgentState& state) : state_(state) { state_.stepGuard = true; }
  ~StepScope() {
    state_.busy = kBusyIdle;
    state_.stepGuard = false;
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  AgentState& state_;
};

}  // namespace

// Takes testMode_ as the last CheckTestMode left it, so a caller that needs the current mode calls
// CheckTestMode(true) first.
ProbeState Agent::Probe() const {
  ProbeState probe;
  probe.manualCheck = ManualCheck();
  probe.testMode = testMode_.On();
  probe.testModeFolder = testMode_.Folder();
  return probe;
}

BoxLook Agent::ErrorLook() const {
  return {settings_.ReadErrorTitle(), settings_.ReadBtnText(), settings_.ReadCharSet()};
}
BoxLook Agent::AttentionLook() const {
  return {settings_.ReadAttentionTitle(), settings_.ReadBtnText(), settings_.ReadCharSet()};
}
BoxLook Agent::ConfirmLook() const {
  return {settings_.ReadConfirmTitle(), settings_.ReadBtnText(), settings_.ReadCharSet()};
}

void Agent::DebugMarker(const std::string& marker) { system_.DebugRaw(" ==== " + marker + " ===="); }

void Agent::AgentTimerStep() {
  // A timer message dispatched while a step shows a box or waits comes back in here. It must leave
  // before StepScope is built, or the inner scope's end would clear the guard of the step still
  // running.
  if (state_.stepGuard) return;
  const StepScope scope(state_);
  if (state_.justDownloadInfoFile) {
    system_.DebugRaw("-------------- JustDownloadInfoFile ---------------");
    // Cleared before the download, so a request made while it runs is kept for the next step. Such
    // a step leaves the countdown and the shutdown count as they are.
    state_.justDownloadInfoFile = false;
    JustDownloadInfoFile();
    return;
  }
  system_.SetMsgBoxFont(settings_.ReadFontName(), settings_.ReadFontSize(), settings_.ReadCharSet());
  SetBusyValue(kBusyIdle);
  // A manual check goes from 2 to 1 here and to 0 at the end of the step. Setting the countdown to
  // 0 lets the increment below make it 1, so the check runs in this same step, even during a long
  // sleep.
  if (state_.manualCheckCounter == 2) state_.manualCheckCounter = 1;
  if (state_.manualCheckCounter == 1) state_.countdown = 0;
  // A step that ends the agent probes no more: its boxes would close at once and a cycle
  // would stop half-way.
  const bool quitting = state_.shutdownCount == 0;
  if (quitting) system_.PostQuit();
  // Counts down to the quit: 2 quits in the third step from now. After the quit it rests at -1,
  // and a negative count means that no shutdown is pending.
  if (state_.shutdownCount >= 0) --state_.shutdownCount;
  // A negative countdown delays the schedule: from -5 it reaches 0 in the fifth step, and the
  // sixth is the first that may probe.
  ++state_.countdown;
  system_.Debug("AutoUpdateTimerCount=" + std::to_string(state_.countdown));
  if (state_.countdown > 0 && !quitting) {
    CheckTestMode(false);
    int status = ShotTimeStatus();
    system_.Debug("ShotTimeStatus=" + std::to_string(status));
    // Cleared before the question, so a refused first probe is used up as well.
    if (status == kShotDueOnce) state_.firstProbePending = false;
    if (status > 0 && (ManualCheck() || settings_.AskBeforeProbe())) ConfirmProbe(status);
    // Asked again because the agent may have been told to end while the question was open.
    if (status > 0 && !system_.Ending()) PerformShot();
  }
  if (state_.manualCheckCounter == 1) state_.manualCheckCounter = 0;
}

int Agent::ShotTimeStatus() {
  ScheduleInputs inputs;
  inputs.probeSecondsInterval = settings_.ReadProbeSecondsInterval();
  // A probe whose time could not be written still counts: the next one waits its interval.
  inputs.probeSecondsLast = std::max(settings_.ReadProbeSecondsLast(), state_.probeSecondsLastUnwritten);
  inputs.now = settings_.NowSeconds();
  inputs.testMode = testMode_.On();
  // The namespace is needed: without it the name would find this member, which takes no arguments.
  return autoupdate::ShotTimeStatus(state_, inputs);
}

void Agent::ConfirmProbe(int& status) {
  const bool testMode = CheckTestMode(true);
  const std::string source = testMode ? testMode_.Folder() : identity_.infoUrl;
  // A refusal is reported only through status, which the timer step tests before it calls
  // PerformShot.
  if (!system_.ConfirmBox(kBoxPlain, ProbeQuestion(settings_, source, testMode), ConfirmLook())) status = kShotNotDue;
}

// One probe: fetch the INFO file, record the time, let UpdateDecision judge, then inform or
// update. A scheduled probe ends there; a manual check goes on to tell the user the outcome.
void Agent::PerformShot() {
  const std::int64_t fired = settings_.NowSeconds();
  system_.Debug("Fire  " + DateTimeToText(" ", static_cast<double>(fired) / kSecondsPerDay));
  CheckTestMode(true);
  SetBusyValue(kBusyProbing);
  Notify(kNotifyInfoDownload, kNotifyBefore);
  std::string errorText;
  const bool infoOk = DownloadFileAU(identity_.infoUrl, settings_.Files().info, kInfoFileKind, errorText);
  Notify(kNotifyInfoDownload, kNotifyAfter);
  // Also after a failed download, so that the probe is not repeated before the next interval.
  const std::int64_t probed = settings_.NowSeconds();
  const bool probeWritten = settings_.WriteProbeSecondsLast(probed);
  // The time is kept in memory only while the file lacks it; ShotTimeStatus takes the later of the
  // two. After a successful write 0 leaves the file's value in force.
  state_.probeSecondsLastUnwritten = probeWritten ? 0 : probed;
  if (!probeWritten) StateNotWritten("ProbeSecondsLast");

  int code = 0;
  std::string reasonText;
  UpdateDecision decision(settings_, system_, Probe());
  bool performed = false;
  // Nothing runs on a state that cannot be recorded: the same offer would run again and again.
  if (probeWritten && decision.GetOkToPerformAU(infoOk, code, reasonText)) {
    DebugMarker("PerformShot-1");
    // Both go to the settings before anything is started, and the stamp is not tried if the time
    // could not be written.
    const bool offerWritten = settings_.WriteReAskSecondsLast(settings_.NowSeconds()) &&
                              settings_.WriteOriginalStamp(settings_.ReadInfoStamp());
    if (!offerWritten) {
      StateNotWritten("ReAskSecondsLast and Stamp");
    } else if (settings_.ReadAutoInform() == 1) {
      // Set before the call and whatever its result, so a manual check adds no closing box of its
      // own to an offer that was acted on.
      performed = true;
      PerformAutoInform();
    } else if (!UpdateAlreadyStarted()) {
      performed = true;
      if (PerformAutoUpdate()) ReStartAutoUpdateExe();
    }
    DebugMarker("PerformShot-2");
  }
  if (!ManualCheck()) return;
  system_.Wait(kManualCheckPauseMs);
  system_.ShowMainWindow(false);
  if (performed || system_.Ending()) return;
  std::string connectionError;
  const bool connected = system_.InternetConnected(connectionError);
  system_.Debug(std::string("TestMode=") + TrueFalse(TestMode()) + " InternetConnected=" + TrueFalse(connected));
  // The first cause that fits is shown: no connection, then the download's error, then the plain
  // message. Test mode needs no connection, so there a download error counts only if the INFO file
  // was refused.
  if (!TestMode() && !connected) {
    std::string text = settings_.ReadAutoUpdateText("s2");
    if (!connectionError.empty()) text += "<P><P>" + connectionError;
    system_.ErrorBox(kBoxHeading, text, ErrorLook());
  } else if ((!TestMode() || infoRefused_) && !errorText.empty()) {
    // A refused INFO file is named also in test mode: the folder holds a file that is not signed.
    system_.ErrorBox(kBoxHeading, errorText, ErrorLook());
  } else {
    std::string text = settings_.ReadAutoUpdateText("s21");
    if (system_.DeveloperMode()) text += DeveloperReason(code, reasonText);
    system_.AttentionBox(kBoxPlain, text, AttentionLook());
  }
}

// Only fetches the file: no probe time is recorded, no update is decided on, and the error text is
// dropped.
void Agent::JustDownloadInfoFile() {
  Notify(kNotifyInfoDownload, kNotifyBefore);
  std::string errorText;
  DownloadFileAU(identity_.infoUrl, settings_.Files().info, kInfoFileKind, errorText);
  Notify(kNotifyInfoDownload, kNotifyAfter);
}

bool Agent::CheckTestMode(bool force) {
  const std::string today = DateToText(static_cast<double>(settings_.NowSeconds()) / kSecondsPerDay);
  // An elevated agent takes no orders from what the user's programs can change. A process keeps
  // its elevation for life: asked once.
  if (elevation_ == Elevation::kUnknown) elevation_ = system_.Elevated() ? Elevation::kElevated : Elevation::kLimited;
  const std::string key = TestModeKeyFor(elevation_ == Elevation::kElevated);
  bool read = false;
  // Check decides whether the values are read again; the callback sets read only when it does, so
  // the log below names a key only after a real read, and once until the key changes.
  const bool on = testMode_.Check(force, system_.TickCount(), today,
                                  [this, &key, &read](const std::string& name, const std::string& fallback) {
                                    read = true;
                                    return system_.ReadTestModeValue(key, name, fallback);
                                  });
  if (read && key != testModeKeyLogged_) {
    system_.Debug("Test mode read from " + key);
    testModeKeyLogged_ = key;
  }
  return on;
}

// An empty file stands for the original settings file.
void Agent::StateNotWritten(const std::string& what, const std::string& file) {
  const std::string line = "ERROR: the agent's state could not be written (" + what + " in " +
                           (file.empty() ? settings_.Files().original : file) +
                           "); nothing runs before the next scheduled probe";
  system_.Debug(line);
  system_.Trace(line);
}

bool Agent::UpdateAlreadyStarted() {
  const std::int32_t underWay = settings_.ReadVersionUnderWay();
  const std::int32_t offered = settings_.ReadVersionNew();
  // With version 5 under way, an offer of 5 or 4 is held back and 6 may run; 0 or less means that
  // none is under way.
  if (underWay <= 0 || offered > underWay) return false;
  const std::string line = "The update to version " + std::to_string(offered) + " is not run again: version " +
                           std::to_string(underWay) + " was started before and its end could not be recorded";
  system_.Debug(line);
  system_.Trace(line);
  return true;
}

}  // namespace autoupdate
