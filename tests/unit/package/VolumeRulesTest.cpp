// The portable rules of multi-volume packages: the volume names, the disk prompt's text and
// which file may continue a package.
#include <gtest/gtest.h>

#include "stub/package/PackX.h"
#include "stub/package/VolumeRules.h"

namespace {

// The suffix has to be the whole ".001" at the very end: ".0011" and ".002" stay in the name. The
// dot belongs to it, so ".001" alone leaves an empty base while "001" is returned unchanged.
TEST(VolumeRules, TheBaseDropsOnlyAFinalDotZeroZeroOne) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"D:\\Setup.exe.001", "D:\\Setup.exe"}, {"D:\\Setup.exe.0011", "D:\\Setup.exe.0011"},
      {"D:\\Setup.exe", "D:\\Setup.exe"},     {"D:\\Setup.exe.002", "D:\\Setup.exe.002"},
      {".001", ""},                           {"001", "001"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, volumes::VolumeBase(c.path)) << c.path;
}

// Numbers are filled up with zeros, so 2 gives ".002" and 10 gives ".010". The largest permitted
// number, kMaxVolumes, still fits the three digits as ".999".
TEST(VolumeRules, VolumeNamesHaveThreeDigits) {
  EXPECT_EQ("D:\\Setup.exe.002", volumes::VolumePath("D:\\Setup.exe", 2));
  EXPECT_EQ("D:\\Setup.exe.010", volumes::VolumePath("D:\\Setup.exe", 10));
  EXPECT_EQ("D:\\Setup.exe.999", volumes::VolumePath("D:\\Setup.exe", volumes::kMaxVolumes));
}

// A prompt without the placeholder comes back as it is, and so does one whose placeholder lacks
// the closing '>'.
TEST(VolumeRules, TheDiskNumberReplacesEveryPlaceholderInAnyLetterCase) {
  const struct {
    const char* prompt;
    int volume;
    const char* shown;
  } cases[] = {
      {"Please insert <B>DISK #<DISK_NUM></B> and press OK to continue", 10,
       "Please insert <B>DISK #10</B> and press OK to continue"},
      {"Disk <disk_num> of <Disk_Num>?", 2, "Disk 2 of 2?"},
      {"Insert the next disc, then press OK.", 3, "Insert the next disc, then press OK."},
      {"<DISK_NUM", 4, "<DISK_NUM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, volumes::DiskPromptText(c.prompt, c.volume)) << c.prompt;
}

// Sets the magic, set, number and length; other fields keep what a new Trailer holds.
Trailer VolumeTrailer(std::uint32_t magic, std::uint32_t set, std::uint32_t number) {
  Trailer trailer;
  trailer.SetU32(Trailer::kMagic, magic);
  trailer.SetU32(Trailer::kVolumeSet, set);
  trailer.SetU32(Trailer::kVolumeNumber, number);
  trailer.SetU32(Trailer::kLength, kTrailerLength);
  return trailer;
}

// When the first volume names no set, neither set nor number is compared, so set 77 with number 9
// is taken as volume 2. The magic is still required in that case.
TEST(VolumeRules, OnlyTheNextVolumeOfTheSameSetContinuesAPackage) {
  const Trailer first = VolumeTrailer(kPackageMagic, 0x1234ABCD, 1);
  const Trailer older = VolumeTrailer(kPackageMagic, 0, 0);  // a package that names no set
  const struct {
    const char* name;
    // A reference, so the trailers declared above must outlive the table.
    const Trailer& first;
    Trailer volume;
    int number;
    const char* refusal;  // part of it; empty: taken
  } cases[] = {
      {"next of the set", first, VolumeTrailer(kPackageMagic, 0x1234ABCD, 2), 2, ""},
      {"tenth", first, VolumeTrailer(kPackageMagic, 0x1234ABCD, 10), 10, ""},
      {"no magic", first, VolumeTrailer(0, 0x1234ABCD, 2), 2, "no volume of a package"},
      {"another set", first, VolumeTrailer(kPackageMagic, 0x1234ABCE, 2), 2, "another package"},
      {"no set", first, VolumeTrailer(kPackageMagic, 0, 2), 2, "another package"},
      {"wrong number", first, VolumeTrailer(kPackageMagic, 0x1234ABCD, 3), 2, "it is volume 3, not volume 2"},
      {"the first again", first, VolumeTrailer(kPackageMagic, 0x1234ABCD, 1), 2, "it is volume 1, not volume 2"},
      {"older package", older, VolumeTrailer(kPackageMagic, 77, 9), 2, ""},
      {"older package, no magic", older, VolumeTrailer(0, 0, 0), 2, "no volume of a package"},
  };
  for (const auto& c : cases) {
    const std::string refusal = volumes::VolumeRefusal(c.first, c.volume, c.number);
    // An empty expectation needs its own exact comparison: find("") succeeds at position 0 of any
    // string, so the search below would accept every refusal.
    if (std::string(c.refusal).empty())
      EXPECT_EQ("", refusal) << c.name;
    else
      EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << c.name << ": " << refusal;
  }
  // The path is set in bold and the closing full stop is added by the function, so the reason is
  // passed without one.
  EXPECT_EQ("<B>Setup cannot go on with D:\\Setup.exe.002</B><P><P>it belongs to another package.",
            volumes::VolumeRefusalText("D:\\Setup.exe.002", "it belongs to another package"));
}

}  // namespace
