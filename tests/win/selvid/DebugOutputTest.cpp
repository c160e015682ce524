// The debug output of a build whose log file level is raised to 5 (shipped builds keep 0, see
// the export test): screen levels, the log file "C:\tmp\Dbg_Selvid.log" with its banners, the
// close modes and the version line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "selvid/SelvidApi.h"

namespace {

const std::string kLogFolder = "C:\\tmp";
const std::string kLogPath = "C:\\tmp\\Dbg_Selvid.log";
// The finished line is 82 characters long: a slash, eighty asterisks and a slash.
const std::string kStars = "/" + std::string(80, '*') + "/";

// Reads in binary so that CR LF pairs stay visible to the comparisons. A file that cannot be
// opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// What a standard stream (1 or 2) receives while body runs.
template <typename Body>
std::string Captured(int fd, Body body) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "selvid_capture_" + std::to_string(fd) + ".txt";
  // Any descriptor other than 1 is taken as standard error.
  FILE* stream = fd == 1 ? stdout : stderr;
  // Text buffered before the switch must leave through the real stream, or it would turn up in the
  // capture.
  std::fflush(stream);
  const int saved = _dup(fd);
  // Binary mode keeps a line feed as one byte, which is why the tests can compare with a plain
  // "\n".
  const int capture = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  _dup2(capture, fd);
  body();
  // The buffer has to be emptied while the descriptor still points to the capture file; after the
  // next line the rest would go to the original stream.
  std::fflush(stream);
  _dup2(saved, fd);
  _close(saved);
  // With both the redirected descriptor and this one released, the file can be read back and
  // deleted.
  _close(capture);
  const std::string text = ReadText(path);
  ::DeleteFileA(path.c_str());
  return text;
}

// The API takes char*, so a literal has to be put into a named string first. The pointer holds
// until that string is changed.
char* Text(std::string& text) { return &text[0]; }

// The three switches are global to the process, so they are set to known values before each test
// and the log file is removed on both sides of it.
class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // False when the folder was already there, in which case TearDown leaves it in place.
    createdFolder_ = ::CreateDirectoryA(kLogFolder.c_str(), nullptr) != FALSE;
    ::DeleteFileA(kLogPath.c_str());
    PrintDebugOnScreen = false;
    ExternalDebugControl = false;
    VerboseLevel = 6;
  }
  void TearDown() override {
    // CloseDebugFile(1) answers 2 instead of 0 while this flag is set, so it is cleared before the
    // close.
    ExternalDebugControl = false;
    PrintDebugOnScreen = false;
    // The file must be closed before it can be deleted, and the folder must be empty before it can
    // be removed.
    CloseDebugFile(1);
    ::DeleteFileA(kLogPath.c_str());
    if (createdFolder_) ::RemoveDirectoryA(kLogFolder.c_str());
  }
  bool createdFolder_ = false;
};

TEST_F(DebugOutput, ScreenModeWritesUpToVerboseLevelToTheErrorStream) {
  PrintDebugOnScreen = true;
  std::string six = "level six %s %d";
  std::string seven = "level seven";
  // Both start as the opposite of the expected answer, so an unset result fails.
  bool written6 = false, written7 = true;
  const std::string errors = Captured(2, [&] {
    written6 = PrintDebug(6, Text(six), nullptr);
    written7 = PrintDebug(7, Text(seven), nullptr);
  });
  EXPECT_TRUE(written6);
  EXPECT_FALSE(written7);
  EXPECT_EQ("level six %s %d", errors);  // not interpreted as a format

  std::string toOutput = "to standard output";
  // PrintDbgStd is captured on descriptor 1, while PrintDebug above wrote to descriptor 2.
  const std::string output = Captured(1, [&] { EXPECT_TRUE(PrintDbgStd(1, Text(toOutput), nullptr)); });
  EXPECT_EQ("to standard output", output);

  // Of 5000 characters 4095 arrive: an overlong message is cut, not refused.
  std::string huge(5000, 'h');
  const std::string cut = Captured(2, [&] { PrintDebug(1, Text(huge), nullptr); });
  EXPECT_EQ(std::string(4095, 'h'), cut);
  EXPECT_EQ(nullptr, OpenDebugFile());  // screen mode: no log file
}

TEST_F(DebugOutput, LogFileCarriesBannersAndLevelsUpToTheFileLevel) {
  FILE* log = OpenDebugFile();
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(log, OpenDebugFile());  // one stream per process
  std::string five = "\nlevel five";
  std::string six = "\nlevel six";
  EXPECT_TRUE(PrintDebug(5, Text(five), log));
  // VerboseLevel is 6, yet level 6 is refused here: the file level of 5 decides for the log.
  EXPECT_FALSE(PrintDebug(6, Text(six), log));
  EXPECT_FALSE(PrintDebug(1, Text(five), nullptr));

  EXPECT_EQ(1, CloseDebugFile(0));  // no action: still open
  std::string more = "\nstill open";
  EXPECT_TRUE(PrintDbgStd(2, Text(more), log));
  ExternalDebugControl = true;
  EXPECT_EQ(2, CloseDebugFile(1));
  ExternalDebugControl = false;
  EXPECT_EQ(0, CloseDebugFile(1));
  // TearDown depends on this, as it closes once more after each test.
  EXPECT_EQ(0, CloseDebugFile(1));  // nothing open any more

  // Text mode: every line feed reached the file as CR LF.
  const std::string starsPattern = std::regex_replace(kStars, std::regex("\\*"), "\\*");
  // The time differs on each run, so only the opening banner is matched as a pattern. The day may
  // be padded with a blank or a zero, " 5" or "05".
  const std::string opening = starsPattern +
                              "\r\n\t\t\t\tOpening time: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n" +
                              starsPattern + "\r\n\r\n";
  const std::string closing = "\n\n" + kStars + "\n" +
                              "/*******************************  Ende   ****************************************/" + "\n" +
                              kStars + "\n\n";
  const std::string content = ReadText(kLogPath);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(content, match, std::regex("^" + opening))) << content;
  // The banner stands at offset 0, so its length is where the messages begin.
  const std::string rest = content.substr(match.length(0));
  // Holds just the accepted messages; a refused one that reached the file would break the
  // equality.
  std::string expectedRest = "\nlevel five\nstill open" + closing;
  std::string withCrLf;
  // Turns "\nlevel five" into "\r\nlevel five", as text mode does on writing.
  for (char c : expectedRest) withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(withCrLf, rest);
}

TEST_F(DebugOutput, AReopenedLogAppendsANewBanner) {
  ASSERT_NE(nullptr, OpenDebugFile());
  EXPECT_EQ(0, CloseDebugFile(1));
  ASSERT_NE(nullptr, OpenDebugFile());
  EXPECT_EQ(0, CloseDebugFile(1));
  const std::string content = ReadText(kLogPath);
  std::size_t openings = 0;
  // Searching on from at + 1 keeps the same banner from being found twice.
  for (std::size_t at = content.find("Opening time: "); at != std::string::npos; at = content.find("Opening time: ", at + 1))
    ++openings;
  EXPECT_EQ(2u, openings);
}

TEST_F(DebugOutput, VersionLine) {
  // The line appears although SetUp switched screen output off.
  EXPECT_EQ("\nSelvid: 1.11.6.6\n", Captured(1, [] { PrintDLLVersion(); }));
}

}  // namespace
