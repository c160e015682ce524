#pragma once
// What the agent says: the questions of a probe and an update cycle, composed from the ORIGINAL
// file's [AutoUpdate] texts, and the shut-down method an INFO file names.
#include <string>

#include "stub/autoupdate/AutoUpdateSettings.h"

namespace autoupdate {

constexpr const char* kProgNamePlaceholder = "PROG_NAME";
constexpr const char* kTestModeNote = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";

// Every "PROG_NAME" replaced by name.
std::string WithProgramName(const std::string& text, const std::string& name);

// "s11" + the second part: "s13" with install confirmation, else "s12"; with the download Force
// flag "s19" or "s18" instead. PROG_NAME becomes the INFO file's ProgramName.
std::string DownloadQuestion(const AutoUpdateSettings& settings);
// "s20" with the install Force flag, else "s14".
std::string InstallQuestion(const AutoUpdateSettings& settings);
// "s15" with PROG_NAME as the file-name part of the program to shut down.
std::string ShutDownRequest(const AutoUpdateSettings& settings, const std::string& process);
// "s16" alone, or "s16" + "s17" (the restart question).
std::string FinishMessage(const AutoUpdateSettings& settings, bool withRestartQuestion);
// "s22" + "s23" (only for a drive path, "X:...") + "s24" + the test-mode note, with PROG_NAME as
// the ORIGINAL file's ProgramName.
std::string ProbeQuestion(const AutoUpdateSettings& settings, const std::string& source, bool testMode);
// The reason a manual check names in developer mode: "<P><P>(3 - New version ...)   ".
std::string DeveloperReason(int code, const std::string& reasonText);

enum class ShutDownMethod { kNone, kMessageBox, kClose, kQuit, kTerminate, kDontShutDown };
// The five names, compared exactly; any other text is kNone (no action, but the wait).
ShutDownMethod ShutDownMethodOf(const std::string& text);
constexpr const char* kIssueAMessageBox = "Issue a Message Box";
constexpr const char* kUsingWmClose = "Using WM_CLOSE";
constexpr const char* kUsingWmQuit = "Using WM_QUIT";
constexpr const char* kUsingTerminateProcess = "Using Terminate Process";
constexpr const char* kDontShutDown = "Don't Shut Down";

// RunningProcess as a path: outer blanks and one pair of enclosing double quotes dropped.
std::string UnquotedPath(const std::string& text);

}  // namespace autoupdate
