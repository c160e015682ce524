#include "stub/util/ExecPipe.h"

#include <algorithm>
#include <vector>

#include "stub/util/MessagePump.h"
#include "stub/util/ProcessRules.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

// STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES | STARTF_FORCEONFEEDBACK
constexpr DWORD kStartupFlags = 0x141;
constexpr DWORD kAbortedExitCode = 255;
// Room for two reads' worth of output, so a chatty program rarely waits for the next round.
constexpr DWORD kPipeBufferBytes = 65536;

struct Pipe {
  win::KernelHandle read;
  win::KernelHandle write;
};

// An anonymous pipe whose child end is inheritable and whose own end is not, so the child
// holds no handle of ours.
bool MakePipe(Pipe& pipe, bool childReads) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  if (!::CreatePipe(pipe.read.receive(), pipe.write.receive(), &inheritable, kPipeBufferBytes)) return false;
  HANDLE own = childReads ? pipe.write.get() : pipe.read.get();
  return ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// Reads what the pipe holds (at most 30,000 bytes at a time) into text, as ANSI text; true when
// more was available than read.
bool DrainPipe(HANDLE pipe, std::string& text, const ExecCallback& callback, bool& abort) {
  DWORD available = 0;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
  std::vector<char> buffer(std::min<DWORD>(available, processrules::kPipeReadLimit));
  DWORD read = 0;
  if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) || read == 0) return false;
  ::OemToCharBuffA(buffer.data(), buffer.data(), read);
  const std::string chunk(buffer.data(), read);
  text += chunk;
  if (callback) callback(chunk, abort);
  return read < available;
}

}  // namespace

bool ExecAndCapture(const std::string& program, const std::string& parameters, int showWindow, DWORD& exitCode,
                    std::string& output, std::string& errors, DWORD waitAfterMs, const ExecCallback& callback) {
  const std::string commandLine = processrules::ExecCommandLine(program, parameters);
  Pipe input, out, err;
  bool created = commandLine.size() <= processrules::kMaxCommandLine && MakePipe(input, true) &&
                 MakePipe(out, false) && MakePipe(err, false);
  PROCESS_INFORMATION started = {};
  if (created) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = kStartupFlags;
    startup.wShowWindow = static_cast<WORD>(showWindow);
    startup.hStdInput = input.read.get();
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    std::string line = commandLine;  // CreateProcess may write into its command line
    created = ::CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, IDLE_PRIORITY_CLASS, nullptr, nullptr,
                               &startup, &started) != FALSE;
  }
  if (!created) {
    exitCode = processrules::kStartFailedExitCode;
    errors = processrules::ExecStartFailureText(commandLine, LastErrorText());
    bool ignored = false;
    if (callback) callback(errors + "\r\n", ignored);
    return false;
  }
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  // The child holds its ends now; ours would only keep its pipes open.
  input.read.reset();
  out.write.reset();
  err.write.reset();

  bool abort = false;
  bool aborted = false;
  bool outputArrived = false;
  std::uint32_t slice = processrules::FirstWaitSlice(static_cast<bool>(callback));
  for (;;) {
    // The end is told by the process handle, not by the exit code: a program may end with 259.
    const bool ended = ::WaitForSingleObject(process.get(), slice) == WAIT_OBJECT_0;
    const std::size_t before = output.size() + errors.size();
    const bool morePending = DrainPipe(out.read.get(), output, callback, abort) |
                             DrainPipe(err.read.get(), errors, callback, abort);
    outputArrived = outputArrived || output.size() + errors.size() > before;
    if (abort && !aborted) {
      ::TerminateProcess(process.get(), kAbortedExitCode);
      aborted = true;
    }
    if (ended && !morePending) break;
    slice = processrules::NextWaitSlice(slice, outputArrived);
  }
  if (!::GetExitCodeProcess(process.get(), &exitCode)) exitCode = kAbortedExitCode;
  WaitYielding(0, waitAfterMs);
  bool ignored = false;
  DrainPipe(out.read.get(), output, callback, ignored);
  DrainPipe(err.read.get(), errors, callback, ignored);
  return exitCode == 0;
}
