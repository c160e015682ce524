// kpack build, then the stub's reader and block walker over the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "stub/net/Sha256.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/ui/LanguageNames.h"
#include "stub/util/KSUB.h"
#include "tests/unit/kpack/KpackTestSupport.h"
#include "tests/unit/package/PackageImage.h"
#include "tools/pack/FileIo.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/TokenScrambler.h"

namespace {

using kpacktest::TempFolder;

// Builds packages from small manifests and reads them back with the stub's reader, block walker
// and token decoder, then with the listing, verifying and extracting functions. Flags, fields,
// language texts, download data, block layout, space table and check value are compared with what
// the manifest asked for, partly at fixed byte positions. A build without an output name lands in
// out.exe, so a later one in the same folder replaces it. Walked blocks are joined into files by
// name; the tests on scrambled tokens and DOS stamp conversion need no package.
struct WalkedFile {
  std::string content;
  std::uint32_t stamp = 0;
  int blocks = 0;
};

// The files as the stub would write them, in block order.
std::vector<std::pair<std::string, WalkedFile>> WalkFiles(const std::string& path, std::vector<RawBlock>* raw = nullptr) {
  const FileSource source(path);
  const TGFileInfo info(source);
  EXPECT_TRUE(info.HasPackage());
  BlockWalker walker(source, info.FirstBlockOffset(), info.BlocksEnd());
  std::vector<std::pair<std::string, WalkedFile>> files;
  RawBlock block;
  std::string fault;
  while (walker.Next(block, fault) == BlockWalker::Step::Block) {
    const std::string content = BlockContent(block);
    const FileBlock file = ParseFileBlock(content);
    // Recorded before the filter below, so raw also receives blocks that store no file.
    if (raw) raw->push_back(block);
    if (!file.storesFile) continue;
    // A block with the name of the one before continues that file, another name starts a new
    // entry. Just the last entry is compared, so the blocks of one file must follow one another.
    if (files.empty() || files.back().first != file.name) files.push_back({file.name, {}});
    files.back().second.content += content.substr(file.dataOffset);
    files.back().second.stamp = file.stamp;
    ++files.back().second.blocks;
  }
  // Without this a damaged block would look like the normal end of the walk.
  EXPECT_TRUE(fault.empty()) << fault;
  return files;
}

// more_volumes_follow and span_launcher are refused without volume_size: see KpackFaults and KpackVolumes.
TEST(KpackRoundTrip, EveryFlag) {
  struct Case {
    const char* key;
    bool (TGFileInfo::*accessor)() const;
    const char* needs;  // what the flag needs besides itself
  } cases[] = {
      {"show_temp_drive_notice", &TGFileInfo::ShowTempDriveNotice, ""},
      {"show_activity_bar", &TGFileInfo::ShowActivityBar, ""},
      {"trace_log", &TGFileInfo::TraceLogWanted, ""},
      {"pass_exit_code", &TGFileInfo::PassExitCode, ""},
      {"quick_start", &TGFileInfo::QuickStart, ""},
      {"web_download_stub", &TGFileInfo::IsWebDownloadStub, "[download]\nurl = http://x/\nfile = real.exe\n"},
      {"ask_before_download", &TGFileInfo::AskBeforeDownload, ""},
      {"creates_agent_copy", &TGFileInfo::CreatesAgentCopy, ""},
      {"auto_update_program", &TGFileInfo::IsAutoUpdateProgram, ""},
  };
  TempFolder folder;
  for (const Case& wanted : cases) {
    ASSERT_EQ(kpacktest::Build(folder, std::string(wanted.key) + " = yes\n" + wanted.needs), "") << wanted.key;
    const TGFileInfo reader(folder.Path("out.exe"));
    ASSERT_TRUE(reader.HasPackage());
    // The right side is true for the row being built and false for the others, so a flag stored in
    // another's place is noticed.
    for (const Case& each : cases) EXPECT_EQ((reader.*each.accessor)(), &each == &wanted) << wanted.key << " " << each.key;
    EXPECT_FALSE(reader.MoreVolumesFollow());
    EXPECT_FALSE(reader.IsSpanLauncher());
  }
}

TEST(KpackRoundTrip, PassExitCodeIsTrailerFlagBitFive) {
  TempFolder folder;
  ASSERT_EQ(kpacktest::Build(folder, "pass_exit_code = yes\nshow_activity_bar = yes\n"), "");
  const std::string bytes = folder.Read("out.exe");
  // The trailer is the last 74 bytes; the subtraction below would wrap for a shorter file.
  ASSERT_GT(bytes.size(), 74u);
  // The flags byte lies 65 bytes into the trailer. Bit 5 is 0x20 and the activity bar is 0x08, so
  // the byte must be 0x28.
  EXPECT_EQ(0x20 | 0x08, static_cast<unsigned char>(bytes[bytes.size() - 74 + 65]));
  ASSERT_EQ(kpacktest::Build(folder, "show_activity_bar = yes\n", "plain.exe"), "");
  const std::string plain = folder.Read("plain.exe");
  EXPECT_EQ(0x08, static_cast<unsigned char>(plain[plain.size() - 74 + 65]));
}

// quick_start sets bit 6 of the flags byte and nothing else: the package without it is the one
// kpack wrote before the key existed. kpack list shows the flag.
TEST(KpackRoundTrip, QuickStartIsTrailerFlagBitSixAndChangesNoOtherByte) {
  TempFolder folder;
  const std::string body = "show_activity_bar = yes\npass_exit_code = yes\n[engine]\nfile = Engine.exe\n[files]\ndata.bin\n";
  folder.Write("Engine.exe", "MZ engine");
  // These bytes take the package past the 51,200 below which a check value is computed. A computed
  // value would change along with the flag and break the comparison that allows one differing
  // byte.
  folder.Write("data.bin", kpacktest::RandomBytes(300000, 6));
  ASSERT_EQ(kpacktest::Build(folder, "quick_start = yes\n" + body, "quick.exe"), "");
  ASSERT_EQ(kpacktest::Build(folder, body, "plain.exe"), "");
  const std::string quick = folder.Read("quick.exe");
  const std::string plain = folder.Read("plain.exe");
  ASSERT_EQ(plain.size(), quick.size());
  const std::size_t flags = plain.size() - 74 + 65;
  EXPECT_EQ(0x20 | 0x08, static_cast<unsigned char>(plain[flags]));
  // With bit 6 added the byte goes from 0x28 to 0x68.
  EXPECT_EQ(0x40 | 0x20 | 0x08, static_cast<unsigned char>(quick[flags]));
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (plain[i] != quick[i]) differing.push_back(i);
  EXPECT_EQ(std::vector<std::size_t>{flags}, differing);

  for (const auto& [name, shown] : {std::pair<std::string, const char*>{"quick.exe", "QuickStart=yes"},
                                    std::pair<std::string, const char*>{"plain.exe", "QuickStart=no"}}) {
    std::ostringstream listing;
    ASSERT_TRUE(kpack::ListPackage(folder.Path(name), listing).ok);
    EXPECT_NE(std::string::npos, listing.str().find(shown)) << listing.str();
  }
}

TEST(KpackRoundTrip, FieldsTokensAndLanguages) {
  TempFolder folder;
  ASSERT_EQ(kpacktest::Build(folder,
                             "[info]\nurl = http://updates.example/app/\ninfo_file = App.v3.info\nprogram = App.exe\n"
                             "token = APP-TOKEN-2024-0001\nsilent = yes\n"
                             "[download]\nurl = http://dl.example/\nfile = Real.exe\nalways = yes\n"
                             "token = REAL-TOKEN\nsize = 123456\n"
                             "[language English]\ns1 = Extracting Files...\nBtnText = \" |&OK|&Cancel|\"\ns5 =\n"
                             "[language German]\ns1 = Dateien werden entpackt...\nFontSize = 10\n"),
            "");
  const TGFileInfo reader(folder.Path("out.exe"));
  ASSERT_TRUE(reader.HasPackage());
  EXPECT_EQ(reader.trailer().HeaderTableCount(), 3);
  EXPECT_EQ(reader.InfoUrl(), "http://updates.example/app/");
  EXPECT_EQ(reader.InfoFileName(), "App.v3.info");
  // The name is cut at the first dot, so App.v3.info gives App.original and not App.v3.original.
  EXPECT_EQ(reader.OriginalFileName(), "App.original");
  EXPECT_EQ(reader.ProgramName(), "App.exe");
  EXPECT_EQ(reader.PackageToken(true), "APP-TOKEN-2024-0001");
  EXPECT_NE(reader.PackageToken(false), "APP-TOKEN-2024-0001");
  EXPECT_TRUE(reader.HideWindow());
  EXPECT_EQ(reader.DownloadUrl(), "http://dl.example/");
  EXPECT_EQ(reader.DownloadFileName(), "Real.exe");
  EXPECT_TRUE(reader.AlwaysDownload());
  EXPECT_EQ(reader.DownloadToken(true), "REAL-TOKEN");
  EXPECT_EQ(reader.DownloadSize(), "123456");
  const std::string german = ChooseLanguageBlock(reader.LanguageTable(), LanguageNameFromNumber(7));
  EXPECT_EQ(LookupLanguageText(german, "s1", "?"), "Dateien werden entpackt...");
  EXPECT_EQ(LookupLanguageText(german, "fontsize", "8"), "10");
  const std::string english = ChooseLanguageBlock(reader.LanguageTable(), LanguageNameFromNumber(12));
  EXPECT_EQ(LookupLanguageText(english, "BTNTEXT", "?"), " |&OK|&Cancel|");
  // An entry that is present but empty counts as an answer; the default is for absent keys such as
  // s6.
  EXPECT_EQ(LookupLanguageText(english, "s5", "default"), "");
  EXPECT_EQ(LookupLanguageText(english, "s6", "default"), "default");
}

TEST(KpackRoundTrip, DefaultsForAPackageThatIsNoAutoUpdateProduct) {
  TempFolder folder;
  ASSERT_EQ(kpacktest::Build(folder, ""), "");
  const TGFileInfo reader(folder.Path("out.exe"));
  EXPECT_EQ(reader.PackageInfo(), "|http:|.info|.exe||0|");
  EXPECT_EQ(reader.trailer().HeaderTableCount(), 2);
  EXPECT_EQ(reader.LanguageTable(), "");
}

TEST(KpackRoundTrip, WebDownloadStubTakesTheRealPackagesTokenSizeAndDigest) {
  TempFolder folder;
  ASSERT_EQ(kpacktest::Build(folder, "[info]\ntoken = SHARED-TOKEN-7\n[download]\nurl = unused\nfile = unused\n"
                                     "token = SHARED-TOKEN-7\n",
                             "real.exe"),
            "");
  // The key package names a finished file, so real.exe has to be built first. Token and size are
  // not given here and come from it.
  ASSERT_EQ(kpacktest::Build(folder, "web_download_stub = yes\n[download]\nurl = http://x/\nfile = real.exe\npackage = real.exe\n",
                             "web.exe"),
            "");
  const TGFileInfo web(folder.Path("web.exe"));
  const TGFileInfo real(folder.Path("real.exe"));
  EXPECT_EQ(web.DownloadToken(true), "SHARED-TOKEN-7");
  EXPECT_EQ(web.DownloadSize(), std::to_string(std::filesystem::file_size(folder.Path("real.exe"))));
  // The stub compares its download token with the download token of what it fetched.
  EXPECT_TRUE(web.SameDownloadToken(real));
  Sha256::Digest digest;
  ASSERT_TRUE(Sha256OfFile(folder.Path("real.exe"), digest));
  // Items are counted from 0, so the digest at index 5 is the sixth and last.
  EXPECT_EQ(SUB::Count(web.DownloadList()), 6);
  EXPECT_EQ(SUB::Item(web.DownloadList(), 5), DigestHex(digest));
  EXPECT_TRUE(kpack::VerifyPackage(folder.Path("web.exe"), false).ok);
}

// The [info] token alone is not enough: without a [download] token in the real package the stub
// would have nothing to compare its own with.
TEST(KpackRoundTrip, WebDownloadStubRefusesARealPackageWithoutDownloadToken) {
  TempFolder folder;
  ASSERT_EQ(kpacktest::Build(folder, "[info]\ntoken = SHARED-TOKEN-7\n", "real.exe"), "");
  const std::string error = kpacktest::Build(
      folder, "web_download_stub = yes\n[download]\nurl = http://x/\nfile = real.exe\npackage = real.exe\n", "web.exe");
  EXPECT_NE(error.find("carries no download token"), std::string::npos) << error;
  EXPECT_FALSE(folder.Exists("web.exe"));
}

TEST(KpackRoundTrip, GivenDigestBecomesTheSixthItemAndBadOnesAreRefused) {
  TempFolder folder;
  const std::string digest(64, 'a');
  ASSERT_EQ(kpacktest::Build(folder, "[download]\nurl = u\nfile = f\ntoken = T1\nsha256 = " + std::string(64, 'A') + "\n"),
            "");
  EXPECT_EQ(SUB::Item(TGFileInfo(folder.Path("out.exe")).DownloadList(), 5), digest);
  // One digit short, a letter beyond f, and an empty value; the last is refused rather than taken
  // as a missing key.
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'g'), std::string("")}) {
    const std::string error = kpacktest::Build(folder, "[download]\nurl = u\nfile = f\nsha256 = " + bad + "\n", "bad.exe");
    EXPECT_NE(error.find("sha256 must be 64 hexadecimal digits"), std::string::npos) << bad << ": " << error;
  }
}

