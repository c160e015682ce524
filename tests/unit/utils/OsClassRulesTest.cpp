// The system class: the version correction, the classification table and the WOW64 rule.
#include <gtest/gtest.h>

#include "stub/util/OsClassRules.h"

using namespace osclass;

namespace {

// The build defaults to 0 because the NT rows of the table are told apart by major and minor
// alone; the version correction cases pass a real build.
VersionNumbers Nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0) {
  return {kPlatformNT, major, minor, build};
}

// Runs ClassFor over one row per outcome, the fallbacks included: an NT version without a row of
// its own gives kWinNT4, an unknown 9x version gives kWin95, and a platform that is neither gives
// 0.
TEST(OsClass, EveryRowOfTheTable) {
  struct Row {
    VersionNumbers version;
    bool on64, server;
    std::uint32_t code;
  };
  // After the version come on64 and then server. The order matters when adding rows: 6.0 with
  // false, true is kWin2008, while true, false is kWinVista64.
  const Row rows[] = {
      {{kPlatformWin32s, 3, 10, 0}, false, false, 0},
      {{kPlatform9x, 4, 0, 950}, false, false, kWin95},
      {{kPlatform9x, 4, 10, 1998}, false, false, kWin98},
      {{kPlatform9x, 4, 10, 3000}, false, false, kWinMe},  // 4.10 build 3000 counts as 4.90
      {{kPlatform9x, 4, 90, 3000}, false, false, kWinMe},
      {{kPlatform9x, 4, 3, 0}, false, false, kWin95},      // an unknown 9x version
      {Nt(4, 0), false, false, kWinNT4},
      {Nt(5, 0), false, false, kWin2000},
      {Nt(5, 1), false, false, kWinXP},
      {Nt(5, 2), false, false, kWin2003},
      {Nt(5, 2), true, false, kWinXP64},
      {Nt(6, 0), false, false, kWinVista},
      {Nt(6, 0), true, false, kWinVista64},
      {Nt(6, 0), false, true, kWin2008},
      {Nt(6, 0), true, true, kWin2008_64},
      {Nt(6, 1), false, false, kWin7},
      {Nt(6, 1), true, false, kWin7_64},
      {Nt(6, 1), true, true, kWin2008R2},
      {Nt(6, 1), false, true, kWin7},  // only 6.0 has a 32-bit server class
      {Nt(6, 2), false, false, kWin8},
      {Nt(6, 2), true, false, kWin8_64},
      {Nt(6, 2), true, true, kWin2012},
      {Nt(6, 3), false, false, kWin81},
      {Nt(6, 3), true, false, kWin81_64},
      {Nt(6, 3), true, true, kWin2012R2},
      {Nt(10, 0), false, false, kWin10},
      {Nt(10, 0), true, false, kWin10_64},
      {Nt(10, 0), true, true, kWin10_64},  // a 64-bit Windows 10 server is like the workstation
      {Nt(10, 0), false, true, kWin10},
      {Nt(6, 4), false, false, kWinNT4},   // an unrecognised NT version
      {Nt(6, 4), true, true, kWinNT4},
      {Nt(5, 1), true, false, kWinXP},     // no 64-bit XP class of 5.1
      {{3, 6, 1, 0}, false, false, 0},     // another platform
  };
  for (const Row& row : rows) {
    SystemFacts facts;
    facts.version = row.version;
    facts.on64BitWindows = row.on64;
    facts.server = row.server;
    const std::uint32_t code = ClassFor(facts);
    EXPECT_EQ(row.code, code) << row.version.platform << ":" << row.version.major << "." << row.version.minor
                              << " 64=" << row.on64 << " server=" << row.server;
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is 0 for a single
    // bit: 8 & 7 is 0, but 6 & 5 is 4. Zero itself is let through for the unclassified platforms.
    EXPECT_TRUE(code == 0 || (code & (code - 1)) == 0) << "always a single bit";
  }
}

