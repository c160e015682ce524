/*
 * Cuts byte strings into length-prefixed blocks and checks what comes out, for well-formed and for
 * damaged input. Walk drives BlockWalker::Next and keeps whole blocks, which BlockContent and
 * ParseFileBlock then unpack and parse. Stream takes the other path, NextFrame followed by a
 * FileBlockReader that hands out the data in pieces. The streaming test runs both paths over the
 * same content and takes the whole-block result as the reference, so a change to header parsing
 * has to reach both.
 */
#include "stub/package/PackBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "stub/package/PackX.h"
#include "tests/unit/package/PackageImage.h"
#include "tests/unit/package/PlainNameCases.h"

namespace {

using namespace std::string_literals;
using testpkg::Framed;
using testpkg::U32;

// last is the step that ended the walk, and blocks holds what was read before it, so blocks ahead
// of a corrupt one are still there to look at.
struct Walked {
  std::vector<RawBlock> blocks;
  BlockWalker::Step last;
  std::string fault;
};

// The limit passed to the walker is the length of the input, so the bytes must hold blocks only,
// with no trailer behind them.
Walked Walk(const std::string& bytes) {
  const MemorySource source(bytes);
  BlockWalker walker(source, 0, bytes.size());
  Walked walked;
  RawBlock block;
  while ((walked.last = walker.Next(block, walked.fault)) == BlockWalker::Step::Block) walked.blocks.push_back(block);
  return walked;
}

TEST(PackBlocks, WalksStoredCompressedAndEmptyBlocks) {
  const std::string stored = testpkg::FileContent("a.txt", 5, "stored");
  const std::string packed = testpkg::FileContent("b.txt", 6, std::string(1000, 'b'));
  // A zero length is a block without content and does not end the walk: the compressed block
  // behind it must still be found.
  const Walked walked = Walk(Framed(stored, false) + U32(0) + Framed(testpkg::Deflated(packed), true));
  ASSERT_EQ(walked.last, BlockWalker::Step::End);
  ASSERT_EQ(walked.blocks.size(), 3u);
  EXPECT_EQ(BlockContent(walked.blocks[0]), stored);
  EXPECT_EQ(walked.blocks[1].length, 0);
  EXPECT_EQ(BlockContent(walked.blocks[1]), "");
  EXPECT_FALSE(ParseFileBlock(BlockContent(walked.blocks[1])).storesFile);
  EXPECT_TRUE(walked.blocks[2].IsCompressed());
  EXPECT_EQ(BlockContent(walked.blocks[2]), packed);
  // The offset is that of the block's length field, not of its bytes: 4 + 16 for the stored block
  // and 4 for the empty one give 24.
  EXPECT_EQ(walked.blocks[2].offset, 4 + stored.size() + 4);
}

TEST(PackBlocks, HostileLengthsAreCorrupt) {
  // A negative length announces stored bytes and a positive one compressed bytes, so both signs
  // need a case that overruns the input: -100 asks for 100 bytes where "short" has 5. INT_MIN
  // stands apart because its negation does not fit into 32 bits.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"INT_MIN", U32(0x80000000u) + "abcd"},
      {"past the end", U32(100) + "short"},
      {"negative past the end", U32(static_cast<std::uint32_t>(-100)) + "short"},
      {"INT_MAX", U32(0x7FFFFFFFu)},
      {"cut length", "\x05\x00"s},
      {"second block past the end", Framed("ok", false) + U32(50)},
  };
  for (const Case& c : cases) {
    const Walked walked = Walk(c.bytes);
    // In the last case the first block is intact, so the walk gets one block before it ends as
    // corrupt.
    EXPECT_EQ(walked.last, BlockWalker::Step::Corrupt) << c.what;
    EXPECT_FALSE(walked.fault.empty()) << c.what;
  }
}