TEST(KpackRoundTrip, FilesBlocksEngineFirstAndStamps) {
  TempFolder folder;
  const std::string text(300000, 't');
  // At 100000 bytes a block this gives two full blocks and one of 50000.
  const std::string noise = kpacktest::RandomBytes(250000, 5);
  folder.Write("Engine.exe", "MZ engine");
  folder.Write("text.txt", text);
  folder.Write("noise.bin", noise);
  folder.Write("empty.dat", "");
  // The manifest lists the engine after the files, yet its block must come first.
  ASSERT_EQ(kpacktest::Build(folder, "stamp = 1290631709\nblock_size = 100000\n"
                                     "[files]\n00003#gf.par = text.txt\nnoise.bin\nempty.dat\n"
                                     "[engine]\nfile = Engine.exe\narguments = /s /v\n"),
            "");
  std::vector<RawBlock> raw;
  const auto files = WalkFiles(folder.Path("out.exe"), &raw);
  ASSERT_EQ(files.size(), 4u);
  // The engine's arguments are stored in its name, behind a star.
  EXPECT_EQ(files[0].first, "Engine.exe*/s /v");
  EXPECT_EQ(files[0].second.content, "MZ engine");
  EXPECT_EQ(files[1].first, "00003#gf.par");
  EXPECT_EQ(files[1].second.content, text);
  EXPECT_EQ(files[1].second.blocks, 3);
  EXPECT_EQ(files[2].second.content, noise);
  EXPECT_EQ(files[2].second.blocks, 3);
  EXPECT_EQ(files[3].second.content, "");
  // An empty file still needs a block to carry its name and stamp.
  EXPECT_EQ(files[3].second.blocks, 1);
  for (const auto& file : files) EXPECT_EQ(file.second.stamp, 1290631709u);
  ASSERT_EQ(raw.size(), 8u);
  const TGFileInfo reader(folder.Path("out.exe"));
  // FileCount counts blocks, 1 + 3 + 3 + 1 = 8, not the four files.
  EXPECT_EQ(reader.trailer().FileCount(), 8u);
  EXPECT_EQ(reader.trailer().StartOffset() > 1024, true);
  // Read directly, the trailer gives 1024, while the one held by TGFileInfo above gives a larger
  // offset.
  EXPECT_EQ(ReadTrailer(folder.Path("out.exe")).StartOffset(), 1024);
  // Text compresses (zlib header 78 9C); random bytes are stored.
  EXPECT_TRUE(raw[1].IsCompressed());
  EXPECT_EQ(raw[1].bytes.substr(0, 2), "\x78\x9C");
  EXPECT_FALSE(raw[4].IsCompressed());
  // A stored block is marked by a negative length.
  EXPECT_LT(raw[4].length, 0);
  for (const RawBlock& block : raw) EXPECT_LE(block.bytes.size(), 100000u + 64u);
}

