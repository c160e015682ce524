// Blocks worked on by several threads: the ordered pipeline itself, then packages built,
// verified and extracted with different thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "tests/unit/kpack/KpackTestSupport.h"
#include "tests/unit/package/PackageImage.h"
#include "tools/pack/OrderedPipeline.h"
#include "tools/pack/PackageInspector.h"

namespace {

using kpacktest::TempFolder;

// Runs the ordered pipeline on its own with numbered items, then builds, verifies and extracts
// packages with one and several threads. The pipeline tests give Run a producer, which returns
// false at the end, and a consumer, while workers apply the transform; the values show whether
// order, capacity and failures are kept. The package tests write a fixed mix of inputs and demand
// the same bytes and the same fault message whatever the thread count. Block positions read from
// an intact package tell the damage test which bytes to change.
struct Number {
  int value = 0;
  // Set by the transform and compared in the consumer, which shows that the work was finished
  // before the item was handed on.
  std::uint64_t mixed = 0;
};

// Work whose length varies with the value, so that later items often finish first.
std::uint64_t Mix(int value) {
  std::uint64_t x = static_cast<std::uint64_t>(value) + 1;
  // Value 0 takes 21000 rounds, value 6 takes 3000, and value 7 starts again at 21000. Unsigned
  // arithmetic wraps, so the result is fixed and the consumer can compute it again.
  for (int i = 0; i < (7 - value % 7) * 3000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  return x;
}

TEST(OrderedPipeline, ConsumesInOrderWithAtMostCapacityItemsInFlight) {
  struct Case {
    unsigned workers;
    std::size_t capacity;
  } cases[] = {{1, 1}, {1, 3}, {3, 1}, {3, 6}, {8, 16}};
  for (const Case& c : cases) {
    const int count = 300;
    // Both callbacks use these plain ints without a lock, so the test counts on Run not calling
    // producer and consumer at the same time.
    int produced = 0;
    int consumed = 0;
    std::size_t mostInFlight = 0;
    kpack::OrderedPipeline<Number> pipeline(c.workers, c.capacity, [](Number& n) { n.mixed = Mix(n.value); });
    pipeline.Run(
        [&](Number& n) {
          if (produced == count) return false;
          n.value = produced++;
          // Taken after produced went up, so the new item counts itself: with capacity 1 the first
          // item gives 1 - 0 = 1, and a second one made before the first is consumed would give 2.
          mostInFlight = std::max(mostInFlight, static_cast<std::size_t>(produced - consumed));
          return true;
        },
        [&](Number& n) {
          EXPECT_EQ(n.value, consumed);
          EXPECT_EQ(n.mixed, Mix(consumed));
          ++consumed;
        });
    EXPECT_EQ(consumed, count) << c.workers << " workers";
    EXPECT_LE(mostInFlight, c.capacity) << c.workers << " workers";
  }
}

TEST(OrderedPipeline, AnEmptySequenceEndsAtOnce) {
  kpack::OrderedPipeline<Number> pipeline(4, 8, [](Number&) { ADD_FAILURE() << "transformed nothing"; });
  int consumed = 0;
  pipeline.Run([](Number&) { return false; }, [&](Number&) { ++consumed; });
  EXPECT_EQ(consumed, 0);
}

// A failure anywhere ends the run with that failure; a failed transform is raised at its
// item's turn, after every earlier item and before any later one.
TEST(OrderedPipeline, AFailureEndsTheRunAtItsTurn) {
  enum class Where { Produce, Transform, Consume };
  struct Case {
    Where where;
    int failing;
    int consumedBefore;  // -1: not fixed (the producer runs ahead of the consumer)
  } cases[] = {{Where::Transform, 0, 0}, {Where::Transform, 37, 37}, {Where::Consume, 5, 5}, {Where::Produce, 20, -1}};
  for (const Case& c : cases) {
    for (unsigned workers : {1u, 4u}) {
      int produced = 0;
      std::vector<int> consumed;
      kpack::OrderedPipeline<Number> pipeline(workers, 8, [&c](Number& n) {
        n.mixed = Mix(n.value);
        if (c.where == Where::Transform && n.value == c.failing) throw std::runtime_error("item " + std::to_string(n.value));
      });
      try {
        pipeline.Run(
            [&](Number& n) {
              if (c.where == Where::Produce && produced == c.failing) throw std::runtime_error("item " + std::to_string(produced));
              n.value = produced++;
              // Items 0 to 99 are delivered and the next call ends the run, so a swallowed failure
              // reaches the ADD_FAILURE below.
              return produced <= 100;
            },
            [&](Number& n) {
              // Thrown before the value is recorded, so a failure at item 5 leaves five entries, 0
              // to 4.
              if (c.where == Where::Consume && n.value == c.failing) throw std::runtime_error("item " + std::to_string(n.value));
              consumed.push_back(n.value);
            });
        ADD_FAILURE() << "no failure from item " << c.failing;
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "item " + std::to_string(c.failing));
      }
      for (std::size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], static_cast<int>(i));
      if (c.consumedBefore >= 0) {
        EXPECT_EQ(consumed.size(), static_cast<std::size_t>(c.consumedBefore)) << c.failing;
      }
      // This also bounds the row without a fixed count: a producer failing at item 20 allows at
      // most items 0 to 19.
      EXPECT_LT(consumed.size(), static_cast<std::size_t>(c.failing) + 1);
    }
  }
}

