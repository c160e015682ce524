#pragma once
// Everything the auto-update agent does to the machine goes through AgentSystem: the message
// boxes, the hidden main window and its client, downloads, files, the update package's run, the
// program it shuts down and restarts, the inform window. The agent's decisions (Agent.h) stay
// portable and are tested against a recording stand-in; AgentSystemWin.h is the real one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "stub/autoupdate/UpdateDecision.h"
#include "stub/net/TransferGuard.h"

namespace autoupdate {

// Title, button captions and character set of the agent's boxes (the ORIGINAL file's [MsgBox]).
struct BoxLook {
  std::string title;
  std::string captions;
  int charset = 0;
};

// Box modes: 0 shows the title as a bold heading, 1 the text unchanged, 2 as 1 with the Close
// command greyed.
constexpr int kBoxHeading = 0;
constexpr int kBoxPlain = 1;
constexpr int kBoxButtonOnly = 2;

struct DownloadRequest {
  std::string url;
  std::string destFile;        // empty: the bytes come back as content
  bool showWindow = false;     // the main window is shown while the bytes arrive
  TransferLimits limits;       // an ended transfer is a failed download (TransferBound.h)
};

struct InformRequest {
  std::string title;
  std::string buttonCaption;
  int charset = 0;
  int fontSize = 8;
  std::string fontName;
  int width = 360;
  int height = 360;
  std::string downloadUrl;  // trimmed; empty: no button
  std::string text;         // plain text or RTF
};

class AgentSystem : public DecisionEnvironment {
 public:
  // ---- diagnostics and time (Debug, after the process id, and Trace come from DecisionEnvironment) ----
  // A line for the debug channel as it is.
  virtual void DebugRaw(const std::string& text) = 0;
  virtual std::string ProcessIdText() = 0;
  virtual std::uint32_t TickCount() = 0;
  // Waits while the window's messages are dispatched.
  virtual void Wait(std::uint32_t milliseconds) = 0;
  virtual bool DeveloperMode() = 0;
  // A value under the registry key (a full path such as HKEY_LOCAL_MACHINE\...) as text.
  virtual std::string ReadTestModeValue(const std::string& key, const std::string& name,
                                        const std::string& fallback) = 0;

  // ---- elevation and the user's tokens ----
  // Whether this process runs with an administrator's full token; true when that cannot be told
  // (the agent then trusts only what an administrator can change).
  virtual bool Elevated() = 0;
  // A user's access token, kept to start a program with it.
  class UserToken {
   public:
    virtual ~UserToken() = default;
  };
  // The token of a process that runs the program at path (duplicated while the process still
  // runs); null, and why, when none can be had.
  virtual std::unique_ptr<UserToken> ProgramToken(const std::string& path, std::string& why) = 0;
  // The token of the logged-on user's shell: the process of the shell window, else the user's
  // explorer.exe; null, and why, when none can be had.
  virtual std::unique_ptr<UserToken> ShellToken(std::string& why) = 0;

  // ---- message boxes ----
  virtual void SetMsgBoxFont(const std::string& faceName, int size, int charset) = 0;
  virtual void ErrorBox(int mode, const std::string& text, const BoxLook& look) = 0;
  // The button's result code (1 for OK); 0 when the box was closed without one.
  virtual int AttentionBox(int mode, const std::string& text, const BoxLook& look) = 0;
  virtual bool ConfirmBox(int mode, const std::string& text, const BoxLook& look) = 0;

  // ---- the main window and its client ----
  virtual void ShowMainWindow(bool visible) = 0;
  virtual void SetStatusText(const std::string& text, const std::string& faceName, int charset, int size) = 0;
  virtual void ProgressBars(int mode, int maximum, int position, int step) = 0;
  // Ends the window loop after the current step.
  virtual void PostQuit() = 0;
  // Destroys the main window, which ends the agent.
  virtual void DestroyMainWindow() = 0;
  // True once the window has been destroyed (a second close request): nothing more is asked or run.
  virtual bool Ending() = 0;
  // Posts to the registered client window, when there is one.
  virtual void Notify(int code, std::intptr_t value) = 0;