// The product version is asked for when NT reports 6.3 or 6.4, but not for 6.2 or 10.0. Its first
// three numbers then replace major, minor and build, with dots or commas between them and any text
// after them ignored.
TEST(OsClass, From63OnKernel32sProductVersionTellsTheTruth) {
  const struct {
    VersionNumbers reported;
    const char* product;
    bool needed;
    // Not looked at when needed is false, since the loop moves on before the correction is called.
    VersionNumbers corrected;
  } cases[] = {
      {Nt(6, 3, 9600), "10.0.19041.1", true, Nt(10, 0, 19041)},
      {Nt(6, 3, 9600), "6.3.9600.17415", true, Nt(6, 3, 9600)},
      {Nt(6, 3, 9600), "10,0,17763,1", true, Nt(10, 0, 17763)},
      {Nt(6, 3, 9600), "10.0", true, Nt(10, 0, 0)},  // a missing number counts as 0
      {Nt(6, 3, 9600), "10.0.14393.0 (rs1_release.160715-1616)", true, Nt(10, 0, 14393)},
      {Nt(6, 3, 9600), "", true, Nt(6, 3, 9600)},    // no version resource: the reported numbers
      {Nt(6, 4, 1), "10.0.1.0", true, Nt(10, 0, 1)},
      {Nt(6, 2, 9200), "10.0.19041.1", false, Nt(6, 2, 9200)},
      {Nt(10, 0, 19041), "10.0.19041.1", false, Nt(10, 0, 19041)},  // minor 0: reported as is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.needed, NeedsProductVersion(c.reported)) << c.product;
    if (!c.needed) continue;
    const VersionNumbers v = CorrectedVersion(c.reported, c.product);
    EXPECT_EQ(c.corrected.major, v.major) << c.product;
    EXPECT_EQ(c.corrected.minor, v.minor) << c.product;
    EXPECT_EQ(c.corrected.build, v.build) << c.product;
    // The product string carries no platform, so the correction has to hand on the reported one;
    // ClassFor chooses its table by it.
    EXPECT_EQ(kPlatformNT, v.platform);
  }
  // Correction and classification together: 6.3 as reported would be kWin81, but the product
  // version makes it 10.0 and so kWin10. The first check relies on a new SystemFacts not being
  // marked as 64-bit.
  SystemFacts corrected;
  corrected.version = CorrectedVersion(Nt(6, 3, 9600), "10.0.19041.1");
  EXPECT_EQ(kWin10, ClassFor(corrected));
  corrected.on64BitWindows = true;
  EXPECT_EQ(kWin10_64, ClassFor(corrected));
}

// Starts from a complete set of bindings and takes away one at a time, so each of the seven is
// shown to be required by itself.
TEST(OsClass, Wow64NeedsEveryFunctionAndTheFlag) {
  Wow64Bindings all;
  all.nativeSystemInfo = all.isWow64Process = all.wow64Flag = all.disableRedirection = all.revertRedirection =
      all.systemWow64Directory = all.regDeleteKeyEx = true;
  EXPECT_TRUE(Wow64From(all));
  // Pointers to members let one loop clear each field in turn. A field added to Wow64Bindings has
  // to be set in the full set above and listed here, or its absence goes unchecked.
  bool Wow64Bindings::*const parts[] = {&Wow64Bindings::nativeSystemInfo,     &Wow64Bindings::isWow64Process,
                                        &Wow64Bindings::wow64Flag,            &Wow64Bindings::disableRedirection,
                                        &Wow64Bindings::revertRedirection,    &Wow64Bindings::systemWow64Directory,
                                        &Wow64Bindings::regDeleteKeyEx};
  for (auto part : parts) {
    // A fresh copy in each round keeps exactly one field false; clearing them in the full set
    // would add up and hide a field that is not looked at.
    Wow64Bindings missing = all;
    missing.*part = false;
    EXPECT_FALSE(Wow64From(missing));
  }
}

}  // namespace
