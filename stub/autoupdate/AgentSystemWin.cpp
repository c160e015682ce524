/*
 * Carries out the agent's requests with Windows calls and the stub's helpers, deciding little
 * itself. The window, the client's message and the running package come through machine_, whose
 * members may be unset; the methods that use them then do nothing or report failure. A file is
 * held by HoldFile and then run by RunPackage through that same opening. User tokens are taken
 * from a running process as duplicates and later passed to StartProgramAs, directly or by
 * ShellOpenAs, while StartProgram uses the agent's own token.
 */
#include "stub/autoupdate/AgentSystemWin.h"

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentSchedule.h"
#include "stub/autoupdate/InformLayout.h"
#include "stub/autoupdate/StubInformDlg.h"
#include "stub/autoupdate/TransferBound.h"
#include "stub/autoupdate/UserTokenRules.h"
#include "stub/net/InetHTTP.h"
#include "stub/net/TransferClock.h"
#include "stub/net/Sha256.h"
#include "stub/net/SignatureCheck.h"
#include "stub/package/PackX.h"
#include "stub/package/PackageFile.h"
#include "stub/package/StubSetup.h"
#include "stub/package/UnPack.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/MessagePump.h"
#include "stub/util/ProcessViewer.h"
#include "stub/util/RunTimeDir.h"
#include "stub/util/SafeDll.h"
#include "stub/util/StubLog.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/PrivateFolder.h"
#include "stub/util/WinHandle.h"

#include <tlhelp32.h>

namespace autoupdate {

namespace {

constexpr DWORD kProgramEndWaitMs = 1000;
constexpr DWORD kProgramPollMs = 100;
constexpr UINT kAttentionFlags = MB_OK | MB_ICONEXCLAMATION;

std::string OrDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

}  // namespace

AgentIdentity IdentityOf(const TGFileInfo& ownPackage) {
  AgentIdentity identity;
  identity.exeFolder = ExeDir(true);
  identity.programName = ownPackage.ProgramName();
  identity.infoUrl = ownPackage.InfoUrl();
  identity.ownToken = ownPackage.PackageToken(false);
  identity.publicKey = ownPackage.PublicKey();
  return identity;
}

// ---- diagnostics and time ----

bool AgentSystemWin::FileExists(const std::string& path) { return ::FileExists(path); }
std::int64_t AgentSystemWin::FileSize(const std::string& path) { return FileSizeByName(path); }
// The leading :: picks the global function; without it the name would find this method first and
// the call would recurse without end. The same holds for the other methods here that share a
// global function's name.
bool AgentSystemWin::InternetConnected() { return ::InternetConnected(); }
std::int32_t AgentSystemWin::WebFileSize(const std::string& url) {
  return HTTP_GetFileSize(url, SizeQueryLimits(), TransferClockMs);
}
// The process id in front tells the lines of several agent processes apart; DebugRaw leaves it
// out.
void AgentSystemWin::Debug(const std::string& line) { Writeln(::ProcessIdText() + " " + line); }
void AgentSystemWin::Trace(const std::string& line) { StubLog(line); }
void AgentSystemWin::DebugRaw(const std::string& text) { Writeln(text); }
std::string AgentSystemWin::ProcessIdText() { return ::ProcessIdText(); }
std::uint32_t AgentSystemWin::TickCount() { return ::GetTickCount(); }
void AgentSystemWin::Wait(std::uint32_t milliseconds) { WaitYielding(0, milliseconds); }
bool AgentSystemWin::DeveloperMode() { return IsDeveloperMode(); }

std::string AgentSystemWin::ReadTestModeValue(const std::string& key, const std::string& name,
                                              const std::string& fallback) {
  // The machine's key is read in the 64-bit view, where an administrator's tools write it.
  return ReadRegString(key, name, fallback, true);
}

// ---- elevation and the user's tokens ----

namespace {

// Owns the token handle and closes it with the object. StartProgramAs casts a UserToken to this
// type without a check, so another subclass of UserToken must not reach it.
class WinUserToken : public AgentSystem::UserToken {
 public:
  explicit WinUserToken(HANDLE token) : token_(token) {}
  HANDLE get() const { return token_.get(); }

 private:
  win::KernelHandle token_;
};

}  // namespace

// Both failed queries end in true, not false: a caller that cannot learn the state then behaves as
// it would with full rights.
bool ProcessIsElevated() {
  win::KernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) return true;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
  return elevation.TokenIsElevated != 0;
}

