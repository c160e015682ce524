/*
 * Acts as a setup engine that records what it was given instead of really setting anything up.
 * RunDemoEngine gathers its command line, folder, files and environment as "name=value" lines,
 * lets SelvidScript call the plug-in, optionally copies its files to a target, and writes the
 * report last. When a dialog is asked for, it starts its own executable again with /DialogClass=,
 * and that second process shows the window through RunDemoDialog. Both processes read the dialog
 * settings with DemoDialogOf, so the switches StartDialog writes must stay the ones that function
 * reads.
 */
#include "tools/engine/EngineRun.h"

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "stub/package/LaunchRules.h"
#include "stub/util/Switches.h"
#include "stub/util/TextBits.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr const char* kScriptDefault = "engine.script";
constexpr const char* kReportDefault = "EngineReport.txt";
constexpr DWORD kDialogAppearMs = 5000;
// What Selvid publishes into the engine's environment.
constexpr const char* kPublishedVariables[] = {"CHASSISID", "CHASSISMODEL", "SACHNUMMER",
                                               "SYSTEMMODEL", "Zarn_VERSION", "Orbin_VERSION"};

std::string ModulePath() {
  char buffer[2048] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  return std::string(buffer, length);
}

// When the buffer is too small the call returns the size it needs, not a length; that case and a
// failure (0) both give an empty string.
std::string CurrentFolder() {
  char buffer[2048] = {};
  const DWORD length = ::GetCurrentDirectoryA(sizeof(buffer), buffer);
  return std::string(buffer, length < sizeof(buffer) ? length : 0);
}

// An unset variable, an empty one and a value that does not fit in 4096 bytes all come back empty,
// so the report cannot tell them apart.
std::string Variable(const char* name) {
  char buffer[4096] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

struct FileEntry {
  std::string name;
  std::uint64_t size;
  std::uint32_t dosStamp;
};

// Lists the files directly in the folder, without subfolders. A folder that cannot be searched
// gives an empty list.
std::vector<FileEntry> FilesIn(const std::string& folder) {
  std::vector<FileEntry> files;
  WIN32_FIND_DATAA found;
  win::FindHandle find(::FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!find) return files;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNextFileA still moves on past
    // the folder.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    FILETIME local;
    WORD date = 0, time = 0;
    ::FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    ::FileTimeToDosDateTime(&local, &date, &time);
    // The size joins two 32-bit halves: high 1 and low 0 make 4294967296. The stamp holds the DOS
    // date above the DOS time, in local time and steps of two seconds: midnight on 1 January 2020
    // is date 0x5021, time 0, so 0x50210000.
    files.push_back({found.cFileName, static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow,
                     static_cast<std::uint32_t>(date) << 16 | time});
  } while (::FindNextFileA(find.get(), &found));
  return files;
}

// Plug-in calls named by the script: "condition <n> <text>" and "execution <n> <first>|<second>".
class SelvidScript {
 public:
  explicit SelvidScript(const std::string& folder) : folder_(folder) {}

  // Without a script file nothing is reported, not even the Selvid line. Without the DLL the
  // script is still read, and its calls are reported as unavailable.
  void Run(const std::string& scriptPath, std::ostringstream& report) {
    std::ifstream script(scriptPath);
    if (!script) return;
    win::Module selvid(::LoadLibraryA((folder_ + "\\Selvid.dll").c_str()));
    report << "Selvid=" << (selvid ? "loaded" : "missing") << "\r\n";
    if (selvid) report << Aliases(selvid.get());
    std::string line;
    while (std::getline(script, line)) {
      line = textbits::Trim(line);
      std::istringstream words(line);
      std::string kind;
      // Stays -1 when the line has no second word, and the checks below then skip the line.
      int index = -1;
      words >> kind >> index;
      std::string rest;
      // Takes what follows the number: "condition 3 some text" leaves "some text" here, inner
      // blanks included.
      std::getline(words, rest);
      rest = textbits::Trim(rest);
      if (kind == "condition" && index >= 0) report << Condition(selvid.get(), index, rest);
      if (kind == "execution" && index >= 0) report << Execution(selvid.get(), index, rest);
    }
  }

 private:
  using AliasProc = char*(__cdecl*)(unsigned, char*);
  using ConditionProc = int(__cdecl*)(std::int32_t, std::int32_t, const char*);

  // The host enumerates both alias lists from index 0 until the plug-in answers null.
  static std::string Aliases(HMODULE selvid) {
    std::string lines;
    for (const char* kind : {"GetConditionAlias", "GetExecutionAlias"}) {
      const auto alias = reinterpret_cast<AliasProc>(reinterpret_cast<void*>(::GetProcAddress(selvid, kind)));
      char buffer[256];
      // A missing export ends the loop before the call, and the limit of 64 ends it for a plug-in
      // that never answers null.
      for (unsigned index = 0; alias && index < 64 && alias(index, buffer); ++index)
        lines += std::string(kind) + "=" + std::to_string(index) + "|" + std::string(buffer) + "\r\n";
    }
    return lines;
  }
  using ExecutionProc = int(__cdecl*)(std::int32_t, std::int32_t, const char*, const char*);

