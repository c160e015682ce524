// kpack with volume_size: the span launcher and the volume files, read byte by byte as the stub
// reads them, and list, verify and extract over every volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/package/VolumeRules.h"
#include "tests/unit/kpack/KpackTestSupport.h"
#include "tools/pack/Manifest.h"
#include "tools/pack/PackageInspector.h"

namespace {

using kpacktest::TempFolder;

// Must stay equal to the "volume_size = 16K" that VolumePackage writes: 16 * 1024 = 16384. It
// bounds the whole volume file, its 74-byte trailer included.
constexpr std::uint64_t kVolumeSize = 16384;

// Reads a little-endian number by shifting in the highest byte first, so the bytes 00 04 00 00
// give 1024. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
// higher bits. The caller must make sure that four bytes exist at the offset.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The trailer's fields, read from the last 74 bytes by their offsets.
struct RawTrailer {
  // TrailerOf fills these by position, so the order here has to match its initializer list.
  std::uint32_t startOffset, fileCount, magic, volumeSet, volumeNumber, length;
  std::uint8_t flags;
};
// Needs at least 74 bytes, because the subtraction is unsigned. The length field at offset 70
// takes the last four bytes of the file, 70 + 4 = 74.
RawTrailer TrailerOf(const std::string& file) {
  const std::size_t at = file.size() - 74;
  return {U32At(file, at + 4),  U32At(file, at + 8),  U32At(file, at + 12), U32At(file, at + 20),
          U32At(file, at + 24), U32At(file, at + 70), static_cast<std::uint8_t>(file[at + 65])};
}

// Inputs that do not compress, so that the volumes fill as the sizes say.
struct VolumePackage {
  // Two packages built by different tests or thread counts are compared with each other, so these
  // inputs must come out the same for every instance.
  TempFolder folder;
  std::string engine = kpacktest::RandomBytes(30000, 1);
  std::string data = kpacktest::RandomBytes(50000, 2);
  std::string text = "a small text file\r\n";
  std::string error;

