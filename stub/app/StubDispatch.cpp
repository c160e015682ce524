/*
 * Decides which role this copy of the executable plays and runs it. A plain auto-update program
 * starts its X_ agent copy and posts messages to it; the agent copy runs the main window and then
 * deletes itself; a span launcher starts a Y_ copy from a temporary folder; other copies just run
 * the main window. StubMain is the entry: it stores the hooks, opens the package, sets the role
 * flags in g_stub and only then calls DoRunStubWin, which adds the class name. The role tests and
 * the window configuration read g_stub, so that order must hold.
 */
#include "stub/app/StubDispatch.h"

#include <tlhelp32.h>

#include <optional>

#include "stub/app/StubClassName.h"
#include "stub/package/PackX.h"
#include "stub/package/StubSetup.h"
#include "stub/package/UnPack.h"
#include "stub/ui/KMsgBox.h"
#include "stub/ui/LanguageNames.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/KSUB.h"
#include "stub/util/MessagePump.h"
#include "stub/util/StubLog.h"
#include "stub/util/Switches.h"
#include "stub/util/TextBits.h"
#include "stub/util/TopLevelFailure.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr const char* kForcedRestart = "99";
constexpr DWORD kXStartWaitMs = 3000;
constexpr DWORD kXStartPollMs = 200;

struct StubProcess {
  const TGFileInfo* ownPackage = nullptr;
  bool autoUpdateProgram = false;
  bool passExitCode = false;
  std::string className;
  MainWindowHooks hooks;
};
// One per process. ownPackage is borrowed and null outside the guarded run in StubMain; className
// stays empty until DoRunStubWin sets it.
StubProcess g_stub;

// OwnPackage points at the entry point's reader only while that reader lives, however the run
// ends.
class OwnPackageScope {
 public:
  explicit OwnPackageScope(const TGFileInfo& own) { g_stub.ownPackage = &own; }
  ~OwnPackageScope() { g_stub.ownPackage = nullptr; }
  // A copy's destructor would clear the pointer while the first scope is still in use.
  OwnPackageScope(const OwnPackageScope&) = delete;
  OwnPackageScope& operator=(const OwnPackageScope&) = delete;
};

// Stands in before the package is opened and after it is closed, so the reference OwnPackage
// returns is valid at those times too.
const TGFileInfo& NoPackage() {
  static const TGFileInfo none{MemorySource(std::string())};
  return none;
}

const char* BoolText(bool value) { return value ? "TRUE" : "FALSE"; }

void Trace(const std::string& text) {
  StubLog(text);
  Writeln(text);
}

std::string ExeFileName() { return textbits::FileNamePart(ExePath(false)); }

// The agent is started from this path and later recognised by it, so both sides must build it
// here.
std::string XPath() { return ExeDir(true) + "X_" + ExeFileName(); }

bool WindowClassExists(const std::string& className) { return ::FindWindowA(className.c_str(), nullptr) != nullptr; }

// The full image path of a process, or empty when it cannot be read.
std::string ProcessImagePath(DWORD processId) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::string();
  char buffer[1024] = {};
  DWORD size = sizeof(buffer);
  // On success size has become the length without the terminator. A failure, including a path too
  // long for the buffer, gives an empty text.
  return ::QueryFullProcessImageNameA(process.get(), 0, buffer, &size) ? std::string(buffer, size) : std::string();
}

std::optional<DWORD> ProcessRunning(const std::string& path) {
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    // The snapshot names only the file, not its folder, so the full path is asked of each process;
    // this keeps a program of the same name elsewhere from matching.
    if (entry.th32ProcessID != ::GetCurrentProcessId() && textbits::SameTextTrim(ProcessImagePath(entry.th32ProcessID), path))
      return entry.th32ProcessID;
  }
  return std::nullopt;
}

// The X_ agent's main window: a top-level window of the agent's class in a process that runs
// path. Found by its class, so that no helper window of that process can take the messages.
HWND AgentMainWindow(const std::string& path) {
  const std::string className = roles::AgentClassNameFor(OwnPackage().ProgramName());
  // Passing the previous window makes the search continue behind it. More than one window can have
  // this class, for instance when the same program also runs from another folder, and the path
  // test picks the right one.
  for (HWND window = ::FindWindowExA(nullptr, nullptr, className.c_str(), nullptr); window;
       window = ::FindWindowExA(nullptr, window, className.c_str(), nullptr)) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId != ::GetCurrentProcessId() && textbits::SameTextTrim(ProcessImagePath(processId), path))
      return window;
  }
  return nullptr;
}