// Turns the process's token into a primary token of its own, the kind CreateProcessWithTokenW
// needs. The duplicate stays valid after the process ends, and the process handle and the source
// token are closed on return. The conditions stop at the first call that fails, so the error text
// in why belongs to that call.
std::unique_ptr<AgentSystem::UserToken> TokenOfProcess(DWORD processId, std::string& why) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  win::KernelHandle token;
  HANDLE primary = nullptr;
  const DWORD access = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                       TOKEN_ADJUST_SESSIONID;
  if (process && ::OpenProcessToken(process.get(), TOKEN_DUPLICATE | TOKEN_QUERY, token.receive()) &&
      ::DuplicateTokenEx(token.get(), access, nullptr, SecurityImpersonation, TokenPrimary, &primary))
    return std::unique_ptr<AgentSystem::UserToken>(new WinUserToken(primary));
  why = "the token of process " + std::to_string(processId) + ": " + LastErrorText();
  return nullptr;
}

// Gathers what UserShellProcess needs to choose: the owner of the shell window and, only when
// there is no such owner, the list of processes with their sessions. The result 0 means that no
// shell was found, and ShellToken relies on that.
DWORD UserShellProcessId() {
  DWORD shellProcess = 0;
  if (HWND shell = ::GetShellWindow()) ::GetWindowThreadProcessId(shell, &shellProcess);
  std::vector<ProcessEntry> processes;
  DWORD ownSession = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession);
  if (shellProcess == 0) {
    win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    if (snapshot && ::Process32First(snapshot.get(), &entry)) {
      do {
        ProcessEntry found;
        found.id = entry.th32ProcessID;
        found.exeName = entry.szExeFile;
        DWORD session = 0;
        // A process whose session cannot be read gets ~0u (4294967295). Taking the variable as it
        // stands would give 0, which is a real session number, and could make the process look
        // like one of that session.
        found.session = ::ProcessIdToSessionId(entry.th32ProcessID, &session) ? session : ~0u;
        processes.push_back(found);
      } while (::Process32Next(snapshot.get(), &entry));
    }
  }
  return UserShellProcess(shellProcess, processes, ownSession);
}

bool AgentSystemWin::Elevated() { return ProcessIsElevated(); }

std::unique_ptr<AgentSystem::UserToken> AgentSystemWin::ProgramToken(const std::string& path, std::string& why) {
  const std::vector<DWORD> processes = FindProcessIdsByImagePath(path);
  if (processes.empty()) {
    why = "no process runs it";
    return nullptr;
  }
  // When several processes run the program, the first one found supplies the token; the others are
  // not tried if it fails.
  return TokenOfProcess(processes.front(), why);
}

std::unique_ptr<AgentSystem::UserToken> AgentSystemWin::ShellToken(std::string& why) {
  const DWORD shell = UserShellProcessId();
  if (shell == 0) {
    why = "no shell window and no explorer.exe of this session";
    return nullptr;
  }
  return TokenOfProcess(shell, why);
}

// ---- message boxes ----

void AgentSystemWin::SetMsgBoxFont(const std::string& faceName, int size, int charset) {
  ::SetMsgBoxFont(faceName, size, charset);
}

// The mode is cast straight to MsgBoxOwner here and in the two boxes below, so kBoxHeading,
// kBoxPlain and kBoxButtonOnly must keep the same numbers as the enumeration's values.
void AgentSystemWin::ErrorBox(int mode, const std::string& text, const BoxLook& look) {
  ::ErrorBox(static_cast<MsgBoxOwner>(mode), text, look.title, look.captions, look.charset);
}

int AgentSystemWin::AttentionBox(int mode, const std::string& text, const BoxLook& look) {
  // Only the title has a default here; empty captions are passed on as they are.
  return MsgBox(static_cast<MsgBoxOwner>(mode), text, OrDefault(look.title, "Attention"), look.captions,
                look.charset, kAttentionFlags, 0);
}

bool AgentSystemWin::ConfirmBox(int mode, const std::string& text, const BoxLook& look) {
  return ::ConfirmBox(static_cast<MsgBoxOwner>(mode), text, look.title, look.captions, look.charset, 0);
}

// ---- the main window ----

void AgentSystemWin::ShowMainWindow(bool visible) {
  if (machine_.window) machine_.window->Show(visible);
}

void AgentSystemWin::SetStatusText(const std::string& text, const std::string& faceName, int charset, int size) {
  if (machine_.window) machine_.window->SetStatus(text, faceName, charset, size);
}

