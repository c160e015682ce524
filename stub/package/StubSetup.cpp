#include "stub/package/StubSetup.h"

#include <windows.h>

#include <memory>
#include <optional>

#include "stub/package/LaunchRules.h"
#include "stub/package/PackX.h"
#include "stub/package/PackageFile.h"
#include "stub/package/SpanDisk.h"
#include "stub/package/VolumeRules.h"
#include "stub/package/UnPack.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/MessagePump.h"
#include "stub/util/PrivateFolder.h"
#include "stub/util/Switches.h"
#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr const char* kBatchPrefix = "_DEL_ME_";
constexpr DWORD kDialogPollMs = 100;
constexpr DWORD kEnginePollMs = 500;
// A global atom counts its references; a leftover is deleted at most this often.
constexpr int kMaxAtomReferences = 0x10000;

std::uint32_t g_lastExitCode = 0;

// Removes the alternate folder however the run ends.
struct AlternateFolderCleanup {
  ~AlternateFolderCleanup() { RemoveAlternateTempFolder(); }
};

// Shortcut paths come from settings files; only a shortcut is ever deleted on their word.
void DeleteShortcut(bool wanted, const std::string& path) {
  if (wanted && !path.empty() && textbits::EndsWithNoCase(path, ".lnk") && FileExists(path)) ::DeleteFileA(path.c_str());
}

// The thread-token atom, created afresh: an atom of the name left by a killed run (thread ids
// come round again) would make this run look incomplete. Empty when it cannot be created.
win::GlobalAtom CreateEngineAtom(const std::string& atomName) {
  for (int i = 0; i < kMaxAtomReferences; ++i) {
    const ATOM leftover = ::GlobalFindAtomA(atomName.c_str());
    if (!leftover) break;
    ::GlobalDeleteAtom(leftover);
  }
  return win::GlobalAtom(::GlobalAddAtomA(atomName.c_str()));
}

// The fixed pauses of a run let a person follow it in the window: before and after the
// extraction, after the engine started and after it ended, and the engine's end looked at every
// half second. A package built for a quick start runs the same road without them; the waits for
// the engine, its dialogs, a disk and the user stay.
void Pause(bool quickStart, DWORD slice, DWORD ms) {
  if (!quickStart) WaitYielding(slice, ms);
}

// Waits for the process to end, dispatching messages, and returns its exit code. The wait is on
// the handle: an engine may well end with the code 259 (STILL_ACTIVE).
DWORD WaitForEngine(HANDLE process, bool quickStart) {
  if (quickStart) {
    WaitForObjectDispatching(process);
  } else {
    while (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) WaitYielding(0, kEnginePollMs);
  }
  DWORD exitCode = 0;
  return ::GetExitCodeProcess(process, &exitCode) ? exitCode : 0;
}

// Starts the engine and waits for it and its dialogs; true when it removed the atom.
bool RunEngine(const launch::EngineCommand& engine, bool foreground, bool quickStart, const RunPackageContext& context) {
  const std::string token = launch::ThreadToken(::GetCurrentThreadId());
  const std::string atomName = launch::kAtomPrefix + token;
  const std::string dialogClass = launch::kDialogClassPrefix + token;
  std::string startUpLink;
  std::string checkLink;
  if (context.shortcuts) {
    startUpLink = context.shortcuts->StartUpLink();
    checkLink = context.shortcuts->CheckforNewUpdateLink();
  }
  Writeln(ProcessIdText() + " ==== WinExec(Engine.exe) >>" + engine.commandLine + "<<");
  win::GlobalAtom atom = CreateEngineAtom(atomName);

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(foreground ? SW_SHOW : SW_HIDE);
  PROCESS_INFORMATION started = {};
  std::string commandLine = engine.commandLine;  // CreateProcess may write into it
  const bool running = ::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &started) != FALSE;
  win::KernelHandle process(running ? started.hProcess : nullptr);
  win::KernelHandle thread(running ? started.hThread : nullptr);
  if (!running) LogException(LastErrorText(), "RunPackage", "the engine did not start: " + engine.commandLine);

  if (context.window) context.window->Show(false);
  Pause(quickStart, 0, 1000);
  g_lastExitCode = process ? WaitForEngine(process.get(), quickStart) : 0;
  while (::FindWindowA(dialogClass.c_str(), nullptr)) {
    YieldX(0);
    ::Sleep(kDialogPollMs);
  }
  Pause(quickStart, 0, 1000);
  const bool atomCreated = static_cast<bool>(atom);
  const bool atomLeft = atomCreated && ::GlobalFindAtomA(atomName.c_str()) == atom.get();
  // Deleted by the engine, the atom's number is free and may name another atom by now; one
  // that is left is deleted by its owner.
  if (atomCreated && !atomLeft) atom.release();
  const bool atomRemoved = launch::RunCompleted(atomCreated, atomLeft);
  if (atomRemoved && context.shortcuts) {
    DeleteShortcut(context.shortcuts->RemoveStartUpShortcut(), startUpLink);
    DeleteShortcut(context.shortcuts->RemoveCheckForNewUpdateShortcut(), checkLink);
  }
  return atomRemoved;
}

}  // namespace

