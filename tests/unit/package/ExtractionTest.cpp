// The extraction's block walk over packages in memory, with a target that records what it is
// asked to do: which files are made anew or appended to, which names are refused, which engine
// may start, how hostile framing ends the walk, and that a block streams in bounded pieces.
#include "stub/package/Extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/package/PackageImage.h"
#include "tests/unit/package/PlainNameCases.h"

namespace {

using testpkg::Framed;
using testpkg::U32;

// Stands in for the disk: it keeps what each file would hold and lists the calls in order. Names
// are used exactly as given, so data.bin and DATA.BIN have separate entries here although the
// extractor treats them as one file.
class RecordingTarget : public ExtractTarget {
 public:
  bool Open(const std::string& name, bool first) override {
    // Recorded before the refusal, so a failed attempt to open is listed too. Returning false
    // makes the extractor report the file through SaveFailed.
    opens.push_back(name + (first ? " new" : " append"));
    if (unopenable.count(name)) return false;
    open_ = name;
    // Only the first block of a name empties the file; a later one adds to what is there.
    if (first) files[name].clear();
    return true;
  }
  bool Write(const char* data, std::size_t size) override {
    largestWrite = std::max(largestWrite, size);
    ++writes;
    files[open_].append(data, size);
    return true;
  }
  void Close(std::uint32_t stamp, bool complete) override {
    closes.push_back(open_ + " " + std::to_string(stamp) + (complete ? " complete" : " incomplete"));
  }
  void SaveFailed(const std::string& name, bool refused, std::uint64_t dataSize) override {
    failures.push_back(name + (refused ? " refused " : " failed ") + std::to_string(dataSize));
  }
  void Step() override { ++steps; }
  // Returning false asks the walk to stop. The count starts at 1, so the default of -1 is not met
  // and the walk runs through.
  bool Round() override { return ++rounds != cancelAtRound; }

  std::vector<std::string> opens, closes, failures;
  std::map<std::string, std::string> files;
  std::map<std::string, bool> unopenable;
  int steps = 0, rounds = 0, cancelAtRound = -1;
  std::size_t largestWrite = 0, writes = 0;