TEST(PackBlocks, WalkStopsAtTheTrailerNotTheFileEnd) {
  const std::string blocks = Framed("one", false) + Framed("two", false);
  const std::string file = blocks + U32(3) + "rest";
  const MemorySource source(file);
  // The two blocks take 7 bytes each, so this limit is 16 and leaves 2 bytes after the second one,
  // although the source itself goes on.
  BlockWalker walker(source, 0, blocks.size() + 2);
  RawBlock block;
  std::string fault;
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Block);
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Block);
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Corrupt);  // 2 bytes cannot hold a length
  // With the limit at 14 the walk stops exactly behind a block, and that is the one place where it
  // ends without a fault.
  BlockWalker exact(source, 0, blocks.size());
  exact.Next(block, fault);
  exact.Next(block, fault);
  EXPECT_EQ(exact.Next(block, fault), BlockWalker::Step::End);
}

TEST(PackBlocks, FileBlockHeaders) {
  // The star parts the engine's name from its arguments. The s suffix keeps the NUL inside the
  // string, and the data starts right behind that NUL: 34 header bytes and the NUL itself give
  // offset 35.
  const FileBlock engine = ParseFileBlock("|Engine.exe*/silent /x|1290631709|\0MZ"s);
  EXPECT_TRUE(engine.storesFile);
  EXPECT_TRUE(engine.isEngine);
  EXPECT_EQ(engine.fileName, "Engine.exe");
  EXPECT_EQ(engine.engineArguments, "/silent /x");
  EXPECT_EQ(engine.stamp, 1290631709u);
  EXPECT_EQ(engine.dataOffset, 35u);
  const FileBlock numbered = ParseFileBlock("|00003#gf.par|12|\0"s);
  EXPECT_EQ(numbered.fileName, "00003#gf.par");
  EXPECT_FALSE(numbered.isEngine);
  struct Case {
    const char* what;
    std::string content;
  } noFile[] = {{"no NUL", "|a.txt|1|data"}, {"empty header", "\0data"s}, {"empty name", "||1|\0data"s},
                {"engine without a name", "|*args|1|\0x"s}, {"not a list", "abc\0x"s}};
  for (const Case& c : noFile) EXPECT_FALSE(ParseFileBlock(c.content).storesFile) << c.what;
  // A stamp that does not fit an unsigned 32-bit number reads as 0 and the block is still parsed;
  // 99999999999 is above the largest value, 4294967295.
  EXPECT_EQ(ParseFileBlock("|a|-5|\0"s).stamp, 0u);
  EXPECT_EQ(ParseFileBlock("|a|99999999999|\0"s).stamp, 0u);
}

// The same seed gives the same bytes, so a failure can be repeated. Bits 16 to 23 of the state are
// used because the lowest bits of such a generator repeat after a few steps.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned state = seed;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

struct Streamed {
  FileBlock header;
  std::string data;
  std::size_t largestPiece = 0;
};

// One block as the extraction reads it: header first, then the file's bytes piece by piece.
Streamed Stream(const std::string& framed) {
  const MemorySource source(framed);
  BlockWalker walker(source, 0, framed.size());
  BlockFrame frame;
  std::string fault;
  Streamed streamed;
  // Without a block the result keeps its initial values, and the comparisons in the caller show
  // the difference.
  if (walker.NextFrame(frame, fault) != BlockWalker::Step::Block) return streamed;
  FileBlockReader reader(source, frame);
  streamed.header = reader.Header();
  const char* piece = nullptr;
  std::size_t size = 0;
  while (reader.NextData(piece, size)) {
    streamed.data.append(piece, size);
    streamed.largestPiece = std::max(streamed.largestPiece, size);
  }
  return streamed;
}

