/*
 * Builds temporary installations, drives a real agent in them and reads back what it did. An
 * Installation sets up a folder with the program, the application and the ORIGINAL file, and
 * publishes its offers in a folder of the local web server; the ORIGINAL file and the offer are
 * normally written before StartAgent. The agent is then steered with window messages and key
 * presses and watched through its trace log, its files and its windows. Windows are matched by the
 * folder of their process's image, which keeps installations that run at the same time apart.
 * Waiting goes through Poll, which dispatches the calling thread's messages between two tests of a
 * condition.
 */
#include "tests/win/autoupdate/AgentScenario.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "stub/util/Files.h"
#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/net/NetTestSupport.h"

namespace agenttest {

namespace {

constexpr UINT kAgentMessage = 1125;
constexpr DWORD kPollMs = 50;
constexpr std::uint8_t kTraceLogWanted = 16;

// The limited query right is enough for the path and is granted for more processes than full
// access. size goes in as the capacity and comes back as the length. A process that has ended or
// cannot be opened gives an empty string, which matches no folder or path.
std::string ImagePathOf(DWORD processId) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  char path[2048] = {};
  DWORD size = sizeof(path);
  return process && ::QueryFullProcessImageNameA(process.get(), 0, path, &size) ? std::string(path, size)
                                                                                : std::string();
}

// A prefix comparison that ignores ASCII case, so folder must end in a backslash: without it
// C:\t\au_A would also match C:\t\au_AB\x.exe.
bool InFolder(const std::string& image, const std::string& folder) {
  return image.size() > folder.size() && SameTextAscii(image.substr(0, folder.size()), folder);
}

// Input and result of one enumeration. It can live on the caller's stack because EnumWindows
// returns only after its last callback.
struct WindowSearch {
  std::string folder;
  std::string className;
  bool visibleOnly;
  std::vector<HWND> found;
};

// TRUE continues the enumeration, also after a match, so that all matching windows are collected.
// The process is opened last, only for windows that passed the cheaper tests.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<WindowSearch*>(param);
  if (search.visibleOnly && !::IsWindowVisible(window)) return TRUE;
  char name[256] = {};
  ::GetClassNameA(window, name, sizeof(name));
  if (search.className != name) return TRUE;
  if (InFolder(ImagePathOf(ProcessOfWindow(window)), search.folder)) search.found.push_back(window);
  return TRUE;
}

// The condition is tested before the deadline, so it runs at least once even with timeout 0, and
// once more after the last pause. The pause dispatches messages, without which windows owned by
// this thread would receive nothing posted to them during a wait.
template <typename Condition>
bool Poll(Condition condition, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= deadline) return false;
    testsupport::PumpMessagesFor(kPollMs);
  }
}

// A time of day of its own for each slot (the DOS time keeps even seconds).
void SetTimeOfDay(const std::string& path, int slot) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  local.wHour = 9;
  // Fifteen slots fill a minute in steps of four seconds: slot 14 is 9:00:56, slot 15 is 9:01:00
  // and slot 16 is 9:01:04.
  local.wMinute = static_cast<WORD>(slot / 15);
  local.wSecond = static_cast<WORD>(slot % 15 * 4);
  local.wMilliseconds = 0;
  // SetFileTime expects UTC, so the local time is converted first.
  FILETIME localTime, utc;
  ::SystemTimeToFileTime(&local, &localTime);
  ::LocalFileTimeToFileTime(&localTime, &utc);
  win::FileHandle file(::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only the last-write time is changed; the null arguments leave the creation and access times as
  // they are.
  if (file) ::SetFileTime(file.get(), nullptr, nullptr, &utc);
}