// Entry 0 of the table is the plain sum of the sizes; entry k rounds each file up to clusters of
// 256 << k bytes, so entry 1 means 512 and entry 8 means 65536.
TEST(KpackRoundTrip, SpaceTablePerClusterSize) {
  TempFolder folder;
  folder.Write("a", std::string(1, 'a'));
  folder.Write("b", std::string(513, 'b'));
  folder.Write("c", std::string(5000, 'c'));
  ASSERT_EQ(kpacktest::Build(folder, "[files]\na\nb\nc\n"), "");
  const TGFileInfo reader(folder.Path("out.exe"));
  // Sizes rounded up per cluster, by hand: 1 -> one cluster, 513, 5000.
  const std::uint32_t expected[9] = {5514,
                                     512 + 1024 + 5120,
                                     1024 + 1024 + 5120,
                                     2048 + 2048 + 6144,
                                     4096 + 4096 + 8192,
                                     8192 * 3,
                                     16384 * 3,
                                     32768 * 3,
                                     65536 * 3};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(reader.trailer().Space(k), expected[k]) << k;
  EXPECT_EQ(reader.SpaceRequiredForClusterSize(4096), 16384);
}

TEST(KpackRoundTrip, PackageEndCheckValueAndSignature) {
  TempFolder folder;
  folder.Write("small.txt", "small");
  ASSERT_EQ(kpacktest::Build(folder, "[files]\nsmall.txt\n"), "");
  const std::string bytes = folder.Read("out.exe");
  const MemorySource source(bytes);
  EXPECT_EQ(PackageEnd(source), bytes.size());
  // The 8 bytes at offset 248 hold a zero followed by the size of the whole file.
  EXPECT_EQ(testpkg::U32(0) + testpkg::U32(static_cast<std::uint32_t>(bytes.size())), bytes.substr(248, 8));
  // Below 51,200 bytes the check value is really computed.
  const std::uint32_t check = ReadTrailer(source).CheckValue();
  EXPECT_NE(check, kNotChecked);
  EXPECT_EQ(WholeFileCheck(source, 74), check);
  EXPECT_TRUE(kpack::VerifyPackage(folder.Path("out.exe"), false).ok);

  // Signing appends a certificate table behind the package end: everything still reads.
  const std::string signedBytes = bytes + std::string((8 - bytes.size() % 8) % 8, '\0') + kpacktest::RandomBytes(3000, 9);
  // Zeros first fill the package up to a multiple of 8, two of them for 1030 bytes and none for
  // 1032; then 3000 random bytes take the place of the certificate table.
  folder.Write("signed.exe", signedBytes);
  // The trailer no longer ends the file, so the reader must find it in front of the appended
  // bytes.
  EXPECT_EQ(TGFileInfo(folder.Path("signed.exe")).trailer().Magic(), kPackageMagic);
  const kpack::InspectResult verified = kpack::VerifyPackage(folder.Path("signed.exe"), false);
  EXPECT_TRUE(verified.ok) << verified.error;

  folder.Write("big.bin", kpacktest::RandomBytes(60000, 3));
  ASSERT_EQ(kpacktest::Build(folder, "[files]\nbig.bin\n", "big.exe"), "");
  // Past the limit the trailer carries a fixed mark in place of a computed value.
  EXPECT_EQ(ReadTrailer(folder.Path("big.exe")).CheckValue(), kNotChecked);
}

