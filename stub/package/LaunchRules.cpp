/*
 * Works out how the setup engine is started and what the launcher says and cleans up, handing back
 * each result without acting on it. The engine's block name is split at its "*" into file name and
 * arguments, and both go into one command line with the thread token and the package's path. A
 * pair of functions writes the batch file that removes an executable and the command that runs it.
 * The others build the refusal and free-space texts and a folder name. Nothing is kept between
 * calls.
 */
#include "stub/package/LaunchRules.h"

#include <cstdio>

#include "stub/util/Switches.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

namespace launch {

std::string ThreadToken(std::uint32_t threadId) { return "_" + std::to_string(threadId); }

bool RunCompleted(bool atomCreated, bool atomLeftAfterTheEngine) { return atomCreated && !atomLeftAfterTheEngine; }

std::string EngineFileName(const std::string& engineSpec) {
  const std::size_t star = engineSpec.find('*');
  return star == std::string::npos ? engineSpec : textbits::Trim(engineSpec.substr(0, star));
}

// For "Engine.exe* /silent", folder "C:\T" and token "_12" with no extra arguments, the result
// begins C:\T\Engine.exe /silent /TH_ID=_12. The stub's own arguments come before those of the
// block name.
EngineCommand BuildEngineCommand(const std::string& engineSpec, const std::string& tempFolder,
                                 const std::string& extraArgs, const std::string& threadToken,
                                 const std::string& stubPath, bool isAutoUpdateProgram) {
  EngineCommand engine;
  engine.exeName = EngineFileName(engineSpec);
  std::string args = extraArgs;
  const std::size_t star = engineSpec.find('*');
  if (star != std::string::npos) args = textbits::Trim(args + " " + textbits::Trim(engineSpec.substr(star + 1)));
  std::string folder = tempFolder;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::string exePath = folder + engine.exeName;
  if (exePath.find(' ') != std::string::npos) exePath = "\"" + exePath + "\"";

  std::string cmd = exePath;
  if (!args.empty()) cmd += " " + args;
  cmd += " /TH_ID=" + threadToken;
  // An /OriginExe= already in the text is kept, and stubPath is then not added.
  if (cmd.find("/OriginExe=") == std::string::npos) cmd += " /OriginExe=\"" + stubPath + "\"";
  if (isAutoUpdateProgram) cmd += " /AutoUpdateProg";
  // The removal works on the finished text, so it covers a span switch from either source of
  // arguments.
  cmd = switches::RemoveSwitch(cmd, "/SpanCdLvl=");
  cmd = switches::RemoveSwitch(cmd, "/SpanDiskFName1=");
  engine.commandLine = cmd;
  return engine;
}

std::string SelfDeleteScript(const std::string& exePath, const std::string& batchPath, bool removeFolder) {
  const auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  // DEL fails while the process still runs from the file, so the script loops until the file is
  // gone. RD has no /S and removes the folder only when it is empty.
  std::string script = ":START\r\n";
  script += "DEL " + quoted(exePath) + "\r\n";
  script += "IF exist " + quoted(exePath) + " GOTO START\r\n";
  if (removeFolder) script += "RD " + quoted(textbits::FolderPart(exePath)) + "\r\n";
  script += "DEL " + quoted(batchPath) + "\r\n";
  return script;
}

std::string SelfDeleteCommand(const std::string& commandInterpreter, const std::string& batchPath,
                              const std::string& batchFolder) {
  // With /c and a command that begins with a quote, the interpreter drops the first and the
  // last quote: what runs is  call "batch" & rd "folder".
  return "\"" + commandInterpreter + "\" /d /c \"call \"" + batchPath + "\" & rd \"" + batchFolder + "\"\"";
}

std::string SpanVolumeRefusal(long long spanLevel, const std::string& volumePath, const std::string* ownToken,
                              const std::string* volumeToken) {
  if (spanLevel != 2) return "/SpanDiskFName1= is honoured only by the copy that runs at /SpanCdLvl=2.";
  if (!ownToken || !volumeToken || *ownToken != *volumeToken)
    return volumePath + " does not carry this package's token.";
  return std::string();
}

std::string SpanVolumeRefusalText(const std::string& reason) {
  return "<B>Setup did not run the package named on its command line.</B><P><P>" + reason;
}

std::string SpaceQuestion(const SpaceTexts& texts, bool showNotice, const std::string& drive, double requiredBytes,
                          double availableBytes) {
  std::string text;
  if (showNotice) text = texts.notice;
  // An exact fit counts as too little: 100 required and 100 free gives the warning.
  if (!(requiredBytes < availableBytes)) text = texts.warning;
  if (text.empty()) return text;
  text += texts.required + texts.available + texts.question;
  text = textbits::ReplaceAll(text, "<DRIVE>", drive);
  text = textbits::ReplaceAll(text, "<SPACE_REQ>", MegabytesText(requiredBytes));
  return textbits::ReplaceAll(text, "<SPACE_AVAIL>", MegabytesText(availableBytes));
}

// For 0x5A218000 the low half is 0x8000, which gives "SETUP_32768".
std::string PrimaryFolderName(std::uint32_t exeDosDateTime) { return "SETUP_" + std::to_string(exeDosDateTime & 0xFFFFu); }

}  // namespace launch