// Posts to the agent's main window in the process that runs path (matched by its full path).
bool PostProcessMessage(const std::string& path, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = AgentMainWindow(path);
  // True means only that the message was queued; the agent handles it later, in its own message
  // loop.
  return window && ::PostMessageA(window, message, wParam, lParam);
}

bool StartHidden(const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // Without this flag Windows ignores wShowWindow, and the copy would not start hidden.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started = {};
  std::string line = commandLine;  // CreateProcess may write into its command line
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return false;
  // CreateProcess hands over two handles that the caller has to close; closing them does not end
  // the new process.
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  return true;
}

MainWindowConfig WindowConfig() {
  // Reads className from g_stub, so it may be called only after DoRunStubWin has set it.
  MainWindowConfig config;
  config.className = g_stub.className;
  config.autoUpdateProgram = g_stub.autoUpdateProgram;
  config.ownPackage = g_stub.ownPackage;
  config.hooks = g_stub.hooks;
  return config;
}

void WriteStartLines(const std::string& commandLine) {
  const std::string exe = ExePath(false);
  StubLog(std::string());
  StubLog(std::string());
  StubLog("=== START === " + exe);
  StubLog("CommandLine=" + commandLine);
  StubLog("Agent Version=" + GetExeVersion(std::string()));
  Writeln(ProcessIdText() + " ==== ThisIs_AutoUpdateProg=" + BoolText(g_stub.autoUpdateProgram));
}

void WriteEndLines(const std::string& commandLine) {
  Writeln(ProcessIdText() + " ==== STUB END ====> " + commandLine + "<");
  Writeln(std::string());
  StubLog("=== EXIT === " + ExePath(false));
  StubLog(std::string());
}

void ReportTopLevelFailure(const TopLevelFailure& failure) {
  Writeln(ProcessIdText() + " ==== FAILURE: " + failure.className + ": " + failure.message);
  ErrorBox(0, failure.className + "<P><P>" + failure.message, "Error");
}

}  // namespace

const TGFileInfo& OwnPackage() { return g_stub.ownPackage ? *g_stub.ownPackage : NoPackage(); }
bool OwnPackageOpen() { return g_stub.ownPackage != nullptr; }
bool ThisIs_AutoUpdateProg() { return g_stub.autoUpdateProgram; }
const std::string& StubClassName() { return g_stub.className; }

// The role follows from the file name. With the program name "Tool.exe", a file Tool.exe is plain
// and X_Tool.exe is the agent; an auto-update program under another name is neither and runs the
// main window directly.
bool ThisIs_Plain_AutoUpdate_Exe() {
  return g_stub.autoUpdateProgram && textbits::SameTextTrim(ExeFileName(), OwnPackage().ProgramName());
}

bool ThisIs_X_AutoUpdate_Exe() {
  return g_stub.autoUpdateProgram && textbits::SameTextTrim(ExeFileName(), "X_" + OwnPackage().ProgramName());
}

// Looks at the class alone, so an agent running from another folder counts as well, unlike in
// AgentMainWindow.
bool X_ExeIsRunning() { return WindowClassExists(roles::AgentClassNameFor(OwnPackage().ProgramName())); }

