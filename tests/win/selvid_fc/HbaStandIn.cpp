#include "tests/win/selvid_fc/HbaStandIn.h"

#include <fstream>
#include <sstream>

#include "tests/support/WinTestSupport.h"

namespace fctest {

std::string StandInPath(const char* build) {
  return testsupport::ThisProgramFolder() + build + "\\HbaApi.dll";
}

std::string SystemLibraryPath() {
  char folder[MAX_PATH] = {};
  ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\HbaApi.dll";
}

std::string TempPath(const std::string& name) {
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  // The process id keeps the files of test programs running side by side apart.
  return std::string(folder) + "selvid_fc_" + std::to_string(::GetCurrentProcessId()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool SystemFolderFreeOfLibrary() {
  const std::string system = SystemLibraryPath();
  if (::GetFileAttributesA(system.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const std::string present = ReadFile(system);
  for (const char* build : {kFullLibrary, kOldLibrary}) {
    if (present == ReadFile(StandInPath(build))) return ::DeleteFileA(system.c_str()) != FALSE;
  }
  return false;
}

SystemHbaLibrary::SystemHbaLibrary(const char* build)
    : scriptPath_(TempPath("script.txt")), logPath_(TempPath("calls.txt")) {
  if (!SystemFolderFreeOfLibrary()) return;
  // TRUE makes the copy fail if a file has appeared meanwhile. installed_ then stays false, and
  // the destructor leaves that file alone.
  installed_ = ::CopyFileA(StandInPath(build).c_str(), SystemLibraryPath().c_str(), TRUE) != FALSE;
  ::SetEnvironmentVariableA("HBAAPI_SCRIPT", scriptPath_.c_str());
  Script("");
}

SystemHbaLibrary::~SystemHbaLibrary() {
  if (installed_) ::DeleteFileA(SystemLibraryPath().c_str());
  ::SetEnvironmentVariableA("HBAAPI_SCRIPT", nullptr);
  ::DeleteFileA(scriptPath_.c_str());
  ::DeleteFileA(logPath_.c_str());
}

void SystemHbaLibrary::Script(const std::string& text) const {
  WriteFile(scriptPath_, "log=" + logPath_ + "\n" + text);
  ::DeleteFileA(logPath_.c_str());
}

std::vector<std::string> SystemHbaLibrary::LoggedCalls() const {
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(logPath_));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

}  // namespace fctest
