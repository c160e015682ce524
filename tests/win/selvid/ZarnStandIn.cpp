/*
 * Gives each test process its own folder under the temp directory, named by process id, and ties
 * the server copy in it to the Zarn class. The folder is the only channel between test and server:
 * Script replaces Zarn.txt, and the log methods read ZarnServer.log afresh on each call. Running
 * copies are recognised by their full image path, which is how StopServers finds what to wait for
 * before the destructor clears up.
 */
#include "tests/win/selvid/ZarnStandIn.h"

#include <tlhelp32.h>

#include <fstream>
#include <sstream>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"

namespace selviddtest {

const char* const kZarnClassKey = "SOFTWARE\\Classes\\CLSID\\{AD289653-B5C5-11D2-88BB-00C095ECACC1}";

namespace {

// The server is registered where an installer of the test's own width would write it: COM in a
// 32-bit process looks up classes in the 32-bit registry view.
#ifdef _WIN64
constexpr REGSAM kClassView = KEY_WOW64_64KEY;
#else
constexpr REGSAM kClassView = KEY_WOW64_32KEY;
#endif

// Answers an empty string on failure, which equals no program path, so a process that cannot be
// queried is not taken for a copy.
std::string ProcessImage(DWORD processId) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::string();
  char path[MAX_PATH + 1] = {};
  DWORD length = MAX_PATH;
  if (!::QueryFullProcessImageNameA(process.get(), 0, path, &length)) return std::string();
  return std::string(path, length);
}

}  // namespace

// Each early return before the end leaves ready_ false, so callers must check Ready() first.
ZarnStandIn::ZarnStandIn(bool registered) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  folder_ = std::string(temp) + "zarn_standin_" + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(folder_.c_str(), nullptr);
  program_ = folder_ + "\\zarn_server.exe";
  if (!::CopyFileA((testsupport::ThisProgramFolder() + "zarn_server.exe").c_str(), program_.c_str(), FALSE)) return;
  Script("");
  // Checked even when no registration is wanted, because a class registered elsewhere would still
  // let COM reach a server.
  if (MachineKeyExists(kZarnClassKey, kClassView)) return;  // someone else's registration: leave it alone
  if (!registered) {
    ready_ = true;
    return;
  }
  registration_.reset(new TemporaryMachineKey(std::string(kZarnClassKey) + "\\LocalServer32", kClassView));
  if (!registration_->Created()) return;
  win::RegKey key;
  // The quotes keep a folder path with spaces in one piece as the program name.
  const std::string command = "\"" + program_ + "\"";
  ready_ = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kZarnClassKey) + "\\LocalServer32").c_str(), 0,
                           KEY_SET_VALUE | kClassView, key.receive()) == ERROR_SUCCESS &&
           ::RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
}

ZarnStandIn::~ZarnStandIn() {
  // Servers must end before the files go: Windows does not delete the image of a running program,
  // and RemoveDirectory needs an empty folder.
  StopServers();
  registration_.reset();
  for (const char* name : {"zarn_server.exe", "Zarn.txt", "ZarnServer.log"}) ::DeleteFileA((folder_ + "\\" + name).c_str());
  ::RemoveDirectoryA(folder_.c_str());
}

void ZarnStandIn::Script(const std::string& text) const {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the caller's next query.
  std::ofstream(folder_ + "\\Zarn.txt", std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> ZarnStandIn::Log() const {
  std::ifstream file(folder_ + "\\ZarnServer.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ZarnStandIn::LogLinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : Log())
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

void ZarnStandIn::ForgetLog() const { ::DeleteFileA((folder_ + "\\ZarnServer.log").c_str()); }

std::vector<DWORD> ZarnStandIn::ServerProcesses() const {
  std::vector<DWORD> found;
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    if (::lstrcmpiA(entry.szExeFile, "zarn_server.exe") != 0) continue;
    if (::lstrcmpiA(ProcessImage(entry.th32ProcessID).c_str(), program_.c_str()) == 0) found.push_back(entry.th32ProcessID);
  }
  return found;
}

bool ZarnStandIn::StopServers(DWORD timeoutMs) const {
  // This overwrites the test's script, so write a new one before querying again.
  Script("quit\n");
  // One deadline serves all copies: with 20000 ms, a first copy taking 15000 leaves 5000 for the
  // second.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  bool endedByThemselves = true;
  for (DWORD id : ServerProcesses()) {
    win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    const ULONGLONG now = ::GetTickCount64();
    if (::WaitForSingleObject(process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) == WAIT_OBJECT_0)
      continue;
    endedByThemselves = false;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 10000);
  }
  return endedByThemselves;
}

}  // namespace selviddtest
