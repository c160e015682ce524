#include "stub/package/PackBlocks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "stub/package/PackX.h"
#include "tests/unit/package/PackageImage.h"

namespace {

using namespace std::string_literals;
using testpkg::Framed;
using testpkg::U32;

struct Walked {
  std::vector<RawBlock> blocks;
  BlockWalker::Step last;
  std::string fault;
};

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
  const Walked walked = Walk(Framed(stored, false) + U32(0) + Framed(testpkg::Deflated(packed), true));
  ASSERT_EQ(walked.last, BlockWalker::Step::End);
  ASSERT_EQ(walked.blocks.size(), 3u);
  EXPECT_EQ(BlockContent(walked.blocks[0]), stored);
  EXPECT_EQ(walked.blocks[1].length, 0);
  EXPECT_EQ(BlockContent(walked.blocks[1]), "");
  EXPECT_FALSE(ParseFileBlock(BlockContent(walked.blocks[1])).storesFile);
  EXPECT_TRUE(walked.blocks[2].IsCompressed());
  EXPECT_EQ(BlockContent(walked.blocks[2]), packed);
  EXPECT_EQ(walked.blocks[2].offset, 4 + stored.size() + 4);
}

TEST(PackBlocks, HostileLengthsAreCorrupt) {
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
    EXPECT_EQ(walked.last, BlockWalker::Step::Corrupt) << c.what;
    EXPECT_FALSE(walked.fault.empty()) << c.what;
  }
}

TEST(PackBlocks, WalkStopsAtTheTrailerNotTheFileEnd) {
  const std::string blocks = Framed("one", false) + Framed("two", false);
  const std::string file = blocks + U32(3) + "rest";
  const MemorySource source(file);
  BlockWalker walker(source, 0, blocks.size() + 2);
  RawBlock block;
  std::string fault;
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Block);
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Block);
  EXPECT_EQ(walker.Next(block, fault), BlockWalker::Step::Corrupt);  // 2 bytes cannot hold a length
  BlockWalker exact(source, 0, blocks.size());
  exact.Next(block, fault);
  exact.Next(block, fault);
  EXPECT_EQ(exact.Next(block, fault), BlockWalker::Step::End);
}

TEST(PackBlocks, FileBlockHeaders) {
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
  EXPECT_EQ(ParseFileBlock("|a|-5|\0"s).stamp, 0u);
  EXPECT_EQ(ParseFileBlock("|a|99999999999|\0"s).stamp, 0u);
}

TEST(PackBlocks, PlainFileNames) {
  const char* plain[] = {"Setup.txt",   "00003#gf.par", "a",           "x.tar.gz", "Console.txt", "COM10",
                         "name with blanks.txt", "Engine.exe", ".hidden", "consent.txt", "x..y"};
  const char* notPlain[] = {"",        ".",       "..",      "../x",     "a/b",      "a\\b",   "C:x",
                            "C:\\x",   "a*b",     "a?",      "a|b",      "trail.",   "trail ", "CON",
                            "con.txt", "nul",     "COM1",    "lpt9.log", "a\x01b",   "\"q\"",  "<x>",
                            "..\\x",  "x:stream", "\\\\srv\\s\\x", "a.txt.", "a ", "nul.txt", "Lpt1", "a\tb"};
  for (const char* name : plain) EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (const char* name : notPlain) EXPECT_FALSE(IsPlainFileName(name)) << name;
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
}

}  // namespace
