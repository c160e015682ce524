// Stand-in for the maker's "Trelwyn.dll". With a script (the file named by the environment
// variable TRELWYN_SCRIPT, else "Trelwyn.txt" beside this library) it answers from the script;
// otherwise from the machine's SMBIOS tables and WMI.
#include "tools/trelwyn/Trelwyn.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/trelwyn/MachineInfo.h"
#include "tools/trelwyn/TrelwynScript.h"

namespace {

HMODULE g_self = nullptr;

std::string ScriptPath() {
  char fromEnvironment[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA("TRELWYN_SCRIPT", fromEnvironment, sizeof(fromEnvironment));
  if (length > 0 && length < sizeof(fromEnvironment)) return fromEnvironment;
  char path[1024] = {};
  const DWORD pathLength = ::GetModuleFileNameA(g_self, path, sizeof(path));
  if (pathLength == 0 || pathLength >= sizeof(path)) return std::string();
  std::string folder(path);
  folder.resize(folder.rfind('\\') + 1);
  return folder + "Trelwyn.txt";
}

// The script's text, read at every call so a test can change it between calls.
bool ReadScript(std::string& script) {
  const std::string path = ScriptPath();
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  script = text.str();
  return true;
}

int Deliver(bool succeeded, const std::string& value, char* buffer, int bufferSize) {
  if (!succeeded || buffer == nullptr || bufferSize <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(bufferSize) - 1;
  const std::size_t length = value.size() < room ? value.size() : room;
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return 1;
}

bool MachineWmi(int selector, std::string& value) {
  switch (selector) {
    case 0: return trelwyn::WmiString(L"Win32_ComputerSystem", L"Model", value);
    case 1: return trelwyn::WmiString(L"Win32_BaseBoard", L"Product", value);
    case 2: return trelwyn::WmiString(L"Win32_ComputerSystemProduct", L"SKUNumber", value);
    default: return false;
  }
}

bool MachineSmbios(int selector, std::string& value) {
  switch (selector) {
    case 1: return trelwyn::SmbiosSystemBoard(value);
    case 2: return trelwyn::SmbiosChassisId(value);
    default: return false;
  }
}

template <typename Machine>
int Answer(const char* source, int selector, char* buffer, int bufferSize, Machine machine) {
  try {
    std::string script;
    if (ReadScript(script)) {
      const trelwyn::ScriptAnswer answer = trelwyn::AnswerFromScript(script, source, selector);
      return Deliver(answer.succeeded, answer.value, buffer, bufferSize);
    }
    std::string value;
    const bool found = machine(selector, value);
    return Deliver(found, value, buffer, bufferSize);
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

int WMISystemInfo(int selector, char* buffer, int bufferSize) {
  return Answer("WMI", selector, buffer, bufferSize, MachineWmi);
}

int SMBIOSSystemInfo(int selector, char* buffer, int bufferSize) {
  return Answer("SMBIOS", selector, buffer, bufferSize, MachineSmbios);
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