// An empty environment lets the child inherit the caller's; otherwise it gets the caller's
// variables followed by the given ones. process and processId are set only on success.
bool StartProcess(const std::string& commandLine, const std::string& folder, const e2e::Environment& environment,
                  win::KernelHandle& process, DWORD& processId) {
  std::string block;
  if (!environment.empty()) {
    char* strings = ::GetEnvironmentStringsA();
    // The strings lie one after another, each ended by a null, and an empty string ends the list.
    for (const char* entry = strings; entry && *entry; entry += std::strlen(entry) + 1) block += std::string(entry) + '\0';
    if (strings) ::FreeEnvironmentStringsA(strings);
    // The '\0' must be a character: the literal "\0" would append nothing. One more null closes
    // the block, as in A=1, null, B=2, null, null.
    for (const auto& [name, value] : environment) block += name + "=" + value + '\0';
    block += '\0';
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  // CreateProcessA takes a writable buffer, hence the copy of the const text.
  std::string line = commandLine;
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, block.empty() ? nullptr : &block[0],
                        folder.c_str(), &startup, &started))
    return false;
  process.reset(started.hProcess);
  win::KernelHandle thread(started.hThread);
  processId = started.dwProcessId;
  return true;
}

// Names other than http and https give the fault server's port. The ports are read again on each
// call, not remembered.
std::string ReadPorts(const char* which) {
  const nettest::ServerPorts ports = nettest::ReadServerPorts();
  const std::string name = which;
  return std::to_string(name == "http" ? ports.http : name == "https" ? ports.https : ports.fault);
}

}  // namespace

// Gives other files access to Poll, whose template is visible only here.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) { return Poll(condition, timeoutMs); }

// Sections and keys keep the given order and nothing is escaped, so a line break inside a value
// would begin a new INI line.
std::string IniText(const Sections& sections) {
  std::string text;
  for (const auto& [section, keys] : sections) {
    text += "[" + section + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  }
  return text;
}

// This folder and the next end in a backslash, so file names are appended directly; strip it
// before the path goes in quotes on a command line.
std::string PackageFolder() { return nettest::ServerStateFolder() + "agent\\"; }
// The web server shows this folder as /au/NAME, the path that HttpBase and HttpsBase build.
std::string ServedFolder(const std::string& name) { return nettest::ServerStateFolder() + "www\\au\\" + name + "\\"; }
std::string HttpBase(const std::string& name) { return "http://127.0.0.1:" + ReadPorts("http") + "/au/" + name; }
std::string HttpsBase(const std::string& name) { return "https://localhost:" + ReadPorts("https") + "/au/" + name; }
std::string FaultBase() { return "http://127.0.0.1:" + ReadPorts("fault"); }
// Trimmed because the token is placed between separators in the package information and after
// "ProductToken=" in comparisons, where a line end from the file would not match.
std::string ProductToken() { return textbits::Trim(handpack::ReadFile(PackageFolder() + "token.txt")); }
std::string OtherProductToken() {
  return textbits::Trim(handpack::ReadFile(PackageFolder() + "other_token.txt"));
}
// A missing file gives -1, which differs from the 0 of an empty one. UpdateOffer writes the number
// into the offer as it is.
std::int64_t SizeOfFile(const std::string& path) { return FileExists(path) ? FileSizeByName(path) : -1; }
// Both are needed: a port for the web server and the token file that the agent fixture leaves
// behind.
bool ServersRunning() { return nettest::ReadServerPorts().http != 0 && FileExists(PackageFolder() + "token.txt"); }

// For a window that is already gone the id stays 0, and ImagePathOf(0) is empty.
DWORD ProcessOfWindow(HWND window) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  return processId;
}

// folder must end in a backslash, see InFolder. Pass visibleOnly as false to find windows that are
// never shown, as WaitForAgent does.
std::vector<HWND> WindowsInFolder(const std::string& folder, const std::string& className, bool visibleOnly) {
  WindowSearch search{folder, className, visibleOnly, {}};
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The snapshot holds bare file names, so the full path is asked for each process. One that ended
// after the snapshot gives an empty path and is skipped.
std::vector<DWORD> ProcessesRunning(const std::string& path) {
  std::vector<DWORD> ids;
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry))
    if (SameTextAscii(ImagePathOf(entry.th32ProcessID), path)) ids.push_back(entry.th32ProcessID);
  return ids;
}

