/*
 * Drives a transfer guard with made-up clock values, so minutes of waiting are tested without
 * sleeping. A test builds a guard from a set of limits and a start time, reports arriving bytes
 * with Received, then asks on both sides of a bound: Verdict for the reason to stop, WaitAllowance
 * for the milliseconds left, ReadAllowance for the bytes left. The last test sorts source texts
 * into local paths, web addresses and refused ones.
 */
#include "stub/net/TransferGuard.h"

#include <gtest/gtest.h>

#include <vector>

#include "stub/net/TransferRules.h"

namespace {

constexpr std::uint64_t kStart = 5000000;  // the clock is anywhere when a transfer starts

// An empty verdict lets the transfer go on; any other text is the reason it ended.
bool Ended(const TransferGuard& guard, std::uint64_t now) { return !guard.Verdict(now).empty(); }

TEST(TransferGuard, SmallFileEndsOneMinuteAfterItsStartWhateverArrives) {
  TransferGuard guard(SmallFileLimits(1 << 20), kStart);
  // A byte every 30 s keeps the stall rule quiet; the deadline ends the transfer all the same.
  for (std::uint64_t t = 30000; t < 60000; t += 30000) guard.Received(1, kStart + t);
  EXPECT_FALSE(Ended(guard, kStart + 59999));
  EXPECT_EQ(1u, guard.WaitAllowance(kStart + 59999));
  EXPECT_TRUE(Ended(guard, kStart + 60000));
  EXPECT_EQ(0u, guard.WaitAllowance(kStart + 60000));
  EXPECT_NE(std::string::npos, guard.Verdict(kStart + 60000).find("60 s"));
}

TEST(TransferGuard, PackageHasItsSizeAtTheFloorRatePlusAMinute) {
  struct Case {
    std::uint64_t announced;
    std::uint64_t deadlineMs;
  };
  const std::vector<Case> cases = {
      {0, 60000}, {16384, 61000}, {16383, 60999}, {16384 * 600, 660000}, {0xFFFFFFFFull, 262143999 + 60000}};
  for (const Case& c : cases) {
    // The floor rate is 16384 bytes a second, rounded down to whole milliseconds: 16383 * 1000 /
    // 16384 = 999, plus 60000 gives 60999. The largest case needs a product wider than 32 bits.
    EXPECT_EQ(c.deadlineMs, PackageLimits(c.announced, c.announced + 100).overallMs) << c.announced;
    TransferGuard guard(PackageLimits(c.announced, c.announced + 100), kStart);
    // The largest case has only its deadline compared; walking to it in 30 s steps would take
    // about 8740 calls.
    if (c.deadlineMs > 2000000) continue;
    // A byte every 30 s: never a stall, only the deadline.
    for (std::uint64_t t = 30000; t < c.deadlineMs; t += 30000) guard.Received(1, kStart + t);
    EXPECT_FALSE(Ended(guard, kStart + c.deadlineMs - 1)) << c.announced;
    EXPECT_TRUE(Ended(guard, kStart + c.deadlineMs)) << c.announced;
  }
}

TEST(TransferGuard, AMinuteWithoutAByteEndsAPackageLongBeforeItsDeadline) {
  // 100 MiB at 16384 bytes a second is 6400 s, so the deadline lies at 6460 s and cannot be what
  // ends this transfer.
  TransferGuard guard(PackageLimits(100u << 20, (100u << 20) + 100), kStart);
  guard.Received(8192, kStart + 1000);
  EXPECT_FALSE(Ended(guard, kStart + 60999));
  EXPECT_EQ(1u, guard.WaitAllowance(kStart + 60999));
  guard.Received(1, kStart + 60999);  // one byte restarts the minute
  EXPECT_FALSE(Ended(guard, kStart + 120998));
  EXPECT_TRUE(Ended(guard, kStart + 120999));
  EXPECT_NE(std::string::npos, guard.Verdict(kStart + 120999).find("no byte for 60 s"));
  // Nothing at all from the start counts too.
  TransferGuard silent(PackageLimits(100u << 20, (100u << 20) + 100), kStart);
  EXPECT_TRUE(Ended(silent, kStart + 60000));
}

TEST(TransferGuard, ReadsStopOneByteBeyondTheBoundExactly) {
  TransferGuard guard(PackageLimits(1000, 1100), kStart);
  // The allowance is bound + 1 - received, here 1100 + 1 - 0. The extra byte is what tells a body
  // that is too long from one that ends exactly at the bound.
  EXPECT_EQ(1101u, guard.ReadAllowance());
  guard.Received(1000, kStart + 1);
  EXPECT_EQ(101u, guard.ReadAllowance());
  guard.Received(100, kStart + 2);
  EXPECT_FALSE(Ended(guard, kStart + 2));  // 1100 bytes: still within
  EXPECT_EQ(1u, guard.ReadAllowance());
  guard.Received(1, kStart + 3);
  EXPECT_EQ(0u, guard.ReadAllowance());
  EXPECT_TRUE(Ended(guard, kStart + 3));
  EXPECT_NE(std::string::npos, guard.Verdict(kStart + 3).find("longer than 1100 bytes"));
}

TEST(TransferGuard, WithoutLimitsNothingEnds) {
  TransferGuard guard(TransferLimits{}, kStart);
  guard.Received(UINT32_MAX, kStart);
  EXPECT_FALSE(Ended(guard, UINT64_MAX));
  EXPECT_EQ(kNoTransferLimit, guard.WaitAllowance(kStart));
  EXPECT_EQ(kNoTransferLimit, guard.ReadAllowance());
}

TEST(TransferGuard, AClockNearTheEndOfItsRangeDoesNotWrapTheDeadline) {
  // Start plus 60000 would wrap to 59989, and a time near the end of the range would then look
  // long past the deadline.
  TransferGuard guard(SmallFileLimits(10), UINT64_MAX - 10);
  EXPECT_FALSE(Ended(guard, UINT64_MAX - 1));
}

TEST(ClassifySource, OnlyDriveAndUncPathsAreLocal) {
  // A drive path needs a separator after the colon, so C:updates is refused, and a UNC path needs
  // a share as well as a server. A colon further on belongs to a port.
  const std::vector<std::pair<std::string, SourceKind>> cases = {
      {"C:\\Updates", SourceKind::LocalPath},
      {"c:/Updates", SourceKind::LocalPath},
      {"\\\\server\\share\\au", SourceKind::LocalPath},
      {"http://host/au", SourceKind::WebAddress},
      {"HTTPS://host/au", SourceKind::WebAddress},
      {"host/au", SourceKind::WebAddress},
      {"127.0.0.1:8080/au", SourceKind::WebAddress},
      {"localhost:8080/au", SourceKind::WebAddress},
      {"updates", SourceKind::WebAddress},  // a host's name, never the folder of that name
      {"updates\\sub", SourceKind::Refused},
      {"..\\updates", SourceKind::Refused},
      {".", SourceKind::Refused},
      {"./x", SourceKind::Refused},
      {"C:updates", SourceKind::Refused},
      {"\\updates", SourceKind::Refused},
      {"/updates", SourceKind::Refused},
      {"\\\\?\\C:\\updates", SourceKind::Refused},
      {"\\\\.\\pipe\\x", SourceKind::Refused},
      {"\\\\server", SourceKind::Refused},
      {"ftp://host/au", SourceKind::Refused},
      {"file://C:/au", SourceKind::Refused},
      {"", SourceKind::Refused},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(static_cast<int>(kind), static_cast<int>(ClassifySource(text))) << text;
}

}  // namespace