  // Builds in the constructor and keeps the failure text in error. Each test asserts that it is
  // empty first, because indexing Volumes() after a failed build could run past the end. The extra
  // text lands before [info], so it may hold further top-level keys or a whole section of its own.
  explicit VolumePackage(const std::string& extra = "", unsigned threads = 0) {
    folder.Write("Engine.exe", engine);
    folder.Write("data.bin", data);
    folder.Write("small.txt", text);
    // The stamp is fixed so that two builds can be compared byte by byte.
    error = kpacktest::Build(folder,
                             "volume_size = 16K\nstamp = 1290631709\n" + extra +
                                 "[info]\ntoken = VOLUME-TEST-1\n[engine]\nfile = Engine.exe\n[files]\ndata.bin\nsmall.txt\n",
                             "out.exe", threads);
  }
  // Asks the disk on each call, counting up from volume 1 and stopping at the first number that
  // has no file. Index 0 is therefore volume 1, and once volume 2 is removed the list holds one
  // path, even if volume 3 is still there.
  std::vector<std::string> Volumes() const {
    std::vector<std::string> paths;
    while (folder.Exists("out.exe" + volumes::VolumePath("", static_cast<int>(paths.size()) + 1)))
      paths.push_back(folder.Path("out.exe" + volumes::VolumePath("", static_cast<int>(paths.size()) + 1)));
    return paths;
  }
};

// Checks the launcher first, then takes each volume apart as raw bytes and puts the packed files
// together again from the blocks found.
TEST(KpackVolumes, TheLauncherAndEveryVolumeCarryTheTrailerTheStubReads) {
  VolumePackage package;
  ASSERT_EQ("", package.error);
  const std::string launcher = kpacktest::ReadFile(package.folder.Path("out.exe"));
  const TGFileInfo launcherInfo(package.folder.Path("out.exe"));
  EXPECT_TRUE(launcherInfo.HasPackage());
  EXPECT_TRUE(launcherInfo.IsSpanLauncher());
  EXPECT_FALSE(launcherInfo.MoreVolumesFollow());
  EXPECT_EQ("VOLUME-TEST-1", DecodeToken(launcherInfo.PackageToken(false)));
  // Equal offsets mean an empty block range: the launcher has the token and the header tables,
  // while the file data lies in the volumes.
  EXPECT_EQ(launcherInfo.BlocksEnd(), launcherInfo.FirstBlockOffset()) << "no file blocks in the launcher";
  const RawTrailer launcherTrailer = TrailerOf(launcher);
  EXPECT_EQ(1024u, launcherTrailer.startOffset) << "the fake stub's size";
  // This number ties the set together; the loop below expects the same one in every volume.
  EXPECT_NE(0u, launcherTrailer.volumeSet);
  EXPECT_EQ(0u, launcherTrailer.volumeNumber);

  const std::vector<std::string> volumes = package.Volumes();
  // Five volumes would hold 81,920 bytes, which leaves 1,920 beside the 80,000 bytes of content
  // for trailers, header tables and block headers. The test expects that not to be enough, hence
  // six.
  ASSERT_GE(volumes.size(), 6u) << "80,000 bytes that do not compress in volumes of 16 KiB";
  std::map<std::string, std::string> files;
  std::map<std::string, std::size_t> firstVolumeOf;
  std::map<std::string, std::size_t> lastVolumeOf;
  std::size_t blocks = 0;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    SCOPED_TRACE(volumes[v]);
    const std::string bytes = kpacktest::ReadFile(volumes[v]);
    EXPECT_LE(bytes.size(), kVolumeSize);
    EXPECT_NE(std::string("MZ"), bytes.substr(0, 2)) << "no stub image in a volume";
    const RawTrailer trailer = TrailerOf(bytes);
    EXPECT_EQ(kPackageMagic, trailer.magic);
    EXPECT_EQ(74u, trailer.length);
    // No stub image comes first, so the package data begins at byte 0, unlike the 1024 of the
    // launcher.
    EXPECT_EQ(0u, trailer.startOffset);
    EXPECT_EQ(launcherTrailer.volumeSet, trailer.volumeSet);
    EXPECT_EQ(v + 1, trailer.volumeNumber);
    // Set on every volume but the last; with six volumes, 1 to 5 carry it and 6 does not.
    EXPECT_EQ(v + 1 < volumes.size(), (trailer.flags & Trailer::kMoreVolumesFollow) != 0);
    EXPECT_EQ(0, trailer.flags & Trailer::kIsSpanLauncher);
    // The first volume starts with the header tables; the others hold file blocks only.
    std::uint64_t first = 0;
    if (v == 0) {
      const TGFileInfo info(volumes[v]);
      EXPECT_EQ("VOLUME-TEST-1", DecodeToken(info.PackageToken(false)));
      first = info.FirstBlockOffset();
    }
    const MemorySource source(bytes);
    // The walk ends where the trailer begins; the trailer's bytes are not a block.
    BlockWalker walker(source, first, bytes.size() - 74);
    RawBlock block;
    std::string fault;
    std::uint32_t own = 0;
    // The loop also ends on a damaged block, so the fault text is checked afterwards to tell that
    // from a normal end.
    while (walker.Next(block, fault) == BlockWalker::Step::Block) {
      const std::string content = BlockContent(block);
      const FileBlock file = ParseFileBlock(content);
      ASSERT_TRUE(file.storesFile);
      // Appending in volume order rebuilds a file whose blocks are spread over several volumes.
      // The part before dataOffset is the block's own header.
      files[file.fileName] += content.substr(file.dataOffset);
      // The first volume is noted once, the last one is overwritten at each block, so the two
      // differ exactly when a file crosses a volume border.
      if (!firstVolumeOf.count(file.fileName)) firstVolumeOf[file.fileName] = v;
      lastVolumeOf[file.fileName] = v;
      ++own;
    }
    EXPECT_EQ("", fault);
    blocks += own;
    // Volume 1 is left out because its count covers the whole package; it is compared with the sum
    // after the loop.
    if (v > 0) {
      EXPECT_EQ(own, trailer.fileCount);
    }
  }
  EXPECT_EQ(blocks, TrailerOf(kpacktest::ReadFile(volumes[0])).fileCount) << "volume 1 counts every block";
  EXPECT_EQ(package.engine, files["Engine.exe"]);
  EXPECT_EQ(package.data, files["data.bin"]);
  EXPECT_EQ(package.text, files["small.txt"]);
  EXPECT_LT(firstVolumeOf["data.bin"], lastVolumeOf["data.bin"]) << "a file continues in the next volume";
}