IniShortcutSettings::IniShortcutSettings(const TGFileInfo& ownPackage)
    : infoFile_(ExeDir(true) + ownPackage.InfoFileName()), originalFile_(ExeDir(true) + ownPackage.OriginalFileName()) {}

std::string IniShortcutSettings::StartUpLink() { return ReadIniString(originalFile_, "UnInstall", "StartUpLink", ""); }
std::string IniShortcutSettings::CheckforNewUpdateLink() {
  return ReadIniString(originalFile_, "UnInstall", "CheckforNewUpdateLink", "");
}
bool IniShortcutSettings::RemoveStartUpShortcut() {
  return ReadIniString(infoFile_, "NewSetup", "RemoveStartUpShortcut", "0") == "1";
}
bool IniShortcutSettings::RemoveCheckForNewUpdateShortcut() {
  return ReadIniString(infoFile_, "NewSetup", "RemoveCheckForNewUpdateShortcut", "0") == "1";
}

bool RunPackage(const std::string& tempFolder, PackageFile* package, const std::string& agentName,
                const std::string& extraArgs, bool foreground, const RunPackageContext& context) {
  AlternateFolderCleanup cleanup;
  const TGFileInfo reader = package ? TGFileInfo(*package) : TGFileInfo(MemorySource(std::string()));
  if (reader.ShowActivityBar() && context.window) context.window->ShowActivityBar();
  if (context.window)
    context.window->SetStatus(reader.GetString("s1", "Extracting Files..."), reader.FontName(), reader.Charset(),
                              reader.FontSize());
  std::string folder = tempFolder;
  if (!TempFolderUsable(folder, reader) && FindAlternateTempBase()) {
    const std::string alternate = AlternateTempFolder();
    if (!alternate.empty()) folder = alternate;
  }
  const bool quickStart = reader.QuickStart();
  Writeln(std::string("========= ForegroundOp=") + (foreground ? "TRUE" : "FALSE") + " ==========");
  if (quickStart) Writeln("========= QuickStart: no pauses ==========");
  if (foreground && !CheckTempSpace(folder, reader)) return false;

  ExtractRequest request;
  request.package = package;
  request.targetFolder = RemoveTrailingBackslash(folder);
  request.agentName = agentName;
  request.forcePrompt = ForcePromptSetting();
  request.charset = reader.Charset();
  request.captions = reader.GetString("BtnText", std::string());
  request.promptTitle = reader.GetString("Attention", "Attention");
  request.promptText = reader.GetString("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
  if (context.window) {
    request.progress = [&context](int mode, int maximum, int position, int step) {
      context.window->Progress(mode, maximum, position, step);
    };
    request.cancelRequested = [&context] { return context.window->CancelRequested(); };
  }
  request.pauseAfterward = !quickStart;
  if (foreground && context.window) context.window->Show(true);
  Pause(quickStart, 1, 1000);
  const ExtractResult extracted = ExtractPackage(request);
  if (extracted.cancelled) {
    Writeln("Extraction cancelled");
    return false;
  }
  Pause(quickStart, 0, 1000);

  bool completed = false;
  if (!extracted.engineSpec.empty() && extracted.checkOk) {
    const launch::EngineCommand engine = launch::BuildEngineCommand(
        extracted.engineSpec, folder, extraArgs, launch::ThreadToken(::GetCurrentThreadId()), ExePath(false),
        context.autoUpdateProgram);
    completed = RunEngine(engine, foreground, quickStart, context);
  }
  if (!extracted.refusal.empty())
    ErrorBox(0, extracted.refusal, reader.GetString("Error", "Error"), reader.GetString("BtnText", std::string()),
             reader.Charset());
  else if (!extracted.checkOk)
    ErrorBox(0, reader.GetString("s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."),
             reader.GetString("Error", "Error"), reader.GetString("BtnText", std::string()), reader.Charset());
  return completed;
}

void RunLauncherPackage(const std::string& tempFolder, const TGFileInfo& own, const std::string& agentName,
                        bool foreground, const RunPackageContext& context) {
  constexpr char kAbsent[] = "\x01";
  const std::string volume = SwitchValue("/SpanDiskFName1=", kAbsent);
  const bool named = volume != kAbsent;
  const std::string packagePath = named ? volume : ExePath(false);
  const long long spanLevel = SwitchInt("/SpanCdLvl=", 1);
  std::string refusal;
  std::unique_ptr<PackageFile> package;
  if (named && spanLevel != 2) {
    refusal = launch::SpanVolumeRefusal(spanLevel, packagePath, nullptr, nullptr);
  } else {
    DWORD error = 0;
    package = PackageFile::Open(packagePath, &error);
    // An unreadable package is a failed check, which the run reports.
    if (!package) Writeln("Unable to read " + packagePath + ": " + ErrorText(error));
    if (named && package) {
      const std::optional<std::string> ownToken = TryDecodeToken(own.PackageToken(false));
      const std::optional<std::string> volumeToken = TryDecodeToken(TGFileInfo(*package).PackageToken(false));
      refusal = launch::SpanVolumeRefusal(spanLevel, packagePath, ownToken ? &*ownToken : nullptr,
                                          volumeToken ? &*volumeToken : nullptr);
      // A launcher written with its volumes names their set: the token alone is the same for
      // every build of a product.
      if (refusal.empty() && own.IsSpanLauncher()) {
        const std::string other = volumes::VolumeRefusal(own.trailer(), ReadTrailer(*package), 1);
        if (!other.empty()) refusal = packagePath + ": " + other;
      }
    }
  }
  if (!refusal.empty()) {
    Writeln("Refused volume: " + refusal);
    ErrorBox(0, launch::SpanVolumeRefusalText(refusal), own.GetString("Error", "Error"),
             own.GetString("BtnText", std::string()), own.Charset());
    return;
  }
  RunPackage(tempFolder, package.get(), agentName, ArgumentsText(), foreground, context);
}

std::uint32_t LastExecutableExitCode() { return g_lastExitCode; }

void DeleteMySelf(bool removeFolder) {
  const std::string exe = ExePath(false);
  WriteTracePair("ExeName", exe);
  const std::string name = kBatchPrefix + std::to_string(::GetCurrentProcessId());
  const FolderClaim folder = ClaimPrivateFolder(TempDir(true) + name);
  if (!folder.ok()) {
    Writeln("Unable to create " + folder.path + ": " + ErrorText(folder.error));
    return;
  }
  const std::string batch = folder.path + "\\" + name + ".BAT";
  const std::string script = launch::SelfDeleteScript(exe, batch, removeFolder);
  {
    win::FileHandle file(::CreateFileA(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), script.data(), static_cast<DWORD>(script.size()), &written, nullptr) ||
        written != script.size()) {
      Writeln("Unable to write " + batch + ": " + LastErrorText());
      return;
    }
  }
  ::SetCurrentDirectoryA(TempDir(false).c_str());
  ReleasePrivateFolder(folder.path);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started = {};
  // The command interpreter by its full path: nothing beside the batch file can stand in for it.
  std::string commandLine = launch::SelfDeleteCommand(SystemDir(true) + "cmd.exe", batch, folder.path);
  if (::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &started)) {
    win::KernelHandle process(started.hProcess);
    win::KernelHandle thread(started.hThread);
  }
}
