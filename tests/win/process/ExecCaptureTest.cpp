// ExecAndCapture on real console programs: both streams, exit codes, the callback and its
// abort, a flood of output on both pipes, and programs that cannot start.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/util/ExecPipe.h"
#include "tests/win/process/FloodLines.h"
#include "tests/win/process/ProcessTestSupport.h"

namespace {

std::string ConsoleChild() { return proctest::BinFolder() + "au_consolechild.exe"; }

// The starting exitCode of 12345 matches no expected value, so a call that leaves it unset fails
// its test. chunks stays empty unless a callback is asked for.
struct Capture {
  bool ok = false;
  DWORD exitCode = 12345;
  std::string output, errors, chunks;
};

Capture RunCaptured(const std::string& program, const std::string& parameters, bool withCallback = false,
            const std::string& abortOn = std::string()) {
  Capture c;
  ExecCallback callback;
  if (withCallback) {
    callback = [&c, abortOn](const std::string& chunk, bool& abort) {
      c.chunks += chunk;
      // The search covers all text received so far, not just the new chunk, so a word split
      // between two chunks is still found.
      if (!abortOn.empty() && c.chunks.find(abortOn) != std::string::npos) abort = true;
    };
  }
  c.ok = ExecAndCapture(program, parameters, SW_HIDE, c.exitCode, c.output, c.errors, 1, callback);
  return c;
}

TEST(ExecAndCapture, BothStreamsAndTheExitCode) {
  // Only exit code 0 gives ok, yet the text is captured either way. 259 equals STILL_ACTIVE, which
  // GetExitCodeProcess also reports for a process that is still running.
  const struct {
    const char* parameters;
    bool ok;
    DWORD exitCode;
    const char* output;
    const char* errors;
  } rows[] = {
      {"/out=hello /err=oops /exit=0", true, 0, "hello", "oops"},
      {"/out=partial /exit=3", false, 3, "partial", ""},
      {"/err=only-errors /exit=259", false, 259, "", "only-errors"},  // the end is not taken from the code
      {"/exit=0", true, 0, "", ""},
  };
  for (const auto& row : rows) {
    const Capture c = RunCaptured(ConsoleChild(), row.parameters);
    EXPECT_EQ(row.ok, c.ok) << row.parameters;
    EXPECT_EQ(row.exitCode, c.exitCode) << row.parameters;
    EXPECT_EQ(row.output, c.output) << row.parameters;
    EXPECT_EQ(row.errors, c.errors) << row.parameters;
  }
}

TEST(ExecAndCapture, TheCallbackSeesEveryChunk) {
  const Capture c = RunCaptured(ConsoleChild(), "/out=first /err=second /exit=0", true);
  EXPECT_TRUE(c.ok);
  // The two streams may arrive in either order, so only the total (5 + 6 = 11 bytes) and the
  // presence of each text are checked.
  EXPECT_EQ(c.output.size() + c.errors.size(), c.chunks.size());
  EXPECT_NE(std::string::npos, c.chunks.find("first"));
  EXPECT_NE(std::string::npos, c.chunks.find("second"));
}

// 1 MB on standard output and 256 KB on standard error at once, far more than the pipes
// hold: neither pipe may block the other, and every byte arrives in order.
TEST(ExecAndCapture, AFloodOnBothStreamsArrivesWhole) {
  // A line is 64 bytes, so 16384 lines make 1048576 bytes. The child adds an error line at every
  // fourth n, numbered n / 4: 4096 lines, 262144 bytes.
  const long lines = 16384;
  const Capture c = RunCaptured(ConsoleChild(), "/flood=" + std::to_string(lines) + " /exit=7");
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(7u, c.exitCode);
  std::string expectedOut, expectedErr;
  for (long n = 0; n < lines; ++n) expectedOut += floodlines::Line('o', n);
  for (long n = 0; n < lines / 4; ++n) expectedErr += floodlines::Line('e', n);
  ASSERT_EQ(expectedOut.size(), c.output.size());
  ASSERT_EQ(expectedErr.size(), c.errors.size());
  // A plain comparison inside EXPECT_TRUE keeps a megabyte of text out of the failure message.
  EXPECT_TRUE(expectedOut == c.output) << "standard output differs";
  EXPECT_TRUE(expectedErr == c.errors) << "standard error differs";
}

TEST(ExecAndCapture, TheCallbackCanAbortTheProgram) {
  // Left alone, the child would sleep 60 seconds and end with 0, so 255 shows that it was cut
  // short. Text received before the abort is kept.
  const Capture c = RunCaptured(ConsoleChild(), "/out=started /wait=60000 /exit=0", true, "started");
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(255u, c.exitCode);
  EXPECT_EQ("started", c.output);
}

TEST(ExecAndCapture, AProgramPathWithABlankIsQuoted) {
  proctest::Scratch scratch("au_exec");
  const std::string program = scratch.Place("au_consolechild.exe", "With Blank\\child.exe");
  const Capture c = RunCaptured(program, "/out=quoted /exit=0");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ("quoted", c.output);
}

TEST(ExecAndCapture, ProgramsThatCannotStart) {
  const std::string missing = proctest::BinFolder() + "no_such_program.exe";
  const Capture absent = RunCaptured(missing, "/x", true);
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(21u, absent.exitCode);
  // The error text starts with the attempted command line. The fixed part " /x --- " has 8
  // characters, so anything beyond missing.size() + 8 is the reason.
  EXPECT_EQ(0u, absent.errors.find(missing + " /x --- ")) << absent.errors;
  EXPECT_GT(absent.errors.size(), missing.size() + 8) << "the system's reason follows";
  EXPECT_EQ(absent.errors + "\r\n", absent.chunks);

  // CreateProcess takes at most 32767 characters, which these 40005 exceed before the program path
  // is even added.
  const Capture tooLong = RunCaptured(ConsoleChild(), "/out=" + std::string(40000, 'x'), true);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(21u, tooLong.exitCode);
  EXPECT_EQ("Command line is too long", tooLong.errors);
  EXPECT_EQ("", tooLong.output);
  EXPECT_EQ("Command line is too long\r\n", tooLong.chunks);
}

}  // namespace