TEST(KpackRoundTrip, SameInputsGiveTheSameBytes) {
  TempFolder folder;
  folder.Write("x.txt", std::string(70000, 'x') + "tail");
  const std::string body = "[info]\ntoken = T-1\n[files]\nx.txt\n[language English]\ns0 = Title\n";
  ASSERT_EQ(kpacktest::Build(folder, body, "one.exe"), "");
  ASSERT_EQ(kpacktest::Build(folder, body, "two.exe"), "");
  EXPECT_EQ(folder.Read("one.exe"), folder.Read("two.exe"));
}

TEST(KpackRoundTrip, ExtractWritesFilesAndStamps) {
  TempFolder folder;
  // At 30000 bytes a block this makes five blocks, the third with 10000 random bytes and 20000
  // letters, so extraction must join unlike blocks.
  const std::string big = kpacktest::RandomBytes(70000, 11) + std::string(70000, 'z');
  folder.Write("Engine.exe", "MZ");
  folder.Write("big.bin", big);
  folder.Write("empty", "");
  ASSERT_EQ(kpacktest::Build(folder, "stamp = 1290631709\nblock_size = 30000\n[engine]\nfile = Engine.exe\n"
                                     "arguments = /x\n[files]\nbig.bin\nempty\n"),
            "");
  const kpack::InspectResult result = kpack::ExtractPackage(folder.Path("out.exe"), folder.Path("x"), false);
  ASSERT_TRUE(result.ok) << result.error;
  // The argument /x is stored with the engine's name but must not reach the file name on disk.
  EXPECT_EQ(folder.Read("x/Engine.exe"), "MZ");
  EXPECT_EQ(folder.Read("x/big.bin"), big);
  EXPECT_TRUE(folder.Exists("x/empty"));
  // The sources were written one after another, but the manifest's single stamp must give both
  // extracted files the same time.
  const auto written = std::filesystem::last_write_time(folder.Path("x/big.bin"));
  const auto expected = std::filesystem::last_write_time(folder.Path("x/Engine.exe"));
  EXPECT_EQ(written, expected);
  // Extracting again over the same folder gives the same files, not doubled ones.
  ASSERT_TRUE(kpack::ExtractPackage(folder.Path("out.exe"), folder.Path("x"), false).ok);
  EXPECT_EQ(folder.Read("x/big.bin"), big);
}