TEST(KpackVolumes, ListVerifyAndExtractTakeTheLauncherOrTheFirstVolume) {
  VolumePackage package;
  ASSERT_EQ("", package.error);
  // Both starting points must lead to the same result, so the same checks run on each.
  for (const std::string& start : {package.folder.Path("out.exe"), package.Volumes()[0]}) {
    SCOPED_TRACE(start);
    const kpack::InspectResult verified = kpack::VerifyPackage(start, false, 2);
    EXPECT_TRUE(verified.ok) << verified.error;
    std::ostringstream listing;
    EXPECT_TRUE(kpack::ListPackage(start, listing, 2).ok);
    // The listed number counts the numbered files and leaves the launcher out.
    EXPECT_NE(std::string::npos, listing.str().find("volumes: " + std::to_string(package.Volumes().size())))
        << listing.str();
    EXPECT_NE(std::string::npos, listing.str().find("data.bin  50000 bytes")) << listing.str();
    // The two paths differ in length by the volume's suffix, so each pass extracts into a folder
    // of its own and can't pass on the files of the other.
    const std::string target = package.folder.Path("x" + std::to_string(start.size()));
    const kpack::InspectResult extracted = kpack::ExtractPackage(start, target, false, 2);
    ASSERT_TRUE(extracted.ok) << extracted.error;
    EXPECT_EQ(package.engine, kpacktest::ReadFile(target + "/Engine.exe"));
    EXPECT_EQ(package.data, kpacktest::ReadFile(target + "/data.bin"));
    EXPECT_EQ(package.text, kpacktest::ReadFile(target + "/small.txt"));
  }
}

TEST(KpackVolumes, ALaterVolumeAloneIsNotTakenForAPackage) {
  VolumePackage package;
  ASSERT_EQ("", package.error);
  // Index 1 is volume 2. The error has to name that number, so that the user knows the wrong file
  // was chosen.
  const kpack::InspectResult verified = kpack::VerifyPackage(package.Volumes()[1], false, 2);
  EXPECT_FALSE(verified.ok);
  EXPECT_NE(std::string::npos, verified.error.find("this is volume 2 of a package")) << verified.error;
}

// Worker threads may finish in any order, yet the output must not depend on it. The volume counts
// are asserted first because the loop indexes both lists.
TEST(KpackVolumes, AnyNumberOfThreadsWritesTheSameBytes) {
  VolumePackage one("", 1);
  VolumePackage four("", 4);
  ASSERT_EQ("", one.error);
  ASSERT_EQ("", four.error);
  ASSERT_EQ(one.Volumes().size(), four.Volumes().size());
  EXPECT_EQ(kpacktest::ReadFile(one.folder.Path("out.exe")), kpacktest::ReadFile(four.folder.Path("out.exe")));
  for (std::size_t v = 0; v < one.Volumes().size(); ++v)
    EXPECT_EQ(kpacktest::ReadFile(one.Volumes()[v]), kpacktest::ReadFile(four.Volumes()[v])) << v + 1;
}