void CreateAndRun_X_Exe() {
  Trace("CreateAndRun_X_Exe() --- Start");
  const std::string forced = SwitchValue("/_ZZ=", std::string());
  Writeln(ProcessIdText() + " CreateAndRun_X_Exe-1 " + forced);
  // The restart value "99" in "/_ZZ=" overrides the check for a running agent, but not the check
  // that this file carries the plain program name.
  if ((!X_ExeIsRunning() || forced == kForcedRestart) &&
      textbits::SameTextTrim(ExeFileName(), OwnPackage().ProgramName())) {
    Writeln(ProcessIdText() + " CreateAndRun_X_Exe-2");
    const long long waitSeconds = SwitchInt("/WAIT=", 0);
    Trace("Wait " + std::to_string(waitSeconds) + " SEC");
    // The cap of one day is applied before the multiplication: 86400 seconds are 86,400,000 ms,
    // which fits a DWORD, whereas 5,000,000 seconds would wrap.
    if (waitSeconds > 0) WaitYielding(0, static_cast<DWORD>(std::min<long long>(waitSeconds, 86400) * 1000));
    // The FALSE in the copy call lets it replace an X_ file left by an earlier run.
    const std::string xPath = XPath();
    ::CopyFileA(ExePath(false).c_str(), xPath.c_str(), FALSE);
    Trace("Create X_ File ");
    // Only these two switches go onto the agent's command line, each under a different name;
    // /STOP=, /WM_MSG= and /TEST= reach it as messages from HandleParamOK.
    std::string args;
    const std::string transient = SwitchValue("/TRANSIENT=", std::string());
    if (!transient.empty()) args += " /TRANSIENTx=" + transient;
    const std::string delay = SwitchValue("/DELAY=", std::string());
    if (!delay.empty()) args += " /SleepX=" + delay;
    Trace("WinExec: " + xPath + args);
    StartHidden("\"" + xPath + "\"" + args);
    if (!ArgumentsText().empty()) {
      // Only a start with arguments may have messages to post afterwards, so only then is the new
      // process awaited, for at most 15 polls of 200 ms.
      for (DWORD waited = 0; waited < kXStartWaitMs && !ProcessRunning(xPath); waited += kXStartPollMs)
        WaitYielding(0, kXStartPollMs);
    }
  }
  Trace("CreateAndRun_X_Exe() --- End");
}

// xWasRunning must describe the time before CreateAndRun_X_Exe. The result is true when at least
// one message was queued.
bool HandleParamOK(bool xWasRunning) {
  Trace("HandleParamOK() --- Start");
  const std::string xPath = XPath();
  bool posted = false;
  // The default -1 marks a missing switch, so "/STOP=0" is still posted.
  const long long stop = SwitchInt("/STOP=", -1);
  if (stop >= 0 && FileExists(xPath)) {
    Trace("PostProcessMessage(wm_ShutDown) to: " + xPath);
    posted |= PostProcessMessage(xPath, agent::kShutDownMessage, static_cast<WPARAM>(stop), 0);
  }
  const std::string windowAndMessage = SwitchValue("/WM_MSG=", std::string());
  if (!windowAndMessage.empty() && FileExists(xPath)) {
    // The value is wrapped in colons to form a list: "12:34" becomes ":12:34:", holding the client
    // first and its message second.
    const std::string list = ":" + windowAndMessage + ":";
    const std::int64_t client = SUB::ItemInt(list, 0, 0);
    const std::int64_t clientMessage = SUB::ItemInt(list, 1, 0);
    Trace("PostProcessMessage(wm_LocalMsg) to: " + xPath + " - " + list);
    posted |= PostProcessMessage(xPath, agent::kLocalMessage, static_cast<WPARAM>(client),
                                 static_cast<LPARAM>(clientMessage));
  }
  const long long test = SwitchInt("/TEST=", -1);
  if (test >= 0 && FileExists(xPath)) {
    Trace("PostProcessMessage(wm_AgentMsg) to: " + xPath + " - AU_PerformUpdateCycle (" + std::to_string(test) + ")");
    posted |= PostProcessMessage(xPath, agent::kAgentMessage, agent::kPerformUpdateCycle, static_cast<LPARAM>(test));
    // An agent that was started only for this test is told to shut down again. Posted messages
    // keep their order, so it receives the update command first; "/TEST=0" leaves it running.
    if (!xWasRunning && test > 0) posted |= PostProcessMessage(xPath, agent::kShutDownMessage, 2, 0);
  }
  // The transient settings of "/TRANSIENTx=" are applied by the agent's settings reader.
  Trace("HandleParamOK() --- End");
  return posted;
}

void StartSpanCopy() {
  const std::string exe = ExePath(false);
  const std::string folder = PrimaryTempFolder();
  if (PrimaryTempFolderError() != 0) return;  // the copy runs only from a folder this run made
  // The TRUE in the copy call makes it refuse to overwrite a Y_ file that already exists in the
  // folder.
  const std::string copy = SetTrailingBackslash(folder, true) + "Y_" + ExeFileName();
  ::CopyFileA(exe.c_str(), copy.c_str(), TRUE);
  // Level 2 keeps the copy from starting yet another copy in DoRunStubWin. For D:\Setup.exe the
  // first span file is named as D:\Setup.exe.001, so the copy can refer back to the original
  // place.
  const std::string args = textbits::Trim(ArgumentsText() + " /SpanCdLvl=2 /SpanDiskFName1=\"" + exe + ".001\"" +
                                          " /OriginExe=\"" + exe + "\"");
  StartHidden("\"" + copy + "\" " + args);
}