namespace {
// Every visible top-level window (a box nobody answered holds an agent) and its program.
BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
  if (!::IsWindowVisible(window)) return TRUE;
  auto& text = *reinterpret_cast<std::string*>(param);
  char className[256] = {};
  char title[256] = {};
  ::GetClassNameA(window, className, sizeof(className));
  ::GetWindowTextA(window, title, sizeof(title));
  text += std::string("  window ") + className + " \"" + title + "\" of " + ImagePathOf(ProcessOfWindow(window));
  if (std::string(className) == "KMsgBox") text += ": " + e2e::MessageBoxText(window);
  text += "\n";
  return TRUE;
}
}  // namespace

// Lists the visible windows and the processes of the whole session, not just this installation's,
// since a foreign box or a leftover process may be the cause of a failed wait.
std::string Installation::Diagnosis() const {
  std::string text = "\n--- at the time of the failure:\n";
  ::EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&text));
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  // Without a snapshot the loop is skipped and the text holds the windows alone.
  for (BOOL more = snapshot && ::Process32First(snapshot.get(), &entry); more;
       more = ::Process32Next(snapshot.get(), &entry))
    text += "  process " + std::to_string(entry.th32ProcessID) + " " + ImagePathOf(entry.th32ProcessID) + "\n";
  return text;
}

namespace {
struct ChildSearch {
  std::string className;
  HWND found;
};
// FALSE ends the enumeration, so the first match wins.
BOOL CALLBACK FindChild(HWND child, LPARAM param) {
  auto& search = *reinterpret_cast<ChildSearch*>(param);
  // GetClassNameA cuts longer names to this buffer, so a class searched for here must have fewer
  // than 64 characters.
  char name[64] = {};
  ::GetClassNameA(child, name, sizeof(name));
  if (search.className != name) return TRUE;
  search.found = child;
  return FALSE;
}
}  // namespace