void Overwrite(const std::string& path, const std::string& bytes) {
  std::filesystem::remove(path);
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the caller goes on to verify. Binary mode keeps line-end bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(KpackVolumes, VerifySaysWhichVolumeIsMissingOrDamaged) {
  // The extra language string makes this a different package; its volume 2 serves as the foreign
  // one below.
  VolumePackage other("[language English]\ns0 = another package\n");
  ASSERT_EQ("", other.error);
  // The damage functions are plain function pointers, so the lambdas capture nothing and get both
  // packages as arguments. Each fault is a part of the expected message, and the map after the
  // table holds a second part.
  const struct Case {
    const char* name;
    void (*damage)(const VolumePackage& package, const VolumePackage& other);
    const char* fault;
  } cases[] = {
      {"missing", [](const VolumePackage& p, const VolumePackage&) { std::filesystem::remove(p.Volumes()[1]); },
       "volume 2 ("},
      {"another package's",
       [](const VolumePackage& p, const VolumePackage& o) { Overwrite(p.Volumes()[1], kpacktest::ReadFile(o.Volumes()[1])); },
       "volume 2 (" /* ...): it belongs to another package */},
      {"renumbered",
       [](const VolumePackage& p, const VolumePackage&) { Overwrite(p.Volumes()[1], kpacktest::ReadFile(p.Volumes()[2])); },
       "it is volume 3, not volume 2"},
      {"cut short",
       [](const VolumePackage& p, const VolumePackage&) {
         // The trailer sits at the end, so the first half of the file has none, and the volume
         // can't be recognised at all.
         const std::string bytes = kpacktest::ReadFile(p.Volumes()[2]);
         Overwrite(p.Volumes()[2], bytes.substr(0, bytes.size() / 2));
       },
       "volume 3 ("},
      {"a changed byte",
       [](const VolumePackage& p, const VolumePackage&) {
         // A byte in the middle leaves the trailer whole, so the volume is accepted as number 2
         // and the damage shows up in the check value. The XOR with 0x20 changes the byte whatever
         // it was.
         std::string bytes = kpacktest::ReadFile(p.Volumes()[1]);
         bytes[bytes.size() / 2] ^= 0x20;
         Overwrite(p.Volumes()[1], bytes);
       },
       "volume 2 ("},
      {"no end",
       [](const VolumePackage& p, const VolumePackage&) {
         std::string bytes = kpacktest::ReadFile(p.Volumes().back());
         // Offset 65 of the trailer holds the flags. With the bit set on the last volume, verify
         // looks for one more: after six volumes it asks for volume 7.
         bytes[bytes.size() - 74 + 65] |= Trailer::kMoreVolumesFollow;
         Overwrite(p.Volumes().back(), bytes);
       },
       "is missing"},
  };
  // Keyed by the case names above; at() throws for a case that has no entry here.
  const std::map<std::string, std::string> detail = {
      {"missing", ") is missing"},          {"another package's", "it belongs to another package"},
      {"renumbered", "not volume 2"},        {"cut short", "it is no volume of a package"},
      {"a changed byte", "check value"},     {"no end", "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new package for each case, since the damage stays on disk.
    VolumePackage package;
    ASSERT_EQ("", package.error);
    // Counted before the damage, because Volumes() stops at the first gap.
    const std::size_t count = package.Volumes().size();
    c.damage(package, other);
    const kpack::InspectResult verified = kpack::VerifyPackage(package.folder.Path("out.exe"), false, 2);
    EXPECT_FALSE(verified.ok);
    EXPECT_NE(std::string::npos, verified.error.find(c.fault)) << verified.error;
    EXPECT_NE(std::string::npos, verified.error.find(detail.at(c.name))) << verified.error;
    if (std::string(c.name) == "no end") {
      EXPECT_NE(std::string::npos, verified.error.find("volume " + std::to_string(count + 1) + " (")) << verified.error;
    }
    // extract walks the same volumes and stops at the same fault, before writing past it.
    const kpack::InspectResult extracted = kpack::ExtractPackage(package.folder.Path("out.exe"), package.folder.Path("x"), false, 2);
    EXPECT_FALSE(extracted.ok);
  }
}

TEST(KpackVolumes, VolumeSizesAndWhatCannotHaveVolumes) {
  // value_or(0) turns a refused size into 0, so it fails the comparison. The suffixes are binary
  // units in either case: "64k" is 64 * 1024 = 65536. 4096 is the smallest size taken, and 4095 is
  // refused below.
  EXPECT_EQ(650ull << 20, kpack::ParseVolumeSize("650M").value_or(0));
  EXPECT_EQ(64ull << 10, kpack::ParseVolumeSize("64k").value_or(0));
  EXPECT_EQ(1ull << 30, kpack::ParseVolumeSize("1G").value_or(0));
  EXPECT_EQ(4096u, kpack::ParseVolumeSize("4096").value_or(0));
  for (const char* bad : {"4095", "", "M", "12X", "-5M", "1.5G", "2000G", "99999999999999"})
    EXPECT_FALSE(kpack::ParseVolumeSize(bad)) << bad;

  const struct {
    std::string body;
    const char* error;  // part of it; empty: builds
  } cases[] = {
      {"volume_size = 16K\nspan_launcher = yes\nmore_volumes_follow = yes\n", ""},
      {"more_volumes_follow = yes\n", "line 3: more_volumes_follow = yes needs volume files: give volume_size"},
      {"span_launcher = yes\n", "span_launcher = yes needs volume files"},
      {"volume_size = 16K\ncreates_agent_copy = yes\n", "line 3: volume_size: creates_agent_copy"},
      {"volume_size = 16K\nauto_update_program = yes\n", "an auto-update program is one file"},
      {"volume_size = 16K\nweb_download_stub = yes\n[download]\nurl = http://x/\nfile = R.exe\n",
       "a web-download stub is one file"},
      {"volume_size = 1K\n", "line 3: \"1K\" is no volume size"},
      {"volume_size = 4096\n[language English]\ns0 = " + std::string(5000, 'x') + "\n", "volume_size 4096 is too small"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.Write("a.txt", "text");
    const std::string error = kpacktest::Build(folder, c.body + "[files]\na.txt\n");
    // Searching for an empty string succeeds in any message, so the cases that must build need a
    // comparison of their own.
    if (std::string(c.error).empty())
      EXPECT_EQ("", error) << c.body;
    else
      EXPECT_NE(std::string::npos, error.find(c.error)) << c.body << " -> " << error;
    if (!std::string(c.error).empty()) {
      EXPECT_FALSE(folder.Exists("out.exe.001")) << "nothing is left of a failed build";
    }
  }
}

}  // namespace
