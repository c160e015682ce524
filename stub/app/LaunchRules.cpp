/*
 * Holds the rules for starting an engine and for the names and texts around it: command line,
 * self-delete script, file name check, disk space question, window class and folder name. The
 * functions work only on their arguments and return text or a verdict; starting processes and
 * writing files is left to the caller.
 */
#include "stub/app/LaunchRules.h"

#include <cstdio>

#include "stub/app/Switches.h"
#include "stub/app/TextBits.h"

namespace launch {

std::string ThreadToken(std::uint32_t threadId) { return "_" + std::to_string(threadId); }

EngineCommand BuildEngineCommand(const std::string& engineSpec, const std::string& tempFolder,
                                 const std::string& extraArgs, const std::string& threadToken,
                                 const std::string& stubPath, bool isAutoUpdateProgram) {
  EngineCommand engine;
  engine.exeName = engineSpec;
  std::string args = extraArgs;
  // A star separates the program from its own arguments. The spec "a.exe * /x" with extraArgs "/q"
  // gives the name "a.exe" and the arguments "/q /x"; without a star the whole spec is the name.
  const std::size_t star = engineSpec.find('*');
  if (star != std::string::npos) {
    engine.exeName = textbits::Trim(engineSpec.substr(0, star));
    args = textbits::Trim(args + " " + textbits::Trim(engineSpec.substr(star + 1)));
  }
  std::string folder = tempFolder;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::string exePath = folder + engine.exeName;
  // Quoted only when a blank is present, since Windows would otherwise split the path there.
  if (exePath.find(' ') != std::string::npos) exePath = "\"" + exePath + "\"";

  std::string cmd = exePath;
  if (!args.empty()) cmd += " " + args;
  cmd += " /TH_ID=" + threadToken;
  // An /OriginExe= already among the arguments wins, so the path passed down by an earlier copy is
  // not replaced by this stub's own.
  if (cmd.find("/OriginExe=") == std::string::npos) cmd += " /OriginExe=\"" + stubPath + "\"";
  if (isAutoUpdateProgram) cmd += " /AutoUpdateProg";
  // Removed from the finished line, so the span switches are caught whether they came from
  // extraArgs or from the engine spec.
  cmd = switches::RemoveSwitch(cmd, "/SpanCdLvl=");
  cmd = switches::RemoveSwitch(cmd, "/SpanDiskFName1=");
  engine.commandLine = cmd;
  return engine;
}

std::string SelfDeleteScript(const std::string& exePath, const std::string& batchPath, bool removeFolder) {
  const auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  std::string script = ":START\r\n";
  script += "DEL " + quoted(exePath) + "\r\n";
  // DEL cannot remove an executable that is still running, so the script loops until the file is
  // gone. RD without /S removes only an empty folder, and the batch file deletes itself last
  // because the command processor still reads from it.
  script += "IF exist " + quoted(exePath) + " GOTO START\r\n";
  if (removeFolder) script += "RD " + quoted(textbits::FolderPart(exePath)) + "\r\n";
  script += "DEL " + quoted(batchPath) + "\r\n";
  return script;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Refusing separators and the colon keeps the name from pointing to another folder, drive or
    // stream.
    if (u < 0x20 || std::string("\\/:*?\"<>|").find(c) != std::string::npos) return false;
  }
  // Windows drops trailing dots and blanks, so "..", ". ." and "x." would not name what they say.
  const char last = name.back();
  if (last == '.' || last == ' ') return false;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5",
                                         "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4",
                                         "lpt5", "lpt6", "lpt7", "lpt8", "lpt9", "conin$", "conout$"};
  // Windows reserves device names with an extension as well, so only the part before the first dot
  // is compared: "NUL.tar.gz" gives "nul" and is refused.
  const std::string stem = textbits::LowerAscii(textbits::Trim(name.substr(0, name.find('.'))));
  for (const char* device : kDevices)
    if (stem == device) return false;
  return true;
}

std::string MegabytesText(double bytes) {
  double mb = bytes < 0 ? 0 : bytes;
  if (mb != 0) mb /= 1048576.0;
  // Smaller amounts get more decimals: 0.5 MB gives "0.500", exactly 10 MB gives "10.00" and 10.5
  // MB gives "10.5". Negative input counts as zero and gives "0.000".
  const int decimals = mb > 10 ? 1 : (mb >= 1 ? 2 : 3);
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, mb);
  return text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern matches at every position, and the loop below would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string SpaceQuestion(const SpaceTexts& texts, bool showNotice, const std::string& drive, double requiredBytes,
                          double availableBytes) {
  std::string text;
  if (showNotice) text = texts.notice;
  // Equal amounts already count as too little space. The warning takes the place of the notice,
  // and an empty result means there is nothing to ask.
  if (!(requiredBytes < availableBytes)) text = texts.warning;
  if (text.empty()) return text;
  text += texts.required + texts.available + texts.question;
  text = ReplaceAll(text, "<DRIVE>", drive);
  text = ReplaceAll(text, "<SPACE_REQ>", MegabytesText(requiredBytes));
  return ReplaceAll(text, "<SPACE_AVAIL>", MegabytesText(availableBytes));
}

std::string StubClassNameFor(const std::string& exePath, bool autoUpdateProgram) {
  constexpr std::size_t kMaxClassName = 255;
  const std::string name = autoUpdateProgram ? ".AutoUpdate." + textbits::FileBaseName(exePath) : exePath;
  if (name.size() <= kMaxClassName) return name;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Lower-casing first gives two spellings of one path the same hash. The result has 23
  // characters, 7 for ".Setup." and 16 hex digits, well inside the limit.
  for (const char c : textbits::LowerAscii(name)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof(text), ".Setup.%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Only the low 16 bits are used: 0x5A210800 leaves 0x0800 and gives "SETUP_2048".
std::string PrimaryFolderName(std::uint32_t exeDosDateTime) { return "SETUP_" + std::to_string(exeDosDateTime & 0xFFFFu); }

}  // namespace launch
