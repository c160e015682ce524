// Writes the running processes as "tasklist.exe /FO csv" does on Windows, from a ToolHelp
// snapshot: a header line, then one quoted line per process. (Wine's own tasklist.exe writes
// nothing.)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>

#include "stub/util/WinHandle.h"

int main() {
  std::printf("\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n");
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 1;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry))
    std::printf("\"%s\",\"%lu\",\"Console\",\"1\",\"1,024 K\"\r\n", entry.szExeFile, entry.th32ProcessID);
  return 0;
}