// Draws from 400 random words of 2 to 9 letters; their repetition makes the text compress, and the
// seed fixes the sequence of draws.
std::string WordText(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string word;
    for (unsigned n = 2 + generator() % 8; n > 0; --n) word += static_cast<char>('a' + generator() % 26);
    words.push_back(word);
  }
  std::string text;
  while (text.size() < size) text += words[generator() % words.size()] + (generator() % 12 == 0 ? "\n" : " ");
  text.resize(size);
  return text;
}

std::vector<RawBlock> RawBlocks(const std::string& path) {
  const FileSource source(path);
  const TGFileInfo info(source);
  BlockWalker walker(source, info.FirstBlockOffset(), info.BlocksEnd());
  std::vector<RawBlock> blocks;
  RawBlock block;
  std::string fault;
  while (walker.Next(block, fault) == BlockWalker::Step::Block) blocks.push_back(block);
  // The loop stops at a fault as well as at the end of the blocks; an empty fault text tells the
  // two apart.
  EXPECT_EQ(fault, "");
  return blocks;
}

// Files whose blocks compress, are stored after the samples, are stored after compressing
// (too small to shrink), and an empty one: about thirty blocks of every kind.
struct MixedInputs {
  std::string text = WordText(1500000, 3);
  std::string noise = kpacktest::RandomBytes(700000, 4);
  // The halves meet at 300000, a multiple of the block size of 150000, so two blocks are pure
  // noise and two are pure zeros.
  std::string mixed = kpacktest::RandomBytes(300000, 5) + std::string(300000, '\0');

  void WriteTo(const TempFolder& folder) const {
    folder.Write("Engine.exe", "MZ engine");
    folder.Write("text.txt", text);
    folder.Write("noise.bin", noise);
    folder.Write("mixed.bin", mixed);
    folder.Write("tiny.txt", "x");
    folder.Write("empty.dat", "");
  }
  static const char* Manifest() {
    return "stamp = 1290631709\nblock_size = 150000\n[engine]\nfile = Engine.exe\n"
           "[files]\ntext.txt\nnoise.bin\nmixed.bin\ntiny.txt\nempty.dat\n";
  }
};

