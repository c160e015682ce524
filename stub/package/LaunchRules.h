#pragma once
// The launcher's decisions and texts, free of the operating system: what the setup engine is
// started with, the self-deleting batch file, the texts of the free-space question and the
// name of the primary temporary folder.
#include <cstdint>
#include <string>

namespace launch {

// "AutoUpdateAtomTokenByKavro" + thread token: the engine deletes it to report a completed run.
constexpr const char* kAtomPrefix = "AutoUpdateAtomTokenByKavro";
// The engine's dialogs use ".SDialog_Class_Name." + thread token; the stub waits while one exists.
constexpr const char* kDialogClassPrefix = ".SDialog_Class_Name.";

// "_" + the thread id in decimal: names this stub run towards the engine.
std::string ThreadToken(std::uint32_t threadId);

// The engine reports a completed run by deleting the atom. A run whose atom could not be
// created reports nothing, so it never counts as completed (its shortcuts stay).
bool RunCompleted(bool atomCreated, bool atomLeftAfterTheEngine);

// The engine's file name in the temporary folder: the part of engineSpec before "*", trimmed
// (all of it when there is no "*"). Only a file that the run wrote under this name is started.
std::string EngineFileName(const std::string& engineSpec);

struct EngineCommand {
  std::string exeName;      // the engine's file name in the temporary folder
  std::string commandLine;  // what CreateProcess gets
};

// engineSpec is the block name that carried "*" ("Engine.exe* /silent"); extraArgs the stub's
// own arguments; tempFolder the folder the engine was extracted to; stubPath the package
// executable. The engine's path is quoted only when it holds a blank, so that CreateProcess
// can never pick a shorter path ("C:\Documents.exe") from an unquoted one.
EngineCommand BuildEngineCommand(const std::string& engineSpec, const std::string& tempFolder,
                                 const std::string& extraArgs, const std::string& threadToken,
                                 const std::string& stubPath, bool isAutoUpdateProgram);

// The batch file that deletes exePath once its process has ended (and, when asked, its folder),
// then itself. Every line ends in CR LF; every path is quoted.
std::string SelfDeleteScript(const std::string& exePath, const std::string& batchPath, bool removeFolder);

// The command that runs the batch file and then removes the private folder it lies in (the
// batch deletes itself last; the folder can only go once the interpreter has let go of it).
std::string SelfDeleteCommand(const std::string& commandInterpreter, const std::string& batchPath,
                              const std::string& batchFolder);

// "/SpanDiskFName1=" names another package to run instead of the executable itself. It is
// honoured only in the level-2 copy of a span launcher (spanLevel 2), and only for a volume
// that carries the launcher's own package token (both decoded; a token that does not decode
// matches nothing). Empty when the volume may run, otherwise the reason, for the debug
// channel and the box.
std::string SpanVolumeRefusal(long long spanLevel, const std::string& volumePath, const std::string* ownToken,
                              const std::string* volumeToken);
// The box that says why a volume named on the command line was not run.
std::string SpanVolumeRefusalText(const std::string& reason);

struct SpaceTexts {
  std::string notice;     // "s2"
  std::string warning;    // "s3"
  std::string required;   // "s4"
  std::string available;  // "s5"
  std::string question;   // "s6"
};

// The free-space question, or an empty text when none is to be asked: the notice when the
// package asks for it, the warning (instead) when the space required is not below what is free.
std::string SpaceQuestion(const SpaceTexts& texts, bool showNotice, const std::string& drive, double requiredBytes,
                          double availableBytes);

// "SETUP_" + the time-of-day half of the executable's DOS date-time stamp.
std::string PrimaryFolderName(std::uint32_t exeDosDateTime);

}  // namespace launch
