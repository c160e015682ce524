#pragma once
// Runs a program to its end for a test: its exit code, or -1 (with a test failure saying why)
// when it could not be started or did not end in time, in which case it is terminated.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/util/WinHandle.h"

namespace selviddtest {

inline int RunToEnd(std::string commandLine, DWORD creationFlags = 0, DWORD timeoutMs = 30000) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr, &startup,
                        &info)) {
    ADD_FAILURE() << "cannot start " << commandLine << ": error " << ::GetLastError();
    return -1;
  }
  win::KernelHandle process(info.hProcess);
  win::KernelHandle thread(info.hThread);
  const DWORD wait = ::WaitForSingleObject(process.get(), timeoutMs);
  if (wait != WAIT_OBJECT_0) {
    ADD_FAILURE() << commandLine << " did not end: wait " << wait << ", error " << ::GetLastError();
    ::TerminateProcess(process.get(), 255);
    ::WaitForSingleObject(process.get(), 5000);
    return -1;
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return static_cast<int>(exitCode);
}

}  // namespace selviddtest
