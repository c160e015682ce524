// The six executions: file jobs of the package and console texts.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "selvid/ConsoleOut.h"
#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/StdioFile.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"
#include "stub/util/WinHandle.h"

namespace selvid {
namespace {

constexpr int kLineBufferSize = 256;
constexpr std::size_t kHeadlineBufferSize = 256;
constexpr const char* kArgFileName = "gf.arg";
constexpr const char* kX64ArgFileName = "X64_gf.arg";
constexpr const char* kX86ArgFileName = "X86_gf.arg";
constexpr const char* kParPattern = "\\*#gf.par";
constexpr const char* kParDefaultName = "\\gf.par";
constexpr const char* kParPlaceholder = "<TargetParFilePath>";
constexpr const char* kReleaseNotesName = "\\rel_note.txt";
constexpr const char* kReleaseNotesPlaceholder = "<TargetReleaseNotesPath>";
constexpr const char* kDisplayTitle = "Ostrel Usage";

// Blanks are not trimmed here, so a text made only of blanks counts as usable.
bool IsUsable(const char* text) { return text != nullptr && *text != '\0'; }

// A text trimmed by the trimming rule, leading blanks skipped.
std::string Trimmed(const char* text) {
  std::string work(text);
  // Gives even an empty text one character that TrimField may write to. Trimming works on this
  // copy because it cuts in place, and the result is copied out before the buffer goes.
  work.push_back('\0');
  return TrimField(&work[0]);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(1024);
  DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small the call returns the size needed, zero included; on success it
  // returns the length without the zero. For a 1500-character path the first call returns 1501,
  // the buffer grows to 1502 and the second call returns 1500.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // A failed call returns 0 and gives an empty text. So does a directory that has outgrown the
  // enlarged buffer between the two calls.
  return length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}


// Text mode on both sides: CR LF arrives as LF and leaves as CR LF, Ctrl-Z ends the input.
bool CopyTextFile(const char* source, const char* destination) {
  StdioFile input(std::fopen(source, "r"));
  if (input.get() == nullptr) return false;
  // Opened after the source on purpose: mode "w" empties an existing file, which therefore
  // survives when the source cannot be opened.
  StdioFile output(std::fopen(destination, "w"));
  if (output.get() == nullptr) return false;
  // Line length is not limited by this buffer: fgets delivers a longer line in pieces of up to 255
  // characters, and fputs joins them again by adding no line feed.
  char line[kLineBufferSize];
  while (std::fgets(line, sizeof(line), input.get()) != nullptr) std::fputs(line, output.get());
  return true;
}

// The target of executions 2 and 3: the host's file, or the default name in the current
// directory for the placeholder or an empty text.
std::string TargetPath(const char* second, const char* placeholder, const char* defaultName) {
  if (!IsUsable(second)) return CurrentDirectory() + defaultName;
  // Trimmed before the comparison, so a placeholder surrounded by blanks is still recognized.
  const std::string target = Trimmed(second);
  if (target == placeholder) return CurrentDirectory() + defaultName;
  return target;
}

// Folder "D:\pkg" with pattern "\*#gf.par" searches "D:\pkg\*#gf.par"; a match "A#gf.par" is
// copied from "D:\pkg\A#gf.par". With several matches the file system's order decides. Returns 0
// only when nothing is found.
int CopyFirstMatch(const char* sourceFolder, const char* pattern, const std::string& target) {
  const std::string folder = Trimmed(sourceFolder);
  std::string search = folder + pattern;
  // DLL_FindFirstFile assumes a buffer of exactly this size, so the two must stay in step.
  char found[kTextBufferSize] = {};
  if (!DLL_FindFirstFile(&search[0], found)) return 0;
  const std::string source = folder + "\\" + found;
  ::CopyFileA(source.c_str(), target.c_str(), FALSE);  // the copy's outcome is not reported
  return 1;
}

// Copies the argument file for the processor type over gf.arg in the same folder. folderText may
// be relative to baseText if it starts with ".\"; otherwise baseText is not used.
int CreateArgFile(const char* folderText, const char* baseText) {
  std::string folder(folderText);
  folder.push_back('\0');
  const char* trimmedFolder = TrimField(&folder[0]);  // also cuts the end of folder in place
  std::string working;
  if (trimmedFolder[0] == '.' && trimmedFolder[1] == '\\') {
    // Skips the dot but keeps the backslash as separator: base "C:\Setup" and folder ".\Data" give
    // "C:\Setup\Data".
    working = Trimmed(baseText) + (trimmedFolder + 1);
  } else {
    // Going through c_str() stops at the zero TrimField wrote; the size of folder still counts the
    // characters cut off.
    working = folder.c_str();  // as the host passed it: end trimmed, leading blanks kept
  }
  working += "\\";
  // Any system not reported as x64 takes the X86 file, an undetermined processor type included.
  const std::string source = working + (isOSTypeX64() ? kX64ArgFileName : kX86ArgFileName);
  const std::string target = working + kArgFileName;
  ::CopyFileA(source.c_str(), target.c_str(), FALSE);  // not reported: 1 even without a source
  return 1;
}

void WriteUsage(CConsoleOut& console, const char* program, const char* version) {
  char headline[kHeadlineBufferSize] = {};
  // Bounded because program appears twice and its length is up to the host; a longer headline is
  // cut to 255 characters.
  std::snprintf(headline, sizeof(headline), "\n\n%s V%s Usage: %s %s", program, version, program,
                "[option] ... [option]");
  // The headline is passed as an argument, so percent signs in the program name are printed as
  // they are.
  console.WriteFormatted("\n\n%s", headline);
  console.Write("\n\nPossible options:");
  console.Write("\n\n/silent\tThe Setup program will run without intervention of the user.");
  console.Write(
      "\n/hide\tThe Setup program will run completely in the background, presenting no dialog during the process.");
  console.Write("\n/InstallDir=\"Destination Directory\"\tDefine the default Destination directory for the setup.");
  console.Write("\n/[Extract]=yes/no\t\tExtract data into destination directory.");
  console.Write("\n/[NoSystemCheck]=yes/no\tNo system check will be executed.");
  console.Write("\n/[Update]=yes/no\t\tUpdate.");
  console.Write("\n/[Force]=yes/no\t\tForce installation (default).");
  console.WriteFormatted("\n\nExample:\t%s\t/silent\t/hide\t/[Update]=yes", program);
  console.Write("\n\n");
  console.Write("\n");
}

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

// nameOut must hold kTextBufferSize bytes. It receives the bare name without the folder, so
// callers have to add the path again, as CopyFirstMatch does. A matching directory counts as found
// too.
bool DLL_FindFirstFile(char* pattern, char* nameOut) {
  return Guarded(false, [&] {
    if (pattern == nullptr || nameOut == nullptr) return false;
    WIN32_FIND_DATAA found;
    win::FindHandle search(::FindFirstFileA(pattern, &found));
    if (!search) return false;
    CopyBounded(nameOut, kTextBufferSize, found.cFileName);
    return true;
  });
}

// Copies the text file first to second and ignores the two numbers. Returns 1 when both files
// could be opened, otherwise 0.
int SetExecution_0(int, int, char* first, char* second) {
  return Guarded(0, [&] {
    if (!IsUsable(first) || !IsUsable(second)) return 0;
    return CopyTextFile(first, second) ? 1 : 0;
  });
}

// first is the folder and second the base for a relative folder. Both must be non-empty, even when
// an absolute folder leaves the base unused.
int SetExecution_1(int, int, char* first, char* second) {
  return Guarded(0, [&] {
    if (!IsUsable(first) || !IsUsable(second)) return 0;
    return CreateArgFile(first, second);
  });
}

// second may be null or empty, as TargetPath then supplies the default; only the source folder is
// required.
int SetExecution_2(int, int, char* first, char* second) {
  return Guarded(0, [&] {
    if (!IsUsable(first)) return 0;
    return CopyFirstMatch(first, kParPattern, TargetPath(second, kParPlaceholder, kParDefaultName));
  });
}

int SetExecution_3(int, int, char* first, char* second) {
  return Guarded(0, [&] {
    if (!IsUsable(first)) return 0;
    // The same constant serves as search pattern and default target name; it has no wildcard, so
    // only that exact name matches.
    return CopyFirstMatch(first, kReleaseNotesName,
                          TargetPath(second, kReleaseNotesPlaceholder, kReleaseNotesName));
  });
}

int SetExecution_4(int, int, char* first, char*) {
  return Guarded(0, [&] {
    if (!IsUsable(first)) return 0;
    CConsoleOut console;
    console.Open(true, kDisplayTitle);
    // Write, not WriteFormatted: the host's text may contain percent signs and exceed 1024
    // characters. Its result is ignored, so the execution returns 1 even if nothing was shown.
    console.Write(first);
    console.Close();
    return 1;
  });
}

int SetExecution_5(int, int, char* first, char* second) {
  return Guarded(0, [&] {
    if (!IsUsable(first) || !IsUsable(second)) return 0;
    CConsoleOut console;
    // No console is created here: the help appears only where one can be attached, and the result
    // is 1 either way.
    console.Open(false, "");
    WriteUsage(console, first, second);
    console.Close();
    return 1;
  });
}

}  // extern "C"