  // Reports the plug-in's answer as, say, "GetCondition_3=1", or "unavailable" when the DLL or the
  // export is missing. Both number arguments are passed as 0.
  static std::string Condition(HMODULE selvid, int index, const std::string& text) {
    const std::string name = "GetCondition_" + std::to_string(index);
    const auto proc = selvid ? reinterpret_cast<ConditionProc>(reinterpret_cast<void*>(::GetProcAddress(selvid, name.c_str())))
                             : nullptr;
    return name + "=" + (proc ? std::to_string(proc(0, 0, text.c_str())) : std::string("unavailable")) + "\r\n";
  }

  static std::string Execution(HMODULE selvid, int index, const std::string& texts) {
    const std::string name = "SetExecution_" + std::to_string(index);
    // Only the first bar separates: "a|b|c" gives "a" and "b|c". Without a bar the whole text is
    // the first argument and the second is empty.
    const std::size_t bar = texts.find('|');
    const std::string first = texts.substr(0, bar);
    const std::string second = bar == std::string::npos ? std::string() : texts.substr(bar + 1);
    const auto proc = selvid ? reinterpret_cast<ExecutionProc>(reinterpret_cast<void*>(::GetProcAddress(selvid, name.c_str())))
                             : nullptr;
    return name + "=" + (proc ? std::to_string(proc(0, 0, first.c_str(), second.c_str())) : std::string("unavailable")) +
           "\r\n";
  }

  std::string folder_;
};

// Copies the engine's files except the engine itself and its script, replacing files already in
// the target. CreateDirectoryA makes only the last folder of the path, and its failure on an
// existing folder does no harm. A failed copy is marked in its line and the loop goes on.
std::string Install(const std::string& engineFolder, const std::string& engineName, const std::string& scriptName,
                    const std::string& target) {
  std::string lines;
  ::CreateDirectoryA(target.c_str(), nullptr);
  for (const FileEntry& file : FilesIn(engineFolder)) {
    if (textbits::SameTextTrim(file.name, engineName) || textbits::SameTextTrim(file.name, scriptName)) continue;
    const std::string to = target + "\\" + file.name;
    const bool copied = ::CopyFileA((engineFolder + "\\" + file.name).c_str(), to.c_str(), FALSE) != FALSE;
    lines += "Installed=" + to + (copied ? "" : " (failed)") + "\r\n";
  }
  return lines;
}

// Starts a copy of the engine that holds the dialog window, and waits until the window is there.
void StartDialog(const std::string& enginePath, const DemoDialog& dialog) {
  const std::string& className = dialog.className;
  std::string commandLine = "\"" + enginePath + "\" /DialogClass=" + className + " /DialogMs=" + std::to_string(dialog.milliseconds);
  if (!dialog.closedFile.empty()) commandLine += " /DialogClosedFile=" + dialog.closedFile;
  if (!dialog.releaseFile.empty()) commandLine += " /DialogUntil=" + dialog.releaseFile;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return;
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  // Looks for the window by its class name at 50 ms steps, at most 100 of them, and gives up early
  // when the new process has ended. The wait covers only the window's appearance; the dialog
  // process may outlive this one.
  for (DWORD waited = 0; waited < kDialogAppearMs && !::FindWindowA(className.c_str(), nullptr); waited += 50) {
    if (::WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) break;
  }
}

}  // namespace