void DoRunStubWin() {
  Trace("DoRunStubWin() --- Start");
  // Must come before the WindowClassExists test and WindowConfig, which both use the name.
  g_stub.className = roles::StubClassNameFor(ExePath(false), g_stub.autoUpdateProgram);
  // Taken before an agent may be started below, because HandleParamOK needs to know whether one
  // was there already.
  const bool xWasRunning = X_ExeIsRunning();
  const bool plain = ThisIs_Plain_AutoUpdate_Exe();
  const bool agentCopy = ThisIs_X_AutoUpdate_Exe();
  Trace(std::string("X_ExeIsRunning=") + BoolText(xWasRunning));
  Trace(std::string("ThisIs_Plain_AutoUpdate_Exe=") + BoolText(plain));
  Trace(std::string("ThisIs_X_AutoUpdate_Exe=") + BoolText(agentCopy));
  const long long spanLevel = SwitchInt("/SpanCdLvl=", 1);
  // An existing window of this class means the role is already being played, so this copy starts
  // nothing; a plain program still passes its parameters on below.
  if (!WindowClassExists(g_stub.className)) {
    if (plain) {
      CreateAndRun_X_Exe();
    } else if (agentCopy) {
      Trace("CheckTestMode");
      // Runs before the main window's loop; the hook is empty when the caller supplied no agent.
      if (g_stub.hooks.agentStart) g_stub.hooks.agentStart();
      Trace("WinMain");
      RunStubWinMain(WindowConfig());
      Trace("DeleteMySelf");
      DeleteMySelf(false);
    } else if (OwnPackage().IsSpanLauncher() && spanLevel == 1) {
      StartSpanCopy();
    } else {
      RunStubWinMain(WindowConfig());
      // StartSpanCopy puts level 2 on the command line of the temporary copy, so that copy removes
      // itself while an original at level 1 stays.
      if (spanLevel == 2) DeleteMySelf(true);
    }
  }
  // Comes after the branches so that an agent started just now can receive the messages too.
  if (plain) HandleParamOK(xWasRunning);
  Trace("DoRunStubWin() --- End");
}

int StubMain(const MainWindowHooks& hooks) {
  // Texts come from the package's block for the user's language.
  SetUserLanguageNumberSource(UserLanguageNumber);
  const std::string commandLine = ::GetCommandLineA();
  Writeln(ProcessIdText() + " ==== STUB START ====> " + commandLine + "<");
  g_stub.hooks = hooks;
  g_stub.passExitCode = false;
  RunGuarded([&commandLine] {
    // The scope is declared after the reader and is therefore destroyed first, which clears the
    // global pointer before the reader goes away.
    const TGFileInfo own(ExePath(false));
    const OwnPackageScope scope(own);
    // ThisIs_X_AutoUpdate_Exe below reads this flag, so it has to be set first.
    g_stub.autoUpdateProgram = own.IsAutoUpdateProgram();
    g_stub.passExitCode = own.PassExitCode();
    SetStubLogEnabled(g_stub.autoUpdateProgram && own.TraceLogWanted());
    if (ThisIs_X_AutoUpdate_Exe()) SetStubLogIndent(" X ");
    WriteStartLines(commandLine);
    DoRunStubWin();
  });
  // Guarded separately so that the closing lines are still attempted after a failed run. The
  // package is closed by now, so they use only the command line and the path.
  RunGuarded([&commandLine] { WriteEndLines(commandLine); });
  const TopLevelFailure failure = TakeTopLevelFailure();
  if (failure.raised) {
    // Nothing is left to report a failure of the report itself; the exit code still says it.
    RunGuarded([&failure] { ReportTopLevelFailure(failure); });
    TakeTopLevelFailure();
    return 1;
  }
  // Deployment tools that ask for it get the engine's code (0 when no engine ran).
  return g_stub.passExitCode ? static_cast<int>(LastExecutableExitCode()) : 0;
}
