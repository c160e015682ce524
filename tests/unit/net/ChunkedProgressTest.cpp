/*
 * These tests check that progress lines depend on the bytes and time of a transfer and not on how
 * the reads were cut. ChunkedProgress splits each read into fixed chunks and hands one line per
 * completed chunk to the callback; Finish then reports a partial chunk that is left over. StepsFor
 * plays a whole body through that sequence, so that different read patterns can be compared line
 * by line.
 */
#include "stub/net/ChunkedProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/net/CommUtils.h"
#include "stub/net/TransferRules.h"

namespace {

// Feeds a body of `size` bytes in reads of the given sizes (repeated), one read per `tickStep`
// milliseconds, and returns the step lines.
std::vector<std::string> StepsFor(std::uint32_t size, const std::vector<std::uint32_t>& reads,
                                  std::uint32_t tickStep = 0) {
  std::vector<std::string> lines;
  std::uint32_t now = 5000;
  ChunkedProgress progress(size, [&](const std::string& line) { lines.push_back(line); });
  std::uint32_t received = 0;
  for (std::size_t i = 0; received < size; ++i) {
    // The pattern of read sizes repeats, and the last read is cut to what remains, so the total
    // received is exactly the size.
    const std::uint32_t count = std::min(reads[i % reads.size()], size - received);
    received += count;
    progress.Received(count, now, now + tickStep);
    now += tickStep;
  }
  progress.Received(0, now, now);  // the read that finds the end of the body
  progress.Finish(now);
  return lines;
}

TEST(ChunkedProgress, StepsOncePerChunkWhateverTheReadSize) {
  // 1000000 / 8192 is 122.07, hence 122 full chunks and a last one of 576 bytes. The maximum is
  // one more than the number of steps.
  const std::uint32_t size = 1000000;  // chunk 8192, 123 steps, maximum 124
  const std::vector<std::string> byChunk = StepsFor(size, {8192});
  ASSERT_EQ(123u, byChunk.size());
  EXPECT_EQ("8.0/976.6 KB", byChunk[0]);
  EXPECT_EQ("16.0/976.6 KB", byChunk[1]);
  // Index 120 is the 121st chunk: 121 * 8 KB = 968.0 KB.
  EXPECT_EQ("968.0/976.6 KB", byChunk[120]);
  EXPECT_EQ("976.6/976.6 KB", byChunk[122]);
  // The patterns cover reads of many chunks, reads one byte off a chunk in both directions, and
  // single bytes.
  const std::vector<std::vector<std::uint32_t>> readPatterns = {
      {262144}, {1048576}, {65536}, {1}, {1, 8191, 100000, 3, 8192, 20000}, {8193}, {8191}};
  for (const auto& reads : readPatterns) EXPECT_EQ(byChunk, StepsFor(size, reads)) << "first read " << reads[0];
  EXPECT_EQ(124u, ChunkedProgress(size, nullptr).Maximum());
}

TEST(ChunkedProgress, AFiveByteFileInOneReadStepsByteByByte) {
  const std::vector<std::string> expected = {"1/5 BytesArr", "2/5 BytesArr", "3/5 BytesArr", "4/5 BytesArr",
                                             "5/5 BytesArr"};
  EXPECT_EQ(expected, StepsFor(5, {262144}));
  EXPECT_EQ(expected, StepsFor(5, {1}));
  ChunkedProgress progress(5, nullptr);
  // So small a body gets a chunk of one byte, which gives five steps and a maximum of 6.
  EXPECT_EQ(1u, progress.Chunk());
  EXPECT_EQ(6u, progress.Maximum());
}

TEST(ChunkedProgress, ChunkSizedReadsGiveTheLinesOfOneMeterUpdatePerRead) {
  // The loop that read one chunk per call updated the meter once per read with the read's tick.
  const std::uint32_t size = 200000;  // chunk 8192, KB display
  std::uint32_t now = 5000;
  // The meter reads the tick through a reference to now, so now has to be advanced before each
  // Update.
  TBytesRate meter(true, false, [&] { return now; });
  std::vector<std::string> expected;
  for (std::uint32_t received = 0; received < size;) {
    const std::uint32_t count = std::min<std::uint32_t>(8192, size - received);
    received += count;
    now += 37;
    expected.push_back(meter.Update(size, received, count));
  }
  // Makes sure that the lines compared below do contain a speed; without it the tick handling
  // could go untested.
  ASSERT_NE(std::string::npos, expected.back().find("KB/Sec")) << expected.back();
  EXPECT_EQ(expected, StepsFor(size, {8192}, 37));
}

TEST(ChunkedProgress, TheSpeedIsThatOfTheTransferNotOfTheReadSize) {
  // 128 chunks of 8 KiB arrive in one read every 128 ms: 8,000 KB/s.
  const std::vector<std::string> lines = StepsFor(20u << 20, {1048576}, 128);
  ASSERT_EQ(2560u, lines.size());
  EXPECT_EQ("0.0/20.0 MB", lines[3]) << "no speed before the fifth step";
  EXPECT_EQ("1.0/20.0 MB   -   8000.00 KB/Sec", lines[127]);
  EXPECT_EQ("20.0/20.0 MB   -   8000.00 KB/Sec", lines.back());
}

TEST(ChunkedProgress, ALastPartialChunkStepsWhenTheBodyEnds) {
  std::vector<std::string> lines;
  ChunkedProgress progress(kUnknownSize, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(8192u, progress.Chunk());
  // 20000 = 2 * 8192 + 3616, so two steps come at once and the 3616 bytes wait for Finish.
  progress.Received(20000, 0, 10);
  EXPECT_EQ(2u, lines.size()) << "8192 and 16384 are complete chunks";
  progress.Finish(20);
  ASSERT_EQ(3u, lines.size());
  // An unknown size is displayed as a total of 4,096.0 MB. rfind with position 0 tests for a
  // prefix.
  EXPECT_EQ(0u, lines[2].rfind("0.0/4,096.0 MB", 0)) << lines[2];
  progress.Finish(30);
  EXPECT_EQ(3u, lines.size()) << "nothing is left to report";

  lines.clear();
  ChunkedProgress exact(16384 * 10, [&](const std::string& line) { lines.push_back(line); });
  exact.Received(16384, 0, 10);
  // The body ends here well short of the announced 163840 bytes; Finish reports leftover bytes,
  // not the distance to the total.
  exact.Finish(20);
  EXPECT_EQ(2u, lines.size()) << "a body that ends on a chunk boundary has no extra step";
}

}  // namespace