 private:
  std::string open_;
};

// The second argument of Framed says whether the content is deflated: false here, true in Packed,
// which compresses the same content first.
std::string Stored(const std::string& name, const std::string& data, std::uint32_t stamp = 0) {
  return Framed(testpkg::FileContent(name, stamp, data), false);
}
std::string Packed(const std::string& name, const std::string& data, std::uint32_t stamp = 0) {
  return Framed(testpkg::Deflated(testpkg::FileContent(name, stamp, data)), true);
}

// The extractor lives as long as the walk because it remembers the names it has written; a new one
// would make a known file anew.
struct Walk {
  BlockExtractor extractor;
  RecordingTarget target;
  BlockExtractor::Outcome outcome = BlockExtractor::Outcome::Done;
};

// Two header tables first, as in a package's first volume.
void Extract(Walk& walk, const std::string& blocks) {
  // The two tables are not real deflate data despite their flag, so they must be passed over
  // without being unpacked. The 2 below matches their number.
  const std::string volume = Framed("tables", true) + Framed("info", true) + blocks;
  const MemorySource source(volume);
  walk.outcome = walk.extractor.ExtractVolume(source, 0, volume.size(), 2, walk.target);
}

TEST(Extraction, TheFirstBlockOfANameMakesTheFileAnewLaterOnesAppend) {
  Walk walk;
  // The stamps 5 to 8 differ so that the list of closes shows which block each came from. DATA.BIN
  // must append, because names are compared without regard to letter case.
  Extract(walk, Stored("data.bin", "one", 5) + Packed("DATA.BIN", "two", 6) + Packed("other.txt", "x", 7) +
                Stored("data.bin", "three", 8));
  EXPECT_EQ(BlockExtractor::Outcome::Done, walk.outcome);
  EXPECT_EQ((std::vector<std::string>{"data.bin new", "DATA.BIN append", "other.txt new", "data.bin append"}),
            walk.target.opens);
  // The middle block went to the recorder's DATA.BIN entry, so only "one" and "three" are joined
  // here.
  EXPECT_EQ("onethree", walk.target.files["data.bin"]);
  EXPECT_EQ((std::vector<std::string>{"data.bin 5 complete", "DATA.BIN 6 complete", "other.txt 7 complete",
                                      "data.bin 8 complete"}),
            walk.target.closes);
  EXPECT_EQ(4, walk.target.steps) << "one step per file block, so the bar ends with the last one";
  // Each frame is a 4-byte length and its content: 4 + 6 for "tables" and 4 + 4 for "info" make
  // 18.
  EXPECT_EQ(4u + 6u + 4u + 4u, walk.extractor.FirstFileOffset()) << "the file blocks begin behind both tables";
  // A second run of the same extractor (a later volume) goes on appending.
  const std::string later = Stored("data.bin", "four");
  const MemorySource source(later);
  walk.extractor.ExtractVolume(source, 0, later.size(), 2, walk.target);
  EXPECT_EQ("data.bin append", walk.target.opens.back());
}

TEST(Extraction, RefusesEveryNameThatIsNotPlainAndReadsTheBlockToItsEnd) {
  // Names with a star, a bar or a NUL are left out below, because these characters have a meaning
  // in the block's own header and would change how it is split.
  std::vector<std::string> names = plainnames::Devices();
  for (const std::string& name : plainnames::NotAFileName())
    if (!name.empty() && name.find('*') == std::string::npos && name.find('|') == std::string::npos &&
        name.find('\0') == std::string::npos)
      names.push_back(name);
  for (const std::string& name : names) {
    Walk walk;
    Extract(walk, Packed(name, "evil payload") + Stored("ok.txt", "fine"));
    EXPECT_EQ((std::vector<std::string>{"ok.txt new"}), walk.target.opens) << name;
    ASSERT_EQ(1u, walk.target.failures.size()) << name;
    // 12 is the length of "evil payload". The size is known only if the refused block is unpacked
    // to its end, which also lets the walk reach ok.txt.
    EXPECT_EQ(name + " refused 12", walk.target.failures[0]);
  }
}

TEST(Extraction, OnlyAnEngineThatThisRunWroteMayStart) {
  struct Case {
    const char* what;
    std::string blocks;
    std::string spec;
    bool mayStart;
  };
  // The star stands in a later item and not in the name. The extractor still reports the text as
  // its spec, so a caller must ask EngineWasWritten before it starts anything.
  const std::string escaping = "|x.txt|0|..\\..\\Windows\\System32\\calc.exe*|";
  const Case cases[] = {
      {"the engine block", Packed("Engine.exe* /q", "MZ") + Stored("a.txt", "a"), "Engine.exe* /q", true},
      {"engine name in another letter case", Stored("ENGINE.EXE", "MZ") + Stored("engine.exe*", ""), "engine.exe*",
       true},
      {"a star outside the name item", Framed(escaping + std::string(1, '\0') + "data", false), escaping, false},
      {"an engine path leaving the folder", Packed("..\\..\\calc.exe*", "MZ"), "", false},
      {"no engine block", Stored("a.txt", "a"), "", false},
  };
  for (const Case& c : cases) {
    Walk walk;
    Extract(walk, c.blocks);
    EXPECT_EQ(c.spec, walk.extractor.EngineSpec()) << c.what;
    EXPECT_EQ(c.mayStart, walk.extractor.EngineWasWritten()) << c.what;
  }
  Walk unwritable;
  // The key has no star: the mark is removed from the name before the file is opened.
  unwritable.target.unopenable["Engine.exe"] = true;
  Extract(unwritable, Packed("Engine.exe*", "MZ"));
  EXPECT_EQ("Engine.exe*", unwritable.extractor.EngineSpec());
  EXPECT_FALSE(unwritable.extractor.EngineWasWritten()) << "an engine that could not be written";
  EXPECT_EQ((std::vector<std::string>{"Engine.exe failed 2"}), unwritable.target.failures);
}

TEST(Extraction, HostileFramingEndsTheWalkAsCorruptWhileEmptyBlocksWriteNothing) {
  struct Case {
    const char* what;
    std::string blocks;
    BlockExtractor::Outcome outcome;
    std::vector<std::string> opens;
  };
  // A length that cannot fit ends the walk, but files before it remain: 5000 is announced and 5
  // bytes follow, after a.txt was written. A zero length or a header without its closing NUL costs
  // only that block, and a.txt behind it is still extracted.
  const Case cases[] = {
      {"a length past the volume end", Stored("a.txt", "a") + U32(5000) + "short", BlockExtractor::Outcome::Corrupt,
       {"a.txt new"}},
      {"length 0x80000000", U32(0x80000000u) + Stored("a.txt", "a"), BlockExtractor::Outcome::Corrupt, {}},
      {"a zero-length block", U32(0) + Stored("a.txt", "a"), BlockExtractor::Outcome::Done, {"a.txt new"}},
      {"a block without a NUL byte", Framed("|b.txt|1|no nul here", false) + Stored("a.txt", "a"),
       BlockExtractor::Outcome::Done, {"a.txt new"}},
  };
  for (const Case& c : cases) {
    Walk walk;
    Extract(walk, c.blocks);
    EXPECT_EQ(c.outcome, walk.outcome) << c.what;
    EXPECT_EQ(c.opens, walk.target.opens) << c.what;
    if (c.outcome == BlockExtractor::Outcome::Corrupt) {
      // A corrupt outcome has to come with a text that can be shown.
      EXPECT_FALSE(walk.extractor.Fault().empty()) << c.what;
    }
  }
}

TEST(Extraction, ALargeBlockStreamsInBoundedPiecesAndACancelStopsInsideIt) {
  // 64 MiB of zeros deflate to very little, so the bound has to hold for the output; limiting the
  // input alone would not do.
  const std::string big(64u << 20, '\0');
  const std::string blocks = Packed("big.bin", big) + Stored("after.txt", "later");
  Walk walk;
  Extract(walk, blocks);
  ASSERT_EQ(BlockExtractor::Outcome::Done, walk.outcome);
  EXPECT_EQ(big.size(), walk.target.files["big.bin"].size());
  EXPECT_LE(walk.target.largestWrite, BlockContentReader::kOutputPiece);
  // No write exceeds kOutputPiece, so at least size / kOutputPiece writes are needed to deliver it
  // all.
  EXPECT_GE(walk.target.writes, big.size() / BlockContentReader::kOutputPiece);
  EXPECT_GT(walk.target.rounds, static_cast<int>(walk.target.writes)) << "messages between the pieces of a block";

  Walk cancelled;
  // Round 20 falls inside the big block, so its file is already open and must be closed as
  // incomplete, while after.txt is not reached.
  cancelled.target.cancelAtRound = 20;
  Extract(cancelled, blocks);
  EXPECT_EQ(BlockExtractor::Outcome::Cancelled, cancelled.outcome);
  EXPECT_EQ((std::vector<std::string>{"big.bin 0 incomplete"}), cancelled.target.closes);
  EXPECT_EQ((std::vector<std::string>{"big.bin new"}), cancelled.target.opens) << "nothing after the cancel";
  EXPECT_TRUE(cancelled.target.failures.empty()) << "a cancel is no save failure";
}

}  // namespace