TEST(PackBlocks, StreamingReadsWhatTheWholeBlockHolds) {
  const std::string longArguments(300000, 'x');
  // For the two limit cases, the bars and the name make up kMaxFileHeader bytes in the first, so
  // its NUL sits at exactly that index, and one byte more in the second.
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"no data", testpkg::FileContent("empty.txt", 7, "")},
      {"one byte", testpkg::FileContent("one.bin", 8, "z")},
      {"random megabytes", testpkg::FileContent("r.bin", 9, RandomBytes(3u << 20, 5))},
      {"zeros, many pieces", testpkg::FileContent("z.bin", 10, std::string(5u << 20, '\0'))},
      {"header at the limit", "|" + std::string(kMaxFileHeader - 2, 'n') + "|" + std::string(1, '\0') + "data"},
      {"header past the limit", "|" + std::string(kMaxFileHeader - 1, 'n') + "|" + std::string(1, '\0') + "data"},
      {"engine with long arguments", "|Engine.exe*" + longArguments + "|1|" + std::string(1, '\0') + "MZ"},
      {"no NUL byte", "|a.txt|1|" + RandomBytes(200000, 3)},
  };
  for (const Case& c : cases) {
    const FileBlock whole = ParseFileBlock(c.content);
    for (bool compressed : {false, true}) {
      const std::string framed = Framed(compressed ? testpkg::Deflated(c.content) : c.content, compressed);
      const Streamed streamed = Stream(framed);
      const std::string label = std::string(c.what) + (compressed ? " (compressed)" : " (stored)");
      EXPECT_EQ(whole.hasHeader, streamed.header.hasHeader) << label;
      EXPECT_EQ(whole.header, streamed.header.header) << label;
      EXPECT_EQ(whole.fileName, streamed.header.fileName) << label;
      EXPECT_EQ(whole.stamp, streamed.header.stamp) << label;
      EXPECT_EQ(whole.engineArguments, streamed.header.engineArguments) << label;
      if (whole.hasHeader) {
        // EXPECT_TRUE on a comparison keeps a failure from printing megabytes, as EXPECT_EQ would.
        // The data is compared only with a header, since dataOffset is what marks its start.
        EXPECT_TRUE(c.content.substr(whole.dataOffset) == streamed.data) << label;
      }
      EXPECT_LE(streamed.largestPiece, BlockContentReader::kOutputPiece) << label;
    }
  }
  // The indexes 4 and 5 are the two limit cases, so a new case belongs at the end of the array.
  EXPECT_TRUE(ParseFileBlock(cases[4].content).hasHeader) << "a NUL byte at the limit still ends a header";
  EXPECT_FALSE(ParseFileBlock(cases[5].content).hasHeader) << "one byte further it does not";
}

TEST(PackBlocks, AStreamedBlockFailsWithTheInflatersTexts) {
  // The random part hardly shrinks while the run of x nearly vanishes, so the middle of the
  // compressed stream, where a bit is flipped below, lies in the random part.
  const std::string good = testpkg::Deflated(RandomBytes(400000, 2) + std::string(400000, 'x'));
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
  std::string badAdler = good;
  // A zlib stream ends with its four Adler-32 bytes, so this leaves the compressed data intact and
  // spoils the checksum alone.
  badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
  struct Case {
    const char* what;
    std::string block;
    const char* text;
  } cases[] = {
      {"last byte cut off", good.substr(0, good.size() - 1), "buffer error"},
      {"half of it", good.substr(0, good.size() / 2), "buffer error"},
      {"flipped byte", flipped, "data error"},
      {"wrong Adler-32", badAdler, "data error"},
      {"not zlib at all", "\x12\x34garbage", "data error"},
      {"trailing bytes", good + "garbage behind the stream", nullptr},
  };
  for (const Case& c : cases) {
    RawBlock block;
    // The positive length marks the block as compressed, which is what makes BlockContent inflate
    // it.
    block.length = static_cast<std::int32_t>(c.block.size());
    block.bytes = c.block;
    std::string error = "no error";
    try {
      BlockContent(block);
    } catch (const EZLibError& failure) {
      error = failure.what();
    }
    // A null text means that no exception is expected: bytes behind the end of the stream are
    // ignored.
    EXPECT_EQ(c.text ? c.text : "no error", error) << c.what;
  }
}

TEST(PackBlocks, PlainFileNames) {
  for (const std::string& name : plainnames::Plain()) EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (const std::string& name : plainnames::Devices()) EXPECT_FALSE(IsPlainFileName(name)) << name;
  for (const std::string& name : plainnames::NotAFileName()) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

}  // namespace