TEST(KpackParallel, AnyThreadCountBuildsTheSameBytes) {
  TempFolder folder;
  const MixedInputs inputs;
  inputs.WriteTo(folder);
  for (unsigned threads : {1u, 2u, 7u})
    ASSERT_EQ(kpacktest::Build(folder, MixedInputs::Manifest(), "t" + std::to_string(threads) + ".exe", threads), "");
  const std::string one = folder.Read("t1.exe");
  EXPECT_EQ(folder.Read("t2.exe"), one);
  EXPECT_EQ(folder.Read("t7.exe"), one);

  // Both kinds of block are there, and the package holds what went in.
  const std::vector<RawBlock> blocks = RawBlocks(folder.Path("t7.exe"));
  // Engine, text, noise, mixed, tiny and empty in that order make 22; the empty file has a block
  // too.
  EXPECT_EQ(blocks.size(), 1u + 10 + 5 + 4 + 1 + 1);
  // The ten text blocks do not reach this alone; zeros from mixed.bin must have been compressed
  // too.
  EXPECT_GT(std::count_if(blocks.begin(), blocks.end(), [](const RawBlock& b) { return b.IsCompressed(); }), 10);
  EXPECT_GT(std::count_if(blocks.begin(), blocks.end(), [](const RawBlock& b) { return !b.IsCompressed(); }), 5);
  for (unsigned threads : {1u, 7u}) {
    const std::string out = folder.Path("x" + std::to_string(threads));
    const kpack::InspectResult extracted = kpack::ExtractPackage(folder.Path("t7.exe"), out, false, threads);
    ASSERT_TRUE(extracted.ok) << extracted.error;
    EXPECT_EQ(kpacktest::ReadFile(out + "/text.txt"), inputs.text);
    EXPECT_EQ(kpacktest::ReadFile(out + "/noise.bin"), inputs.noise);
    EXPECT_EQ(kpacktest::ReadFile(out + "/mixed.bin"), inputs.mixed);
    EXPECT_EQ(kpacktest::ReadFile(out + "/tiny.txt"), "x");
    EXPECT_TRUE(kpack::VerifyPackage(folder.Path("t7.exe"), false, threads).ok);
  }
}

// Several damaged blocks: every thread count names the first one.
TEST(KpackParallel, VerifyNamesTheFirstFaultWhateverTheThreadCount) {
  TempFolder folder;
  MixedInputs().WriteTo(folder);
  ASSERT_EQ(kpacktest::Build(folder, MixedInputs::Manifest(), "good.exe", 1), "");
  const std::string good = folder.Read("good.exe");
  const std::vector<RawBlock> blocks = RawBlocks(folder.Path("good.exe"));
  std::vector<std::size_t> compressed;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].IsCompressed()) compressed.push_back(i);
  ASSERT_GE(compressed.size(), 3u);
  // The second compressed block leaves at least one intact block before the damage, and with three
  // or more compressed blocks the last is a different one.
  const std::size_t first = compressed[1];
  const std::size_t later = compressed.back();

  enum class Damage { Checksum, Framing };
  // Both kinds of damage keep the file's length, so the other offsets and the trailer stay valid.
  // The checksum byte is found behind the block's 4-byte length. The framing damage overwrites
  // that length with 0x7FFFFFF0, the 2147483632 of the expected message.
  const auto damage = [&blocks](std::string& bytes, std::size_t block, Damage how) {
    if (how == Damage::Checksum)  // the last byte of a zlib stream is part of its Adler-32
      bytes[blocks[block].offset + 4 + blocks[block].bytes.size() - 1] ^= 0x01;
    else
      bytes.replace(blocks[block].offset, 4, testpkg::U32(0x7FFFFFF0));
  };
  const std::string firstName = "block " + std::to_string(first) + ": ";
  // In the row that mixes checksum and framing, a walk running ahead can meet the later fault
  // while the earlier block is still being checked; the earlier one must be named all the same.
  struct Case {
    Damage atFirst;
    Damage atLater;
    std::string message;
  } cases[] = {
      {Damage::Checksum, Damage::Checksum, firstName + "data error at offset " + std::to_string(blocks[first].offset)},
      {Damage::Checksum, Damage::Framing, firstName + "data error"},
      {Damage::Framing, Damage::Checksum, firstName + "block of 2147483632 bytes runs past the trailer"},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    damage(bad, first, c.atFirst);
    damage(bad, later, c.atLater);
    folder.Write("bad.exe", bad);
    for (unsigned threads : {1u, 2u, 7u}) {
      const kpack::InspectResult result = kpack::VerifyPackage(folder.Path("bad.exe"), false, threads);
      EXPECT_FALSE(result.ok) << c.message;
      EXPECT_EQ(result.error.rfind(c.message, 0), 0u) << threads << " threads: " << result.error;
    }
  }
}

}  // namespace