  // ---- downloads ----
  virtual void SetDownloadAbort(bool aborted) = 0;
  virtual bool IsDownloadAborted() = 0;
  virtual bool InternetConnected(std::string& errorText) = 0;
  using DecisionEnvironment::InternetConnected;
  // errorText is empty on success; a transfer whose length differs from the announced one, or
  // that its limits ended, leaves destFile absent.
  virtual void Download(const DownloadRequest& request, std::string& content, std::string& errorText) = 0;

  // ---- files ----
  // False when the file is missing, unreadable or larger than limit bytes.
  virtual bool ReadFile(const std::string& path, std::uint64_t limit, std::string& content) = 0;
  virtual bool WriteFile(const std::string& path, const std::string& content) = 0;
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  virtual bool MakeFolder(const std::string& path) = 0;
  virtual void RemoveEmptyFolder(const std::string& path) = 0;
  // Makes a folder of this agent run at path (a fresh name beside it when path cannot be had):
  // an access list of its own, never a link, whatever lay under the name removed first. The
  // folder taken, with a trailing backslash; empty when none could be made.
  virtual std::string ClaimPrivateFolder(const std::string& path) = 0;
  // Removes a folder this run claimed, with everything in it.
  virtual void RemovePrivateFolder(const std::string& path) = 0;

  // ---- signatures ----
  // Checks the detached signature at signaturePath over the file at filePath with publicKey (the
  // running package's stored key); why says what failed.
  virtual bool VerifySignature(const std::string& filePath, const std::string& signaturePath,
                               const std::string& publicKey, std::string& why) = 0;
  // The SHA-256 of the file at path as 64 lower-case hex digits; empty when it cannot be read.
  virtual std::string FileSha256(const std::string& path) = 0;

  // ---- holding a fetched file ----
  // A fetched file kept open from its checks to its use: while it is held nobody can write,
  // replace, rename or delete it, so what is used is what was checked. Ending the hold lets the
  // file be removed.
  class FileHold {
   public:
    virtual ~FileHold() = default;
    virtual const std::string& Path() const = 0;
  };
  // Null when the file is missing, is a link or folder, or cannot be held (another process has
  // it open for writing or deleting).
  virtual std::unique_ptr<FileHold> HoldFile(const std::string& path) = 0;

  // ---- packages ----
  // The token of the package at path, as stored (scrambled); empty when it has none.
  virtual std::string PackageTokenAt(const std::string& path) = 0;
  // Extracts the held package through its hold into the primary temporary folder, runs its setup
  // engine with extraArgs (and the agent's program name for its agent copy), removes the folder;
  // true when the engine completed (it removed the thread-token atom).
  virtual bool RunPackage(FileHold& package, const std::string& extraArgs, bool foreground) = 0;

  // ---- the installed program ----
  // RunningProcess with the path macros, the install folders given.
  virtual std::string ExpandRunningProcess(const std::string& text, const std::string& application,
                                           const std::string& common, const std::string& auxiliary) = 0;
  // A process runs the program at exactly this path.
  virtual bool ProgramRunning(const std::string& path) = 0;
  virtual void CloseProgram(const std::string& path) = 0;      // WM_CLOSE to its main window
  virtual void QuitProgram(const std::string& path) = 0;       // WM_QUIT to its main window
  virtual void TerminateProgram(const std::string& path) = 0;  // TerminateProcess
  // Waits about one second at most for the program to end.
  virtual void WaitForProgramEnd(const std::string& path) = 0;
  // Starts with the agent's own token (the agent's own program).
  virtual bool StartProgram(const std::string& commandLine, bool visible) = 0;
  // Starts with a user's token (never the agent's own rights).
  virtual bool StartProgramAs(const UserToken& token, const std::string& commandLine, bool visible) = 0;

  // ---- the inform window ----
  // Shows the page and returns once the window is closed; its button calls open with the address.
  virtual void ShowInformWindow(const InformRequest& request, const std::function<void(const std::string&)>& open) = 0;
  // Opens a web address with the user's browser, started with the token given.
  virtual void ShellOpenAs(const UserToken& token, const std::string& address) = 0;
};

// What the agent knows of the package it runs from.
struct AgentIdentity {
  std::string exeFolder;    // with a trailing backslash
  std::string programName;  // ProgramName(): the installed auto-update program's file name
  std::string infoUrl;      // InfoUrl(): where the INFO file lies
  std::string ownToken;     // PackageToken(false): as stored
  // PublicKey(): when set, every file the agent fetches must carry its signature by this key.
  std::string publicKey;
};

}  // namespace autoupdate