TEST(KpackRoundTrip, ExtractedStampMatchesTheDosStamp) {
  TempFolder folder;
  folder.Write("f.txt", "f");
  ASSERT_EQ(kpacktest::Build(folder, "stamp = 1290631709\n[files]\nf.txt\n"), "");
  ASSERT_TRUE(kpack::ExtractPackage(folder.Path("out.exe"), folder.Path("x"), false).ok);
  // The stamp becomes a file time and is read back. It is 0x4CED7A1D, with 58 seconds; DOS stamps
  // count in steps of two seconds, so nothing is lost.
  EXPECT_EQ(kpack::FileDosStamp(folder.Path("x/f.txt")).value_or(0), 1290631709u);
}

TEST(KpackToken, ScrambledTokensDecodeAndAreLetters) {
  // The list goes up to the limit of 200 characters and includes bytes that could upset a text
  // field: a control character, the bar used as separator, and 0xFF.
  for (const std::string& plain : std::vector<std::string>{"a", "PKG-TOKEN-0001", "0123456789012345", std::string(200, 'x'), std::string("\x01|\xFF", 3)}) {
    const std::string letters = kpack::ScrambleToken(plain);
    EXPECT_EQ(TryDecodeToken(letters).value_or("?"), plain);
    // The same input must give the same letters, since scrambled tokens are compared directly
    // elsewhere.
    EXPECT_EQ(kpack::ScrambleToken(plain), letters);
    // Letters from A to W keep bars and line breaks out of the result.
    for (char c : letters) EXPECT_TRUE(c >= 'A' && c <= 'W') << letters;
  }
  EXPECT_EQ(kpack::ScrambleToken(""), "");
  // One character past the limit gives an empty text, the same result as for an empty token.
  EXPECT_EQ(kpack::ScrambleToken(std::string(201, 'x')), "");
}

}  // namespace

namespace {

TEST(KpackStamps, DosStampsOfLocalTimes) {
  // 0x4CED7A1D: date 0x4CED = 2018-07-13, time 0x7A1D = 15:16:58.
  EXPECT_EQ(kpack::DosStampText(0x4CED7A1Du), "2018-07-13 15:16:58");
  // Besides the time above, 0x00210000 is 1980-01-01 00:00:00, the first DOS time, 0xFF9FBF7D is
  // 2107-12-31 23:59:58, the last, and 0x3C5A0000 is midnight of 2010-02-26. The way there and
  // back must hold at both ends.
  for (std::uint32_t stamp : {0x4CED7A1Du, 0x00210000u, 0xFF9FBF7Du, 0x3C5A0000u})
    EXPECT_EQ(kpack::DosStampFromTime(kpack::TimeFromDosStamp(stamp)), stamp) << std::hex << stamp;
  // Times before 1980 clamp to the first DOS day.
  EXPECT_EQ(kpack::DosStampFromTime(0), 0x00210000u);
}

}  // namespace
