/*
 * Checks how version texts, registry numbers and processor facts are turned into the values that
 * the version rules compare. Most tests walk a table of inputs and call one pure function per row,
 * so the rows do not depend on each other. The cache test differs: it feeds ProcessorTypeCache
 * through two globals and counts how often the facts are asked for, so its steps must run in the
 * order written.
 */
#include "selvid/core/VersionRules.h"

#include <gtest/gtest.h>

#include "selvid/core/ProcessorTypeCache.h"

namespace selvid {
namespace {

TEST(ParseVersionText, ReadsLikePercentDDotDDotD) {
  // Reading stops at the first part that is no number and leaves the rest 0: "6.x.2" gives 6.0.0,
  // not 6.0.2. A part too large for int is held at 2147483647 and the next part is still read.
  const struct {
    const char* text;
    int major, minor, build;
  } cases[] = {
      {"6.1.7600", 6, 1, 7600}, {"10.0.14393", 10, 0, 14393}, {"6.1", 6, 1, 0}, {"6", 6, 0, 0},
      {"", 0, 0, 0},            {"x.1.2", 0, 0, 0},           {"6.x.2", 6, 0, 0}, {" 6. 2.9", 6, 2, 9},
      {"6.3.9600 extra", 6, 3, 9600}, {"99999999999.1", 2147483647, 1, 0}, {"-1.2", -1, 2, 0},
  };
  for (const auto& c : cases) {
    const WinVersion v = ParseVersionText(c.text);
    EXPECT_EQ(c.major, v.major) << c.text;
    EXPECT_EQ(c.minor, v.minor) << c.text;
    EXPECT_EQ(c.build, v.build) << c.text;
  }
  EXPECT_EQ(0, ParseVersionText(nullptr).major);
}

TEST(VersionRange, MinimumAndMaximumCompareMajorMinorThenBuild) {
  const WinVersion w7{6, 1, 7601};
  EXPECT_TRUE(IsAtLeast(w7, {6, 1, 0}));
  EXPECT_TRUE(IsAtLeast(w7, {6, 1, 7601}));
  EXPECT_FALSE(IsAtLeast(w7, {6, 1, 7602}));
  // The build only decides when major and minor are equal, so 5.9.99999 is still below 6.1.7601.
  EXPECT_TRUE(IsAtLeast(w7, {5, 9, 99999}));
  EXPECT_FALSE(IsAtLeast(w7, {6, 2, 0}));
  EXPECT_FALSE(IsAtMost(w7, {6, 1, 0}));
  EXPECT_TRUE(IsAtMost(w7, {6, 1, 7601}));
  EXPECT_TRUE(IsAtMost(w7, {6, 2, 0}));
  EXPECT_FALSE(IsAtMost(w7, {5, 2, 99999}));
}

TEST(VersionText, ValidWindowsRows) {
  const WinVersion w7{6, 1, 7601};
  const WinVersion w2016{10, 0, 14393};
  const WinVersion unreadable{0, 0, 0};
  // Both limits must hold, and an attribute without a quoted value fails the whole text even when
  // the other limit is met.
  const struct {
    const char* text;
    WinVersion running;
    bool valid;
  } cases[] = {
      {"winminver=\"6.1\"", w7, true},
      {"winmaxver=\"6.1\"", w7, false},  // build 7601 > 0
      {"winminver=\"6.2.0\" winmaxver=\"6.3.9600\"", w2016, false},
      {"winminver=\"6.1.7600\" winmaxver=\"10.0.14393\"", w2016, true},
      {"winminver=\"6.1.7600\" winmaxver=\"10.0.14393\"", w7, true},
      {"winminver=6.1 winmaxver=\"10.0\"", w7, false},  // the minimum has no value
      {"winmaxver=\"10.0\" winminver", w7, false},
      {"winminver=6.1", w7, false},
      {"winminver=\"\"", w7, false},
      {"", w7, false},
      {"winmaxver=\"6.3\"", unreadable, true},  // an unreadable version compares as 0.0.0
      {"winminver=\"6.1\"", unreadable, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, IsVersionTextSatisfied(c.text, c.running)) << c.text;
  EXPECT_FALSE(IsVersionTextSatisfied(nullptr, w7));
}

TEST(RegistryNumbers, OnlyTheFirstByteOfADwordCountsAsASignedByte) {
  EXPECT_EQ(10, VersionNumberFromFirstByte(10));
  EXPECT_EQ(127, VersionNumberFromFirstByte(127));
  // Values from 128 up wrap by 256: 128 becomes -128 and 255 becomes -1.
  EXPECT_EQ(-128, VersionNumberFromFirstByte(128));
  EXPECT_EQ(-1, VersionNumberFromFirstByte(255));
  EXPECT_EQ(14393, LeadingNumber("14393"));
  EXPECT_EQ(9600, LeadingNumber("9600.x"));
  EXPECT_EQ(0, LeadingNumber("x9600"));
  EXPECT_EQ(0, LeadingNumber(""));
}

TEST(ProcessorType, FromArchitectureWow64AndItsVariable) {
  const struct {
    ProcessorFacts facts;
    int type;
  } cases[] = {
      {{9, false, nullptr}, kProcessorX64},  // a 64-bit process: never WOW64
      {{6, false, nullptr}, kProcessorX64},  // any architecture but x86
      {{0, false, nullptr}, kProcessorX86},
      {{0, true, "AMD64"}, kProcessorX64},
      {{0, true, "IA64"}, kProcessorItanium},
      {{0, true, nullptr}, kProcessorUndetermined},
      {{0, true, "ARM64"}, kProcessorUndetermined},
      {{0, true, "amd64"}, kProcessorUndetermined},
  };
  // The architecture may be null here; GoogleTest prints a null C string as (null).
  for (const auto& c : cases) EXPECT_EQ(c.type, ProcessorTypeFrom(c.facts)) << c.facts.architecture;
}

ProcessorFacts g_facts;
int g_factsAsked = 0;
// Reads its answer from g_facts, so a test can change the facts after the cache was built.
ProcessorFacts ScriptedFacts() {
  ++g_factsAsked;
  return g_facts;
}

TEST(ProcessorType, CacheAsksAgainOnlyWhileUndetermined) {
  g_factsAsked = 0;
  g_facts = {0, true, nullptr};
  ProcessorTypeCache cache(ScriptedFacts);
  EXPECT_EQ(kProcessorUndetermined, cache.Get());
  EXPECT_EQ(kProcessorUndetermined, cache.Get());
  EXPECT_EQ(2, g_factsAsked);
  g_facts = {0, true, "AMD64"};
  EXPECT_EQ(kProcessorX64, cache.Get());
  // These facts alone would give x86, so getting x64 again proves that the stored type was
  // returned. The count of 3 is two undetermined answers plus the one that was kept.
  g_facts = {0, false, nullptr};
  EXPECT_EQ(kProcessorX64, cache.Get());  // kept, not asked again
  EXPECT_EQ(3, g_factsAsked);
}

}  // namespace
}  // namespace selvid