// Searches children of children too, as EnumChildWindows does. A window without such a child gives
// the same empty string as a child without text.
std::string ChildText(HWND window, const std::string& className) {
  ChildSearch search{className, nullptr};
  ::EnumChildWindows(window, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.found ? e2e::WindowTextOf(search.found) : std::string();
}

namespace {
constexpr const char* kClientClass = "AuNotificationClient";
// Lies in the range that Windows leaves to applications: 32768 + 77 = 32845.
constexpr UINT kClientMessage = WM_APP + 77;
}  // namespace

// The window is never shown and belongs to the thread that constructs the client. Messages posted
// to it arrive only while that thread dispatches messages, for example inside Poll.
NotificationClient::NotificationClient() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClientClass;
  ::RegisterClassA(&windowClass);  // fails harmlessly when another client registered it
  window_ = ::CreateWindowExA(0, kClientClass, "client", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// DestroyWindow works only on the thread that created the window, so the client must be destroyed
// where it was constructed.
NotificationClient::~NotificationClient() {
  if (window_) ::DestroyWindow(window_);
}

// Handle and message number in decimal, for instance /WM_MSG=198022:32845.
std::string NotificationClient::Switch() const {
  return "/WM_MSG=" + std::to_string(reinterpret_cast<std::uintptr_t>(window_)) + ":" + std::to_string(kClientMessage);
}

LRESULT CALLBACK NotificationClient::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages sent while the window is being created arrive before the constructor has stored its
  // pointer; client is null then and they get only the default handling.
  auto* client = reinterpret_cast<NotificationClient*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // Kept in order of arrival as "wParam lParam", the second one signed: 3 and -1 are recorded as
  // "3 -1".
  if (client && message == kClientMessage)
    client->received_.push_back(std::to_string(wParam) + " " + std::to_string(static_cast<long long>(lParam)));
  return ::DefWindowProcA(window, message, wParam, lParam);
}

namespace {
constexpr const char* kTestModeKey = "Software\\Halvec\\Kavro\\AutoUpdate";
constexpr const char* kTestModeNames[] = {"TestMode", "TestModeDate", "TestModeURL"};
const HKEY kTestModeHives[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// The flag tells a missing value from an empty one, so that the destructor of TestModeSwitch can
// delete the first and write back the second.
std::pair<std::string, bool> ReadTestModeValue(HKEY hive, const char* name) {
  char value[1024] = {};
  DWORD size = sizeof(value);
  const bool found = ::RegGetValueA(hive, kTestModeKey, name, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS;
  return {found ? std::string(value) : std::string(), found};
}

// The size includes the terminating null, as REG_SZ requires. RegSetKeyValueA creates the key if
// it does not exist.
void WriteTestModeValue(HKEY hive, const char* name, const std::string& value) {
  ::RegSetKeyValueA(hive, kTestModeKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}
}  // namespace

// saved_ holds no names, only positions: 0 to 2 are the user's values and 3 to 5 the machine's.
// The destructor must walk hives and names in the same order.
TestModeSwitch::TestModeSwitch() {
  for (HKEY hive : kTestModeHives)
    for (const char* name : kTestModeNames) saved_.push_back(ReadTestModeValue(hive, name));
}

TestModeSwitch::~TestModeSwitch() {
  std::size_t i = 0;
  for (HKEY hive : kTestModeHives) {
    for (const char* name : kTestModeNames) {
      // A value that did not exist before is deleted, not written back as an empty text.
      if (saved_[i].second)
        WriteTestModeValue(hive, name, saved_[i].first);
      else
        ::RegDeleteKeyValueA(hive, kTestModeKey, name);
      ++i;
    }
  }
}

void TestModeSwitch::Set(const std::string& date, const std::string& folder, HKEY hive) {
  WriteTestModeValue(hive, "TestMode", "1");
  WriteTestModeValue(hive, "TestModeDate", date);
  WriteTestModeValue(hive, "TestModeURL", folder);
}

// Deletes the three values but keeps the key. The destructor still brings back what the
// constructor saved.
void TestModeSwitch::Clear(HKEY hive) {
  for (const char* name : kTestModeNames) ::RegDeleteKeyValueA(hive, kTestModeKey, name);
}

// The process id in the folder name keeps test programs that run in parallel apart. Within one
// program two living installations must not share a name, or the second would clear the folder of
// the first. Leftover processes are ended before the deletion, because Windows does not delete the
// file of a running program.
Installation::Installation(const std::string& name, int slot) : name_(name), slot_(slot) {
  folder_ = TempDir(true) + "au_" + name + "_" + std::to_string(::GetCurrentProcessId()) + "\\";
  e2e::EndProcessesIn(RemoveTrailingBackslash(folder_));
  DeleteTree(RemoveTrailingBackslash(folder_), true);
  ForceFolders(folder_);
  ::CopyFileA((PackageFolder() + name + ".exe").c_str(), ProgramPath().c_str(), FALSE);
  // Must follow the copy, which carries over the source file's last-write time.
  SetTimeOfDay(ProgramPath(), slot);
  ::CopyFileA((testsupport::ThisProgramFolder() + "au_windowchild.exe").c_str(), AppPath().c_str(), FALSE);
  // Plain files suffice for the two links, since the tests look only at whether they still exist.
  handpack::WriteFile(StartUpLink(), "shortcut");
  handpack::WriteFile(CheckLink(), "shortcut");
}

Installation::~Installation() {
  // The agent first: it would restart what else is ended.
  if (agent_) ::TerminateProcess(agent_.get(), 255);
  e2e::EndProcessesIn(RemoveTrailingBackslash(folder_));
  if (app_) ::TerminateProcess(app_.get(), 255);
  // A process that was starting while the folder was searched is found the second time.
  e2e::EndProcessesIn(RemoveTrailingBackslash(folder_));
  // Comes after the processes have been ended, as their program files lie in this folder.
  DeleteTree(RemoveTrailingBackslash(folder_), true);
  Unserve();
}

// Replaces the copied program with a hand-built package that asks infoUrl for its INFO file. Call
// it before StartAgent, which copies the program as it is at that moment. The package information
// is separated by bars, for AuDown |URL|AuDown.info|AuDown.exe|TOKEN|0|, so no part may contain a
// bar.
void Installation::UseProgramWithInfoUrl(const std::string& infoUrl, bool testBuild) {
  handpack::Package package;
  package.image = testBuild ? e2e::FaultStubImage() : e2e::StubImage();
  package.autoUpdateProgram = true;
  package.flags = kTraceLogWanted;
  package.packageInfo = "|" + infoUrl + "|" + name_ + ".info|" + name_ + ".exe|" + ProductToken() + "|0|";
  package.languages = {{"English", {{"s0", name_ + " agent"}}}};
  handpack::WriteFile(ProgramPath(), handpack::Build(package));
  // Writing the file gave it the current time, so the slot's time is set again.
  SetTimeOfDay(ProgramPath(), slot_);
}

// Writes the whole file anew. Entries in more replace defaults of the same key:
// {"VersionOriginal", "10"} takes the place of version 1. That default lies below the 2 which
// UpdateOffer offers.
void Installation::WriteOriginal(std::int64_t probeInterval, const Keys& more) {
  Keys original = {{"VersionOriginal", "1"},
                   {"ProbeSecondsInterval", std::to_string(probeInterval)},
                   {"ReAskSecondsInterval", "0"},
                   {"ProgramName", name_ + " Suite"}};
  for (const auto& [key, value] : more) Set(original, key, value);
  // The tests recognize the boxes by the AutoUpdate texts, with PROG_NAME replaced by the
  // program's name: s22 appears for AuNone as "Look for a new version of AuNone Suite?". Changing
  // a text here breaks the AnswerBox calls that look for it.
  const Sections sections = {
      {"OriginalSetup", original},
      {"Directories", {{"TargetDir", RemoveTrailingBackslash(folder_)}}},
      {"UnInstall", {{"StartUpLink", StartUpLink()}, {"CheckforNewUpdateLink", CheckLink()}}},
      {"MsgBox", {{"FontName", "Tahoma"}, {"FontSize", "8"}}},
      {"AutoUpdate",
       {{"s11", "<B>A new version of PROG_NAME is ready.</B><P>"},
        {"s12", "Download and install it now?"},
        {"s13", "Download it now?"},
        {"s14", "Install PROG_NAME now?"},
        {"s15", "Please close <B>PROG_NAME</B>, then press OK."},
        {"s16", "PROG_NAME has been updated."},
        {"s17", "<P>Start it again now?"},
        {"s18", "It will be downloaded now."},
        {"s19", "It will be downloaded now."},
        {"s20", "PROG_NAME will be installed now."},
        {"s21", "There is no new version."},
        {"s22", "Look for a new version of PROG_NAME?"}}},
  };
  handpack::WriteFile(OriginalPath(), IniText(sections));
}

// The default text tells a missing key from one with an empty value.
std::string Installation::Original(const std::string& section, const std::string& key) const {
  return ReadIniString(OriginalPath(), section, key, "<missing>");
}

void Installation::SetOriginal(const std::string& section, const std::string& key, const std::string& value) const {
  WriteIniString(OriginalPath(), section, key, value);
}

void Installation::Serve(const Sections& sections) const { ServeBytes(IniText(sections)); }

void Installation::ServeBytes(const std::string& bytes) const {
  // Written whole under another name and renamed: nginx never serves half a file.
  const std::string target = ServedFolder(name_) + name_ + ".info";
  // The temporary file lies in the same folder, so the move is a rename and not a copy.
  handpack::WriteFile(target + ".new", bytes);
  ::MoveFileExA((target + ".new").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Removes just the INFO file; the update packages in the served folder stay for other tests.
void Installation::Unserve() const { ::DeleteFileA((ServedFolder(name_) + name_ + ".info").c_str()); }

// Keys is a list and could hold a key twice, so an existing entry is changed in its place and only
// a new key is appended. Keys are compared with their case.
void Installation::Set(Keys& keys, const std::string& key, const std::string& value) {
  for (auto& entry : keys)
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  keys.emplace_back(key, value);
}

// The size is always taken from the file in the served folder, even if base points to another
// server. An offer whose stamp equals the one in the ORIGINAL file gets decision 2 until the
// re-ask interval has passed, so a new offer needs another stamp.
Keys Installation::UpdateOffer(int stamp, const std::string& base, const std::string& file) const {
  const std::string name = file.empty() ? name_ + "_Update.exe" : file;
  return {{"DownloadURL_UPDATE", base.empty() ? HttpBase(name_) : base},
          {"NameOfUpdateFile", name},
          {"SizeOfUpdateFile", std::to_string(SizeOfFile(ServedFolder(name_) + name))},
          {"ShutDownMethod", "Using WM_CLOSE"},
          {"RestartProcess", "1"},
          {"RunningProcess", "<Application Folder>" + name_ + "App.exe"},
          {"ProgramName", name_ + " Suite"},
          {"VersionNew", "2"},
          {"Stamp", std::to_string(stamp)},
          {"RemoveStartUpShortcut", "1"},
          {"RemoveCheckForNewUpdateShortcut", "1"}};
}

bool Installation::StartApp(const std::string& mode) {
  // An old ready file is deleted before the start, or the wait below would end at once with the
  // text of an earlier run.
  const std::string ready = Path("app.ready");
  ::DeleteFileA(ready.c_str());
  const std::string line = "\"" + AppPath() + "\" /mode=" + mode + " /ready=\"" + ready + "\" /record=\"" +
                           Path("app.record") + "\" /lifetime=600000";
  if (!StartProcess(line, RemoveTrailingBackslash(folder_), {}, app_, appId_)) return false;
  std::string text;
  if (!Poll([&] { return !(text = handpack::ReadFile(ready)).empty(); }, 20000)) return false;
  unsigned long id = 0;
  unsigned long long window = 0;
  // The application writes its process id and its window handle, both in decimal. The id must be
  // that of the process just started, otherwise the window belongs to another run.
  if (std::sscanf(text.c_str(), "%lu %llu", &id, &window) != 2 || id != appId_) return false;
  appWindow_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  return true;
}

std::string Installation::AppRecord() const { return handpack::ReadFile(Path("app.record")); }

// The agent runs from its own copy, taken anew at each start, so a program replaced earlier takes
// effect here. True means only that the process was created; WaitForAgent tells when its window
// exists.
bool Installation::StartAgent(const std::string& arguments, const e2e::Environment& environment) {
  ::CopyFileA(ProgramPath().c_str(), AgentPath().c_str(), FALSE);
  DWORD id = 0;
  return StartProcess("\"" + AgentPath() + "\" " + arguments, RemoveTrailingBackslash(folder_), environment, agent_, id);
}

// Runs the installed program itself, not the agent's copy, and waits for its end. A timeout and an
// exit code other than 0 both give false.
bool Installation::RunProgram(const std::string& arguments, DWORD timeoutMs) {
  const testsupport::ProcessOutcome outcome =
      testsupport::RunProcess("\"" + ProgramPath() + "\" " + arguments, timeoutMs, RemoveTrailingBackslash(folder_));
  return outcome.finished && outcome.exitCode == 0;
}

// notProcess leaves out an agent already known, so that a test can wait for its successor. The
// window is searched for among hidden ones too.
HWND Installation::WaitForAgent(DWORD timeoutMs, DWORD notProcess) const {
  HWND found = nullptr;
  Poll(
      [&] {
        // A window of an agent that is ending may still be listed: only a live agent counts.
        for (HWND window : WindowsInFolder(folder_, ".AutoUpdate.X_" + name_, false)) {
          const DWORD process = ProcessOfWindow(window);
          if (process != 0 && process != notProcess && SameTextAscii(ImagePathOf(process), AgentPath()))
            found = window;
        }
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

// The message is sent, not posted, so the agent has handled it when the answer returns. -999 means
// no answer: the window is gone, the agent hangs or 20 seconds have passed.
std::intptr_t Installation::Command(HWND agent, WPARAM command, LPARAM value) const {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(agent, kAgentMessage, command, value, SMTO_ABORTIFHUNG, 20000, &result)) return -999;
  return static_cast<std::intptr_t>(result);
}

std::string Installation::TraceLog() const { return handpack::ReadFile(Path("X_" + name_ + ".log")); }

// Counts over the whole log since it was begun, not since the last call.
int Installation::CountInTrace(const std::string& text) const {
  const std::string log = TraceLog();
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// To wait for a new line, take CountInTrace first and wait for that count plus one; a line from
// earlier satisfies a wait for 1 at once.
bool Installation::WaitForTrace(const std::string& text, int count, DWORD timeoutMs) const {
  return Poll([&] { return CountInTrace(text) >= count; }, timeoutMs);
}

// Returns the first visible window of the class in enumeration order, or null after the timeout.
HWND Installation::WaitForWindow(const std::string& className, DWORD timeoutMs) const {
  HWND found = nullptr;
  Poll(
      [&] {
        const std::vector<HWND> windows = WindowsInFolder(folder_, className);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

HWND Installation::WaitForBox(DWORD timeoutMs) const { return WaitForWindow("KMsgBox", timeoutMs); }

// Posted straight to the box, so it needs neither the focus nor the foreground and returns before
// the box reacts. Use capitals: the virtual key code of a letter is its capital's ASCII code, 'Y'
// being 0x59.
void Installation::Press(HWND box, char key) {
  ::PostMessageA(box, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
}

// Takes whichever box of this installation appears first and presses key even if its text is the
// wrong one; the result is false then. Beyond timeoutMs it may wait 5 seconds for the text and 10
// for the closing.
bool Installation::AnswerBox(const std::string& text, char key, const std::string& screenshot, DWORD timeoutMs) const {
  HWND box = WaitForBox(timeoutMs);
  if (!box) return false;
  // The box fills its text and takes its place right after it appears.
  std::string shown;
  // shown keeps the text read last, which the result is computed from after the box has closed.
  Poll([&] { return (shown = e2e::MessageBoxText(box)).find(text) != std::string::npos; }, 5000);
  if (!screenshot.empty()) {
    testsupport::PumpMessagesFor(300);
    // Boxes of agents that work at the same time all sit in the middle of the screen: this one
    // is photographed in a place of its own, at the screen's top or bottom edge.
    RECT frame = {};
    ::GetWindowRect(box, &frame);
    const int width = frame.right - frame.left;
    // Slots 7 and 10 aim at x = 430, slot 8 at 860 and slot 9 at 0. The limits keep the right edge
    // on the screen: a box 500 wide on a 1280 screen moves from 860 to 780.
    const int x = std::max(0, std::min(slot_ % 3 * 430, ::GetSystemMetrics(SM_CXSCREEN) - width));
    // Three slots share an edge: 7 / 3 = 2 is even and means the top, 10 / 3 = 3 is odd and means
    // the bottom. Places repeat every six slots, so scenarios that run together need slots that
    // differ in this.
    const int y = slot_ / 3 % 2 == 0 ? 0 : ::GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top);
    ::SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Gives the moved box time to paint before it is photographed.
    testsupport::PumpMessagesFor(300);
    testsupport::SaveScreenshot(box, screenshot);
  }
  // Answered in any case: a box left open would hold the agent.
  Press(box, key);
  // A box that is only hidden counts as closed too, since WaitForBox looks for visible ones.
  const bool closed = Poll([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 10000);
  return closed && shown.find(text) != std::string::npos;
}

}  // namespace agenttest
