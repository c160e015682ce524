/*
 * Checks the text helpers for debug output: splitting into chunks, the layout of log lines, the
 * log file's name, line ends and the length of a wait. ChunkBuffer collects what is written and
 * passes it to a sink at each line end or when 128 bytes are full. The other functions turn their
 * arguments into a result, so their tests compare plain values.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "stub/util/DebugText.h"

using namespace debugtext;

namespace {

// Text still waiting without a line end when the buffer goes away is not among the returned
// chunks.
std::vector<std::string> ChunksOf(const std::string& written) {
  std::vector<std::string> chunks;
  ChunkBuffer buffer([&](const std::string& chunk) { chunks.push_back(chunk); });
  buffer.Write(written);
  return chunks;
}

// 300 characters and the line end make 302 bytes: 128 + 128 + 46.
TEST(ChunkBuffer, SendsALongLineIn128ByteChunks) {
  const std::vector<std::string> chunks = ChunksOf(std::string(300, 'x') + "\r\n");
  ASSERT_EQ(3u, chunks.size());
  EXPECT_EQ(128u, chunks[0].size());
  EXPECT_EQ(128u, chunks[1].size());
  EXPECT_EQ(std::string(44, 'x') + "\r\n", chunks[2]);
}

// 126 + 2 fills a chunk exactly, and no empty chunk may follow it. "tail" has no line end and is
// not sent.
TEST(ChunkBuffer, SendsEachShortLineWhole) {
  const std::string line126 = std::string(126, 'a') + "\r\n";
  const std::vector<std::string> chunks = ChunksOf(line126 + "b\r\n" + "tail");
  ASSERT_EQ(2u, chunks.size());
  EXPECT_EQ(line126, chunks[0]);
  EXPECT_EQ("b\r\n", chunks[1]);
}

TEST(ChunkBuffer, AFailingSinkLosesOnlyItsChunk) {
  std::vector<std::string> chunks;
  bool fail = true;
  ChunkBuffer buffer([&](const std::string& chunk) {
    // exchange returns true once, so the first chunk fails and the second goes through. The
    // exception must not leave Write.
    if (std::exchange(fail, false)) throw std::runtime_error("viewer gone");
    chunks.push_back(chunk);
  });
  buffer.Write("one\r\n");
  buffer.Write("two\r\n");
  EXPECT_EQ(std::vector<std::string>{"two\r\n"}, chunks);
}

TEST(ExceptionLine, LabelsEachFieldThatIsThere) {
  EXPECT_EQ(" ---  [ Method = YieldX ]  [ ErrMsg = Access violation ] ", ExceptionLine("YieldX", "", "Access violation"));
  EXPECT_EQ(" --- ", ExceptionLine("", "", ""));
  EXPECT_EQ(" ---  [ Method = m ]  [ Remark = r ]  [ ErrMsg = e ] ", ExceptionLine("m", "r", "e"));
}

// The check for "X_" respects case, so "x_upd" gets the prefix too. Only the last extension is
// replaced.
TEST(StubLogFileName, PutsX_InFrontUnlessItIsThere) {
  EXPECT_EQ("C:\\Apps\\X_Upd.log", StubLogFileNameFor("C:\\Apps\\Upd.exe"));
  EXPECT_EQ("C:\\Apps\\X_Upd.log", StubLogFileNameFor("C:\\Apps\\X_Upd.exe"));
  EXPECT_EQ("C:\\Apps\\X_x_upd.log", StubLogFileNameFor("C:\\Apps\\x_upd.exe"));
  EXPECT_EQ("C:\\Apps\\X_Upd.v2.log", StubLogFileNameFor("C:\\Apps\\Upd.v2.exe"));
}

// Longer ids are not cut.
TEST(StubLogLine, PadsTheThreadIdToFivePlaces) {
  EXPECT_EQ("15/12/26 10:22:58   123   Hello", StubLogLine("15/12/26 10:22:58", 123, "   ", "Hello"));
  EXPECT_EQ("d 1234567 XHi", StubLogLine("d", 1234567, " X", "Hi"));
  EXPECT_EQ("d     7   ", StubLogLine("d", 7, "   ", ""));
}

// A "\r\n" pair is one line end, but "\n\r" is two. The length 5 is given so that the NUL, which
// also becomes a line end, is part of the text.
TEST(DebugFileText, TurnsEveryLineEndIntoCrLf) {
  EXPECT_EQ("a\r\nb\r\nc", DebugFileText("a\nb\rc"));
  EXPECT_EQ("a\r\n\r\nb", DebugFileText(std::string("a\r\n\0b", 5)));
  EXPECT_EQ("\r\n\r\n", DebugFileText("\n\r"));
}

// A tenth of 500 is 50, cut to 25; a tenth of 5 rounds down to 0 and is raised to 1.
TEST(WaitSlice, IsATenthClampedTo1To25) {
  EXPECT_EQ(25u, WaitSlice(0, 500));
  EXPECT_EQ(10u, WaitSlice(0, 100));
  EXPECT_EQ(1u, WaitSlice(0, 5));
  EXPECT_EQ(1u, WaitSlice(1, 1000));
}

}  // namespace
