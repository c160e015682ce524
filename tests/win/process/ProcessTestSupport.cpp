/*
 * Gives the process tests a private folder for files, polling with a time limit, and control of a
 * started child program. A test usually places a copy of a program in a Scratch folder, starts it
 * through Child, and waits for the ready file that the program writes. Child::Start must succeed
 * first, because WaitReady compares the file with the process id stored there. Both classes clean
 * up in their destructors, so a Child should be declared after the Scratch that holds its program.
 */
#include "tests/win/process/ProcessTestSupport.h"

#include <cstdio>
#include <sstream>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"

namespace proctest {

std::string BinFolder() { return testsupport::ThisProgramFolder(); }

Scratch::Scratch(const std::string& name) {
  char temp[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH, temp);
  path_ = std::string(temp) + name + "_" + std::to_string(::GetCurrentProcessId()) + "\\";
  // Process ids are reused, so a folder left by an earlier run may have the same name and is
  // removed first.
  DeleteTree(path_.substr(0, path_.size() - 1), true);
  ForceFolders(path_);
}

Scratch::~Scratch() { DeleteTree(path_.substr(0, path_.size() - 1), true); }

std::string Scratch::Place(const std::string& program, const std::string& relativePath) const {
  const std::string target = path_ + relativePath;
  const std::size_t slash = target.find_last_of('\\');
  ForceFolders(target.substr(0, slash));
  ::CopyFileA((BinFolder() + program).c_str(), target.c_str(), FALSE);
  return target;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // Tested before the deadline, so the condition is checked at least once even with a timeout of
    // 0.
    if (condition()) return true;
    if (::GetTickCount64() >= deadline) return false;
    testsupport::PumpMessagesFor(20);
  }
}

std::string ReadText(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty, which lets WaitReady keep polling until it
  // appears.
  if (!file) return std::string();
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Child::Start(const std::string& exePath, const std::string& arguments) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcessA may write to its command line, so it gets a modifiable string.
  std::string line = "\"" + exePath + "\" " + arguments;
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  process_.reset(info.hProcess);
  win::KernelHandle thread(info.hThread);
  id_ = info.dwProcessId;
  return true;
}

bool Child::WaitReady(const std::string& readyFile, DWORD timeoutMs) {
  std::string text;
  if (!WaitUntil([&] { return !(text = ReadText(readyFile)).empty(); }, timeoutMs)) return false;
  unsigned long id = 0;
  unsigned long long window = 0;
  if (std::sscanf(text.c_str(), "%lu %llu", &id, &window) != 2 || id != id_) return false;
  window_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  return true;
}

bool Child::WaitForEnd(DWORD timeoutMs) {
  return WaitUntil([&] { return !Running(); }, timeoutMs);
}

// Asks the process handle, not the exit code, so a program that ended with 259 does not count as
// running.
bool Child::Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

DWORD Child::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process_) ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

Child::~Child() {
  // The wait after termination gives Windows time to release the executable before its folder is
  // deleted.
  if (Running()) {
    ::TerminateProcess(process_.get(), 254);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

}  // namespace proctest
