#pragma once
// The agent's machine: message boxes, the stub's main window (handed in by the program), WinINet,
// files, the package run, the installed program's process, the inform window and the shell.
#include <windows.h>

#include <functional>

#include "stub/autoupdate/AgentSystem.h"

class TGFileInfo;
class SetupWindow;

namespace autoupdate {

// What the program around the agent hands it: its own package and its main window.
struct AgentMachine {
  const TGFileInfo* ownPackage = nullptr;
  SetupWindow* window = nullptr;          // status line, bars, visibility (also for the package run)
  std::function<HWND()> mainWindow;       // the window's handle
  std::function<bool()> windowDestroyed;  // a second close request destroyed it
  std::function<HWND()> notifyWindow;     // the registered client, or null
  std::function<UINT()> notifyMessage;
};

class AgentSystemWin : public AgentSystem {
 public:
  explicit AgentSystemWin(AgentMachine machine) : machine_(std::move(machine)) {}

  bool FileExists(const std::string& path) override;
  std::int64_t FileSize(const std::string& path) override;
  bool InternetConnected() override;
  std::int32_t WebFileSize(const std::string& url) override;
  void Debug(const std::string& line) override;
  void Trace(const std::string& line) override;

  void DebugRaw(const std::string& text) override;
  std::string ProcessIdText() override;
  std::uint32_t TickCount() override;
  void Wait(std::uint32_t milliseconds) override;
  bool DeveloperMode() override;
  std::string ReadTestModeValue(const std::string& key, const std::string& name,
                                const std::string& fallback) override;
  bool Elevated() override;
  std::unique_ptr<UserToken> ProgramToken(const std::string& path, std::string& why) override;
  std::unique_ptr<UserToken> ShellToken(std::string& why) override;

  void SetMsgBoxFont(const std::string& faceName, int size, int charset) override;
  void ErrorBox(int mode, const std::string& text, const BoxLook& look) override;
  int AttentionBox(int mode, const std::string& text, const BoxLook& look) override;
  bool ConfirmBox(int mode, const std::string& text, const BoxLook& look) override;

  void ShowMainWindow(bool visible) override;
  void SetStatusText(const std::string& text, const std::string& faceName, int charset, int size) override;
  void ProgressBars(int mode, int maximum, int position, int step) override;
  void PostQuit() override;
  void DestroyMainWindow() override;
  bool Ending() override;
  void Notify(int code, std::intptr_t value) override;

  void SetDownloadAbort(bool aborted) override;
  bool IsDownloadAborted() override;
  bool InternetConnected(std::string& errorText) override;
  void Download(const DownloadRequest& request, std::string& content, std::string& errorText) override;

  bool ReadFile(const std::string& path, std::uint64_t limit, std::string& content) override;
  bool WriteFile(const std::string& path, const std::string& content) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  void RemoveFile(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  void RemoveEmptyFolder(const std::string& path) override;
  std::string ClaimPrivateFolder(const std::string& path) override;
  void RemovePrivateFolder(const std::string& path) override;

  bool VerifySignature(const std::string& filePath, const std::string& signaturePath, const std::string& publicKey,
                       std::string& why) override;
  std::string FileSha256(const std::string& path) override;

  std::string PackageTokenAt(const std::string& path) override;
  std::unique_ptr<FileHold> HoldFile(const std::string& path) override;
  bool RunPackage(FileHold& package, const std::string& extraArgs, bool foreground) override;

  std::string ExpandRunningProcess(const std::string& text, const std::string& application, const std::string& common,
                                   const std::string& auxiliary) override;
  bool ProgramRunning(const std::string& path) override;
  void CloseProgram(const std::string& path) override;
  void QuitProgram(const std::string& path) override;
  void TerminateProgram(const std::string& path) override;
  void WaitForProgramEnd(const std::string& path) override;
  bool StartProgram(const std::string& commandLine, bool visible) override;
  bool StartProgramAs(const UserToken& token, const std::string& commandLine, bool visible) override;

  void ShowInformWindow(const InformRequest& request, const std::function<void(const std::string&)>& open) override;
  void ShellOpenAs(const UserToken& token, const std::string& address) override;

 private:
  HWND MainWindow() const { return machine_.mainWindow ? machine_.mainWindow() : nullptr; }
  void PostToProgram(const std::string& path, UINT message);

  AgentMachine machine_;
};

// The token of the process, duplicated as a primary token that can start a program; null, and
// why, when it cannot be had.
std::unique_ptr<AgentSystem::UserToken> TokenOfProcess(DWORD processId, std::string& why);
// Whether the process's token is elevated; true when that cannot be told.
bool ProcessIsElevated();
// The process of the user's shell: the shell window's, else the user's explorer.exe; 0 when none.
DWORD UserShellProcessId();

// The identity of the agent that runs from this package.
AgentIdentity IdentityOf(const TGFileInfo& ownPackage);

}  // namespace autoupdate