int RunDemoEngine(const std::string& commandLine) {
  const std::string enginePath = ModulePath();
  const std::string engineFolder = textbits::FolderPart(enginePath);
  const std::string engineName = textbits::FileNamePart(enginePath);
  const std::string token = switches::SwitchValueIn(commandLine, "/TH_ID=", std::string());
  const std::string origin = switches::SwitchValueIn(commandLine, "/OriginExe=", std::string());
  // The caller's token names two things: this atom and, further down, the dialog's window class,
  // each with its own prefix.
  const std::string atomName = launch::kAtomPrefix + token;
  const std::string scriptName = switches::SwitchValueIn(commandLine, "/Script=", kScriptDefault);
  std::string reportPath = switches::SwitchValueIn(commandLine, "/EngineReport=", std::string());
  // An explicit path wins, then the folder of the originating executable. With neither, the path
  // stays empty and no report is written.
  if (reportPath.empty() && !origin.empty()) reportPath = textbits::FolderPart(origin) + "\\" + kReportDefault;

  std::ostringstream report;
  report << "CommandLine=" << commandLine << "\r\n";
  report << "CurrentFolder=" << CurrentFolder() << "\r\n";
  report << "EngineFolder=" << engineFolder << "\r\n";
  report << "ThreadToken=" << token << "\r\n";
  report << "OriginExe=" << origin << "\r\n";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  ::GetStartupInfoA(&startup);
  // wShowWindow has a meaning only when the flag is set; -1 reports that the starter gave no show
  // state.
  report << "ShowWindow=" << ((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) << "\r\n";
  report << "AutoUpdateProg=" << (switches::HasSwitchIn(commandLine, "/AutoUpdateProg") ? 1 : 0) << "\r\n";
  const ATOM atom = ::GlobalFindAtomA(atomName.c_str());
  report << "AtomFound=" << (atom ? 1 : 0) << "\r\n";
  for (const FileEntry& file : FilesIn(engineFolder))
    report << "File=" << file.name << "|" << file.size << "|" << file.dosStamp << "\r\n";

  SelvidScript(engineFolder).Run(engineFolder + "\\" + scriptName, report);
  // Read after the script has run, because the plug-in calls may have changed these variables in
  // this process.
  for (const char* name : kPublishedVariables) report << "Env." << name << "=" << Variable(name) << "\r\n";

  std::string target = switches::SwitchValueIn(commandLine, "/Target=", std::string());
  const std::string infoFile = switches::SwitchValueIn(commandLine, "/OriginalInfoFile=", std::string());
  // /Target= wins; the info file's folder serves only when /InstallBesideInfoFile asks for it. If
  // the target is still empty, nothing is copied.
  if (target.empty() && !infoFile.empty() && switches::HasSwitchIn(commandLine, "/InstallBesideInfoFile"))
    target = textbits::FolderPart(infoFile);
  if (!target.empty()) report << Install(engineFolder, engineName, scriptName, target);

  const DemoDialog dialog = DemoDialogOf(commandLine, launch::kDialogClassPrefix + token);
  // StartDialog returns only after the window is found or its wait is over, so the atom below is
  // not deleted while the dialog is still starting. Keep this order.
  if (dialog.milliseconds > 0) StartDialog(enginePath, dialog);

  const bool keepAtom = switches::HasSwitchIn(commandLine, "/KeepAtom");
  // Gives up one reference to the global atom; /KeepAtom leaves the count as it was found.
  if (atom && !keepAtom) ::GlobalDeleteAtom(atom);
  const int exitCode = static_cast<int>(switches::SwitchIntIn(commandLine, "/ExitCode=", 0));
  report << "ExitCode=" << exitCode << "\r\n";
  // The file is written in one go after the other work, so a reader waiting for it does not meet a
  // report from a half-finished run.
  if (!reportPath.empty()) {
    std::ofstream out(reportPath, std::ios::binary | std::ios::trunc);
    out << report.str();
  }
  return exitCode;
}

DemoDialog DemoDialogOf(const std::string& commandLine, const std::string& className) {
  DemoDialog dialog;
  dialog.className = className;
  const long long milliseconds = switches::SwitchIntIn(commandLine, "/DialogMs=", 0);
  // A missing, zero or negative time becomes 0, which for RunDemoEngine means no dialog.
  dialog.milliseconds = milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 0;
  dialog.closedFile = switches::SwitchValueIn(commandLine, "/DialogClosedFile=", std::string());
  dialog.releaseFile = switches::SwitchValueIn(commandLine, "/DialogUntil=", std::string());
  return dialog;
}

int RunDemoDialog(const DemoDialog& settings) {
  const std::string& className = settings.className;
  const unsigned milliseconds = settings.milliseconds;
  const std::string& closedFile = settings.closedFile;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  // A system colour used as a class brush must be passed as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className.c_str();
  // Without the class no window can be made, so the process ends with 1; otherwise it ends with 0
  // after the loop.
  if (!::RegisterClassA(&windowClass)) return 1;
  win::Window dialog(::CreateWindowExA(0, className.c_str(), "Demo engine", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                       CW_USEDEFAULT, CW_USEDEFAULT, 320, 120, nullptr, nullptr,
                                       windowClass.hInstance, nullptr));
  // The tick count wraps at 32 bits, so the loop tests the signed difference instead of comparing
  // the two values. From 0xFFFFFF00, 1000 ms later is 0x2E8, and the difference is still 1000.
  const DWORD end = ::GetTickCount() + milliseconds;
  // The release file's mere existence ends the dialog early; its content is not read. The time
  // limit still applies when the file never appears.
  const auto released = [&settings] {
    return !settings.releaseFile.empty() &&
           ::GetFileAttributesA(settings.releaseFile.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  // Messages are handled between short sleeps, so the window keeps painting while the time and the
  // release file are checked about every 20 ms.
  while (static_cast<LONG>(end - ::GetTickCount()) > 0 && !released()) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    ::Sleep(20);
  }
  if (!closedFile.empty()) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // Joins the two halves into one count of 100 ns steps in UTC, written as a decimal number, so
    // it can be compared directly with other file times.
    const unsigned long long stamp = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    std::ofstream(closedFile, std::ios::binary | std::ios::trunc) << stamp;
  }
  return 0;
}