void AgentSystemWin::ProgressBars(int mode, int maximum, int position, int step) {
  if (machine_.window) machine_.window->Progress(mode, maximum, position, step);
}

void AgentSystemWin::PostQuit() { ::PostQuitMessage(0); }

void AgentSystemWin::DestroyMainWindow() {
  // The message is queued, so this returns before the window procedure has seen it and the
  // caller's current step runs on. A caller that must know whether the window is gone asks Ending.
  if (HWND window = MainWindow()) ::PostMessageA(window, WM_DESTROY, 0, 0);
}

bool AgentSystemWin::Ending() { return machine_.windowDestroyed && machine_.windowDestroyed(); }

// The client window and the message number are asked for at each call, so a client that registers
// late is still reached. Either one missing drops the notice. Posting does not wait for the client
// to handle it.
void AgentSystemWin::Notify(int code, std::intptr_t value) {
  HWND client = machine_.notifyWindow ? machine_.notifyWindow() : nullptr;
  const UINT message = machine_.notifyMessage ? machine_.notifyMessage() : 0;
  if (client && message) ::PostMessageA(client, message, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

// ---- downloads ----

void AgentSystemWin::SetDownloadAbort(bool aborted) { ::SetDownloadAbort(aborted); }
bool AgentSystemWin::IsDownloadAborted() { return ::IsDownloadAborted(); }
bool AgentSystemWin::InternetConnected(std::string& errorText) { return ::InternetConnected(errorText); }

// The progress object gets two callbacks: one forwards the bar values to the main window, the
// other waits while messages are dispatched, so the window stays responsive during the transfer.
// The outcome is told through errorText alone.
void AgentSystemWin::Download(const DownloadRequest& request, std::string& content, std::string& errorText) {
  SetupWindow* window = machine_.window;
  // The main window's bars show the transfer.
  TProgBar progress(
      [window](int mode, int, int maximum, int position, int step, const std::string&) {
        if (window) window->Progress(mode, maximum, position, step);
      },
      [](std::uint32_t milliseconds) { WaitDispatching(milliseconds); });
  // A null handle keeps the main window out of the transfer call; the callback above still updates
  // its bars.
  HWND shown = request.showWindow ? MainWindow() : nullptr;
  HTTP_DownloadFile_Bounded(shown, request.url, request.destFile, content, &progress, request.limits, TransferClockMs,
                            errorText);
}

// ---- files ----

bool AgentSystemWin::ReadFile(const std::string& path, std::uint64_t limit, std::string& content) {
  // Cleared first, so a file that cannot be opened or is too large leaves no earlier content
  // behind. The size is compared with the limit before memory is taken: with a limit of 100, a
  // file of 100 bytes is read and one of 101 is refused.
  content.clear();
  win::FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > limit)
    return false;
  content.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file is a success with empty content, and there is no first byte to read into.
  if (content.empty()) return true;
  // The file is shared with writers and may shrink after its size was taken. A count other than
  // the expected one is therefore a failure, and the partly filled buffer is cleared.
  if (!::ReadFile(file.get(), &content[0], static_cast<DWORD>(content.size()), &read, nullptr) ||
      read != content.size()) {
    content.clear();
    return false;
  }
  return true;
}

bool AgentSystemWin::WriteFile(const std::string& path, const std::string& content) {
  return WriteFileData(path, content, 0, WriteProgress(), false);
}

// A copy is always a new file (what already has the name is never written into). A copy from a
// read-only medium (a CD, a read-only share) would be read-only too and could neither be removed
// after its run nor replaced by the next update: copies are plain files.
bool AgentSystemWin::CopyFile(const std::string& from, const std::string& to) {
  if (!::CopyFileA(from.c_str(), to.c_str(), TRUE)) return false;
  return ::SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE;
}

// The attributes are reset because DeleteFile refuses a read-only file. Both results are ignored,
// so a missing file passes silently.
void AgentSystemWin::RemoveFile(const std::string& path) {
  if (path.empty()) return;
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(path.c_str());
}

bool AgentSystemWin::MakeFolder(const std::string& path) { return ForceFolders(path); }

// RemoveDirectory refuses a folder that still has entries, so its contents are never deleted here;
// RemovePrivateFolder is the call that takes the contents too.
void AgentSystemWin::RemoveEmptyFolder(const std::string& path) {
  ::RemoveDirectoryA(RemoveTrailingBackslash(path).c_str());
}

std::string AgentSystemWin::ClaimPrivateFolder(const std::string& path) {
  // A failure is reported by the agent, which names the folder.
  const FolderClaim claim = ::ClaimPrivateFolder(path, ClaimMode::kReplaceOrFreshName);
  return claim.ok() ? SetTrailingBackslash(claim.path, true) : std::string();
}

void AgentSystemWin::RemovePrivateFolder(const std::string& path) { ::RemovePrivateFolder(path); }

// ---- signatures ----

bool AgentSystemWin::VerifySignature(const std::string& filePath, const std::string& signaturePath,
                                     const std::string& publicKey, std::string& why) {
  return VerifyDetachedSignature(filePath, signaturePath, publicKey, why);
}

std::string AgentSystemWin::FileSha256(const std::string& path) {
  Sha256::Digest digest;
  return Sha256OfFile(path, digest) ? DigestHex(digest) : std::string();
}

// ---- packages ----

std::string AgentSystemWin::PackageTokenAt(const std::string& path) { return TGFileInfo(path).PackageToken(false); }

namespace {

// The hold is the package's one opening, shared with readers only; the run reads through it.
class HeldPackage : public AgentSystem::FileHold {
 public:
  explicit HeldPackage(std::unique_ptr<PackageFile> file) : file_(std::move(file)) {}
  const std::string& Path() const override { return file_->Path(); }
  // Gives RunPackage the opening that HoldFile made, so the path is not opened a second time
  // between check and use. The reference is valid only while the hold lives.
  PackageFile& File() { return *file_; }

 private:
  std::unique_ptr<PackageFile> file_;
};

}  // namespace

// The error is kept in a variable of its own and goes to the debug channel, since the caller gets
// only null.
std::unique_ptr<AgentSystem::FileHold> AgentSystemWin::HoldFile(const std::string& path) {
  DWORD error = 0;
  std::unique_ptr<PackageFile> file = PackageFile::OpenNoLink(path, &error);
  if (!file) {
    Debug("Cannot hold " + path + ": " + ErrorText(error));
    return nullptr;
  }
  return std::unique_ptr<FileHold>(new HeldPackage(std::move(file)));
}

// Needs the running package and a hold made by HoldFile; the dynamic_cast gives null for another
// kind of hold, and the run is then refused. The program name and shortcut settings come from the
// running package, not from the one being run.
bool AgentSystemWin::RunPackage(FileHold& package, const std::string& extraArgs, bool foreground) {
  HeldPackage* held = dynamic_cast<HeldPackage*>(&package);
  if (!machine_.ownPackage || !held) return false;
  IniShortcutSettings shortcuts(*machine_.ownPackage);
  RunPackageContext context;
  context.window = machine_.window;
  // The context keeps only a pointer, so shortcuts must stay alive until the run has returned.
  context.shortcuts = &shortcuts;
  context.autoUpdateProgram = true;
  const bool completed = ::RunPackage(PrimaryTempFolder(), &held->File(), machine_.ownPackage->ProgramName(), extraArgs,
                                      foreground, context);
  // The folder is removed after a failed run as well, and only after the engine is done with it;
  // the result is therefore kept in a variable first.
  RemovePrimaryTempFolder();
  return completed;
}

// ---- the installed program ----

std::string AgentSystemWin::ExpandRunningProcess(const std::string& text, const std::string& application,
                                                 const std::string& common, const std::string& auxiliary) {
  // ExpandMacros is not given the folders but finds them as set here, so this call must come
  // first. They stay set after the method returns.
  SetInstallFolders(application, common, auxiliary);
  return ExpandMacros(text, "\\", true, true);
}

bool AgentSystemWin::ProgramRunning(const std::string& path) { return !FindProcessIdsByImagePath(path).empty(); }

// Reaches each process that runs the program at this path and has a main window; the rest are
// skipped. The message is only posted, so the program may still be running on return, and
// WaitForProgramEnd is there to give it time.
void AgentSystemWin::PostToProgram(const std::string& path, UINT message) {
  for (const DWORD processId : FindProcessIdsByImagePath(path)) {
    if (HWND window = ProcessMainWindow(processId))
      ::PostMessageA(window, message, processviewer::kPostedWParam, processviewer::kPostedLParam);
  }
}

void AgentSystemWin::CloseProgram(const std::string& path) { PostToProgram(path, WM_CLOSE); }
void AgentSystemWin::QuitProgram(const std::string& path) { PostToProgram(path, WM_QUIT); }

// Ends each process found, with exit code 0. One that cannot be opened for termination is passed
// over without a report, so only ProgramRunning tells whether it worked.
void AgentSystemWin::TerminateProgram(const std::string& path) {
  for (const DWORD processId : FindProcessIdsByImagePath(path)) {
    win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (process) ::TerminateProcess(process.get(), 0);
  }
}

void AgentSystemWin::WaitForProgramEnd(const std::string& path) {
  // The unsigned difference stays right when the tick count wraps: from 4294967040 to 256 it gives
  // 512. The program is checked before each pause, so one that has already ended costs no wait. A
  // last pause may still begin at 1000 ms, which makes the longest wait about 1100 ms.
  const DWORD start = ::GetTickCount();
  while (ProgramRunning(path) && ::GetTickCount() - start <= kProgramEndWaitMs) WaitYielding(0, kProgramPollMs);
}

namespace {

// The text in the ANSI code page as a wide, NUL-terminated command line (a vector: the wide
// string class costs the stub more than the rest of this file).
std::vector<wchar_t> WideCommandLine(const std::string& text) {
  // The first call only measures. Because the text's length is passed, the count has no terminator
  // in it, and MultiByteToWideChar treats a length of 0 as an error, hence the test for empty
  // text.
  const int length =
      text.empty() ? 0 : ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // One element more than the text, filled with zeros, supplies the terminator: "abc" gives length
  // 3 and four elements, and empty or unconvertible text gives a single NUL.
  std::vector<wchar_t> wide(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

STARTUPINFOA StartupShowing(bool visible) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  // Without this flag Windows ignores wShowWindow and a program meant to be hidden could appear.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(visible ? SW_SHOW : SW_HIDE);
  return startup;
}

}  // namespace

bool AgentSystemWin::StartProgram(const std::string& commandLine, bool visible) {
  STARTUPINFOA startup = StartupShowing(visible);
  PROCESS_INFORMATION started = {};
  std::string line = commandLine;  // CreateProcess may write into it
  // With no application name given, Windows takes the program from the start of the line, so a
  // path with spaces has to be quoted by the caller. The FALSE keeps the agent's inheritable
  // handles from the new process.
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    Debug("StartProgram failed: " + commandLine + " --- " + LastErrorText());
    return false;
  }
  // The two wrappers only close the handles on return; the started program runs on.
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  return true;
}

// CreateProcessWithTokenW starts with another user's token and needs only the impersonation
// right that an administrator's agent has (CreateProcessAsUser would need the right to assign
// primary tokens).
bool AgentSystemWin::StartProgramAs(const UserToken& token, const std::string& commandLine, bool visible) {
  // Every token of this machine is a WinUserToken.
  const WinUserToken* userToken = static_cast<const WinUserToken*>(&token);
  using StartProc = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                  LPPROCESS_INFORMATION);
  // Looked up once per process. When the function cannot be had, the pointer is null and each call
  // ends in the failure branch below.
  static const auto startWithToken = BindSystemProc<StartProc>("advapi32.dll", "CreateProcessWithTokenW");
  // The wide function needs the wide structure, so the fields are set again here and
  // StartupShowing, which fills the ANSI one, cannot serve.
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(visible ? SW_SHOW : SW_HIDE);
  PROCESS_INFORMATION started = {};
  // The vector gives the call a buffer it may write into, as CreateProcessWithTokenW can change
  // the command line.
  std::vector<wchar_t> line = WideCommandLine(commandLine);
  if (!userToken || !startWithToken ||
      !startWithToken(userToken->get(), 0, nullptr, line.data(), 0, nullptr, nullptr, &startup, &started)) {
    const std::string failure = "Not started with the user's token: " + commandLine + " --- " + LastErrorText();
    Debug(failure);
    Trace(failure);
    return false;
  }
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  return true;
}

// ---- the inform window ----

void AgentSystemWin::ShowInformWindow(const InformRequest& request,
                                      const std::function<void(const std::string&)>& open) {
  // The qualified name is needed: ShowInformWindow alone would find this method, which takes no
  // window argument.
  autoupdate::ShowInformWindow(MainWindow(), request, open);
}

void AgentSystemWin::ShellOpenAs(const UserToken& token, const std::string& address) {
  // Only a web address that stands as one argument is opened; a failed open is not reported to
  // the user: the user still has the page.
  const std::string command = BrowserCommandLine(SystemDir(true), address);
  // An empty command means the address was refused. The result of the start can be dropped because
  // StartProgramAs itself logs a failure.
  if (!command.empty()) StartProgramAs(token, command, true);
}

}  // namespace autoupdate
