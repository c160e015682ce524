#pragma once
// An installed auto-update program as a test lays it out, and the handles a test needs to drive
// its agent: the installation folder with the program (built by kpack for the scenario), its
// ORIGINAL file, two shortcuts and the installed application (the window test program); the INFO
// file served by the loopback nginx; the real X_ agent copy; its boxes, windows and trace log.
// Whatever happens, the destructor ends every process that runs from the folder and removes it
// and the served INFO file.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/launcher_e2e/StubRunner.h"

namespace agenttest {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Keys>>;

std::string IniText(const Sections& sections);

// Polls condition (pumping this thread's messages) until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// The loopback servers and what the fixture built for the scenarios.
std::string PackageFolder();                         // STATE\agent\ (the auto-update programs)
std::string ServedFolder(const std::string& name);   // STATE\www\au\NAME\ (INFO file, updates)
std::string HttpBase(const std::string& name);       // http://127.0.0.1:PORT/au/NAME
std::string HttpsBase(const std::string& name);      // https://localhost:PORT/au/NAME
std::string FaultBase();                             // http://127.0.0.1:FAULTPORT
std::string ProductToken();                          // the token as packages store it
std::string OtherProductToken();                     // another product's token, stored alike
std::int64_t SizeOfFile(const std::string& path);
bool ServersRunning();

// Visible top-level windows of that class in processes whose program lies in folder.
std::vector<HWND> WindowsInFolder(const std::string& folder, const std::string& className, bool visibleOnly = true);
DWORD ProcessOfWindow(HWND window);
// Processes that run exactly this program.
std::vector<DWORD> ProcessesRunning(const std::string& path);
// The text of a window's first child of that class ("Static": the main window's status line).
std::string ChildText(HWND window, const std::string& className);

// A client window that registers with an agent ("/WM_MSG=window:message") and records the
// notifications it receives, in order: "50 <agent window>", "51 1125", "40 1" ... It belongs to
// the thread that makes it, which must keep dispatching (WaitUntil does).
class NotificationClient {
 public:
  NotificationClient();
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;
  // The switch value that names this window and its message.
  std::string Switch() const;
  const std::vector<std::string>& Received() const { return received_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  std::vector<std::string> received_;
};

// The test-mode switch, per user and machine-wide, restored however the test ends (the test
// holds the wine_registry lock). The agent under Wine is elevated: it reads the machine's key.
class TestModeSwitch {
 public:
  TestModeSwitch();
  ~TestModeSwitch();
  TestModeSwitch(const TestModeSwitch&) = delete;
  TestModeSwitch& operator=(const TestModeSwitch&) = delete;
  // On for the day whose DateToText form is date, with folder as the update source.
  void Set(const std::string& date, const std::string& folder, HKEY hive = HKEY_LOCAL_MACHINE);
  void Clear(HKEY hive);

 private:
  std::vector<std::pair<std::string, bool>> saved_;
};

class Installation {
 public:
  // slot gives the program a time of day of its own, so that the package runs of agents that
  // work at the same time extract into temporary folders of their own.
  Installation(const std::string& name, int slot);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Folder() const { return folder_; }  // trailing backslash
  std::string Path(const std::string& file) const { return folder_ + file; }
  std::string ProgramPath() const { return Path(name_ + ".exe"); }
  std::string AgentPath() const { return Path("X_" + name_ + ".exe"); }
  std::string AppPath() const { return Path(name_ + "App.exe"); }
  std::string OriginalPath() const { return Path(name_ + ".original"); }
  std::string InfoPath() const { return Path(name_ + ".info"); }
  std::string StartUpLink() const { return Path("Start " + name_ + ".lnk"); }
  std::string CheckLink() const { return Path("Check " + name_ + ".lnk"); }

  // Replaces the auto-update program with one whose INFO file lies at infoUrl (a package written
  // by hand, with the product's token); testBuild: on the test build of the stub (stub_faults).
  void UseProgramWithInfoUrl(const std::string& infoUrl, bool testBuild = false);

  // The ORIGINAL file: version 1, the schedule given, the install folder, the shortcuts, texts.
  void WriteOriginal(std::int64_t probeInterval, const Keys& more = {});
  std::string Original(const std::string& section, const std::string& key) const;
  void SetOriginal(const std::string& section, const std::string& key, const std::string& value) const;

  // The INFO file on the server.
  void Serve(const Sections& sections) const;
  void ServeBytes(const std::string& bytes) const;
  void Unserve() const;
  // [NewSetup] of an offer of version 2 in NAME_Update.exe, silent, shut down by WM_CLOSE and
  // restarted; base is HttpBase(name) unless given.
  Keys UpdateOffer(int stamp, const std::string& base = std::string(), const std::string& file = std::string()) const;
  static void Set(Keys& keys, const std::string& key, const std::string& value);

  // The installed application (the window test program) in the mode given.
  bool StartApp(const std::string& mode);
  DWORD AppId() const { return appId_; }
  HWND AppWindow() const { return appWindow_; }
  // What the application received: "WM_CLOSE 15 255" lines.
  std::string AppRecord() const;
  // Processes that run the application now.
  std::vector<DWORD> AppProcesses() const { return ProcessesRunning(AppPath()); }

  // Copies the program to its X_ name and starts it there, as the plain program does.
  bool StartAgent(const std::string& arguments, const e2e::Environment& environment = {});
  // Runs the plain program with arguments and waits for its end.
  bool RunProgram(const std::string& arguments, DWORD timeoutMs = 30000);
  // The agent's main window (hidden), by its class, in a process of this folder other than
  // notProcess; null on timeout.
  HWND WaitForAgent(DWORD timeoutMs, DWORD notProcess = 0) const;
  // wm_AgentMsg, answered synchronously; -999 when the agent does not answer.
  std::intptr_t Command(HWND agent, WPARAM command, LPARAM value) const;

  std::string TraceLog() const;
  // For failure messages: the visible windows and the running processes at this moment.
  std::string Diagnosis() const;
  int CountInTrace(const std::string& text) const;
  bool WaitForTrace(const std::string& text, int count, DWORD timeoutMs) const;

  // A box of the agent (class "KMsgBox"); null on timeout.
  HWND WaitForBox(DWORD timeoutMs) const;
  HWND WaitForWindow(const std::string& className, DWORD timeoutMs) const;
  // Answers a box by a key, as the user would type its access letter.
  static void Press(HWND box, char key);
  // Waits for a box, checks it shows text (a part of it), takes a screenshot when a name is
  // given, answers with key; false when no such box came.
  bool AnswerBox(const std::string& text, char key, const std::string& screenshot = std::string(),
                 DWORD timeoutMs = 60000) const;

  e2e::EngineReport Report() const { return e2e::ReadEngineReport(Path("EngineReport.txt")); }

 private:
  std::string name_;
  int slot_;
  std::string folder_;
  DWORD appId_ = 0;
  HWND appWindow_ = nullptr;
  win::KernelHandle app_;
  win::KernelHandle agent_;
};

}  // namespace agenttest
