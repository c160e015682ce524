// The plug-in's debug output: a log file of its own or the host's screen, by level.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "selvid/DebugLevel.h"
#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

// The highest level written to the log file; 0 disables the file. Shipped builds keep 0; a
// test build raises it to exercise the file.
#ifndef SELVID_FILE_DEBUG_LEVEL
#define SELVID_FILE_DEBUG_LEVEL 0
#endif

extern "C" {
// Limits screen output only: a message above this level is dropped there. The log file has its own
// limit, kFileDebugLevel.
int VerboseLevel = 6;
// When set, messages go to the screen stream, the file argument is ignored and OpenDebugFile opens
// nothing.
bool PrintDebugOnScreen = false;
// While set, CloseDebugFile(1) leaves the log open and returns 2.
bool ExternalDebugControl = false;
}

namespace selvid {
namespace {

constexpr int kFileDebugLevel = SELVID_FILE_DEBUG_LEVEL;
constexpr const char* kLogFolder = "C:\\tmp\\";
constexpr const char* kLogName = "Dbg_Selvid.log";
constexpr std::size_t kMessageBufferSize = 4096;
constexpr int kBannerLevel = 1;

// Null while the log is closed. OpenDebugFile sets it and CloseDebugFile resets it, so repeated
// opens share one stream.
FILE* g_logFile = nullptr;

const std::string& AsteriskLine() {
  static const std::string line = "/" + std::string(80, '*') + "/";
  return line;
}

// As wide as AsteriskLine: 31 asterisks, 9 characters around and in the word, and 40 asterisks
// make 80 between the slashes.
const std::string& EndeLine() {
  static const std::string line = "/" + std::string(31, '*') + "  Ende   " + std::string(40, '*') + "/";
  return line;
}

// True only when the message was written. In file mode the level must not exceed kFileDebugLevel:
// with 3, a level 3 message is written and a level 4 message is not. No line feed is added, so the
// text must bring its own.
bool WriteDebug(int level, const char* text, FILE* file, FILE* screen) {
  if (text == nullptr) return false;
  char message[kMessageBufferSize];
  std::strncpy(message, text, sizeof(message) - 1);
  // strncpy adds no zero when the text fills the space; longer texts are cut to 4095 characters.
  message[sizeof(message) - 1] = '\0';
  if (!PrintDebugOnScreen) {
    if (kFileDebugLevel == 0 || file == nullptr || level > kFileDebugLevel) return false;
    return std::fputs(message, file) >= 0;
  }
  if (level > VerboseLevel) return false;
  // Passing the message as an argument keeps percent signs in it from being read as format codes.
  return std::fprintf(screen, "%s", message) >= 0;
}

void WriteBanner(const std::string& banner) {
  PrintDebug(kBannerLevel, const_cast<char*>(banner.c_str()), g_logFile);
}

std::string OpeningBanner() {
  const std::time_t now = std::time(nullptr);
  const char* localTime = std::ctime(&now);  // the 24-character date form and a line feed
  // The fallback line feed replaces the one ctime would supply, so the next asterisk line still
  // starts on a line of its own.
  return AsteriskLine() + "\n" + "\t\t\t\tOpening time: " + (localTime != nullptr ? localTime : "\n") +
         AsteriskLine() + "\n\n";
}

std::string ClosingBanner() { return "\n\n" + AsteriskLine() + "\n" + EndeLine() + "\n" + AsteriskLine() + "\n\n"; }

}  // namespace

int FileDebugLevel() { return kFileDebugLevel; }

}  // namespace selvid

using namespace selvid;

extern "C" {

bool PrintDebug(int level, char* text, FILE* file) {
  return Guarded(false, [&] { return WriteDebug(level, text, file, stderr); });
}

bool PrintDbgStd(int level, char* text, FILE* file) {
  return Guarded(false, [&] { return WriteDebug(level, text, file, stdout); });
}

FILE* OpenDebugFile() {
  return Guarded<FILE*>(nullptr, [] () -> FILE* {
    if (kFileDebugLevel == 0 || PrintDebugOnScreen) return nullptr;
    if (g_logFile != nullptr) return g_logFile;
    const std::string path = std::string(kLogFolder) + kLogName;
    g_logFile = std::fopen(path.c_str(), "a");
    if (g_logFile == nullptr) return nullptr;
    // Must follow the assignment above, because WriteBanner prints to g_logFile. Append mode keeps
    // earlier sessions, and each opening adds a banner.
    WriteBanner(OpeningBanner());
    return g_logFile;
  });
}

// Returns 0 when the log is closed or was not open, 1 for mode 0, which closes nothing, and 2 when
// external control blocks mode 1.
int CloseDebugFile(int mode) {
  return Guarded(0, [&] {
    if (mode == 1 && ExternalDebugControl) return 2;
    if (mode == 0) return 1;
    if (g_logFile == nullptr) return 0;
    WriteBanner(ClosingBanner());
    std::fclose(g_logFile);
    // Without this, the next OpenDebugFile would hand out the closed stream.
    g_logFile = nullptr;
    return 0;
  });
}

void PrintDLLVersion() {
  Guarded(0, [] {
    std::printf("\n%s: %d.%d.%d.%d\n", "Selvid", kVersionMajor, kVersionMinor, kVersionPatch, kVersionBuild);
    std::fflush(stdout);
    return 0;
  });
}

}  // extern "C"
