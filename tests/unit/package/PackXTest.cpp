/*
 * Builds package images in memory, reads them through TGFileInfo and checks every step from
 * finding the trailer to decoding tokens and texts. Many tests take TypicalImage, change one
 * field, turn it into bytes with Bytes() and open those with ReaderOf. Others patch the finished
 * bytes, and they depend on the layout: a 512-byte stub with the package end stored at 248, then
 * the tables, the blocks and a 74-byte trailer. The check, token and language tests call the free
 * functions directly, with small inputs whose results can be worked out by hand.
 */
#include "stub/package/PackX.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "stub/util/Utils.h"
#include "tests/unit/package/PackageImage.h"

namespace {

using namespace std::string_literals;
using testpkg::Image;
using testpkg::U32;

// Byte 2 encloses the language blocks and byte 1 ends the name and each entry. The literals are
// split because a hexadecimal escape takes in every hex digit that follows: "\x01English" would
// swallow the E.
const std::string kLanguages = "\x02\x01" "English\x01s1=Extracting...\x01" "FontSize=10\x01\x02";

// The second table lists the info URL, the info file name, the program name, the scrambled token
// and the hide-window flag, in this order.
Image TypicalImage() {
  Image image;
  image.tables = {kLanguages, "|http://upd.example/|Upd.v2.info|Upd.exe|" + testpkg::ScrambleToken("TOKEN-1", 3, 2, 0x41, 0x99) + "|1|"};
  image.blocks = {testpkg::Framed(testpkg::FileContent("Engine.exe*/s", 1290631709, "MZengine"), false)};
  return image;
}

// The MemorySource is a temporary destroyed when this returns, so the reader must not depend on
// that object afterwards.
TGFileInfo ReaderOf(const std::string& bytes) { return TGFileInfo(MemorySource(bytes)); }

TEST(PackXTrailer, FlagBitsAndBytes66To69) {
  struct Case {
    std::uint8_t flags;
    int byteIndex;  // 66..69 set, or -1
    bool (TGFileInfo::*accessor)() const;
  } cases[] = {
      {1, -1, &TGFileInfo::ShowTempDriveNotice}, {2, -1, &TGFileInfo::MoreVolumesFollow},
      {4, -1, &TGFileInfo::IsSpanLauncher},      {8, -1, &TGFileInfo::ShowActivityBar},
      {16, -1, &TGFileInfo::TraceLogWanted},     {0, 0, &TGFileInfo::IsWebDownloadStub},
      {0, 1, &TGFileInfo::AskBeforeDownload},    {0, 2, &TGFileInfo::CreatesAgentCopy},
      {0, 3, &TGFileInfo::IsAutoUpdateProgram},
  };
  // Each of the nine cases switches on one flag bit or one byte, and then all nine accessors are
  // asked: just the one belonging to the case may answer true, which also catches two accessors
  // that share a bit.
  for (const Case& wanted : cases) {
    Image image = TypicalImage();
    image.flags = wanted.flags;
    // The value 7 instead of 1 checks that the byte counts as set without being exactly 1.
    if (wanted.byteIndex >= 0) image.bytes66to69[wanted.byteIndex] = 7;
    const TGFileInfo reader = ReaderOf(image.Bytes());
    ASSERT_TRUE(reader.HasPackage());
    for (const Case& each : cases)
      EXPECT_EQ((reader.*each.accessor)(), &each == &wanted) << int(wanted.flags) << " " << wanted.byteIndex;
  }
}

TEST(PackXReader, FieldsTablesAndBlockRange) {
  Image image = TypicalImage();
  // Bytes() writes this count as it stands and does not derive it from the tables, so it has to be
  // raised together with the third table.
  image.tableCount = 3;
  image.tables.push_back("|file:///srv/pkg|Real.exe|1|" + testpkg::ScrambleToken("TOKEN-1", 1, 1, 7, 9) + "|123456|");
  const std::string bytes = image.Bytes();
  const TGFileInfo reader = ReaderOf(bytes);
  ASSERT_TRUE(reader.HasPackage());
  EXPECT_EQ(reader.InfoUrl(), "http://upd.example/");
  EXPECT_EQ(reader.InfoFileName(), "Upd.v2.info");
  // The name is cut at its first dot, not at its last: "Upd.v2.info" gives "Upd" and then
  // ".original".
  EXPECT_EQ(reader.OriginalFileName(), "Upd.original");
  EXPECT_EQ(reader.ProgramName(), "Upd.exe");
  EXPECT_EQ(reader.PackageToken(true), "TOKEN-1");
  EXPECT_TRUE(reader.HideWindow());
  EXPECT_EQ(reader.DownloadUrl(), "file:///srv/pkg");
  EXPECT_EQ(reader.DownloadFileName(), "Real.exe");
  EXPECT_TRUE(reader.AlwaysDownload());
  EXPECT_EQ(reader.DownloadToken(true), "TOKEN-1");
  EXPECT_EQ(reader.DownloadSize(), "123456");
  // The 4 * 3 stands for the length field in front of each of the three tables.
  const std::uint64_t tablesEnd = 512 + 4 * 3 + kLanguages.size() + image.tables[1].size() + image.tables[2].size();
  EXPECT_EQ(reader.FirstBlockOffset(), tablesEnd);
  // The image stores the end of the stub as its start offset; after reading, the trailer gives the
  // position behind the tables instead, where the blocks begin.
  EXPECT_EQ(reader.trailer().StartOffset(), static_cast<std::int32_t>(tablesEnd));
  EXPECT_EQ(reader.BlocksEnd(), bytes.size() - 74);
  EXPECT_EQ(reader.trailer().FileCount(), 1u);
}

TEST(PackXReader, InfoFileNameTakesTheFileNamePart) {
  Image image = TypicalImage();
  // Both kinds of slash count as folder separators. The empty token item keeps its place, so the 0
  // behind it is still the hide-window flag.
  image.tables[1] = "|u|sub\\dir/Agent.cfg.info|P.exe||0|";
  const TGFileInfo reader = ReaderOf(image.Bytes());
  EXPECT_EQ(reader.InfoFileName(), "Agent.cfg.info");
  EXPECT_EQ(reader.OriginalFileName(), "Agent.original");
  EXPECT_FALSE(reader.HideWindow());
}

// The sixth package-info item holds the public key; lists of five items have none, and the
// items before it read as always.
TEST(PackXReader, PublicKeyIsTheSixthPackageInfoItem) {
  const std::string key = "04" + std::string(128, 'a');
  struct Case {
    std::string info, key;
  };
  // The third list has a sixth item that is empty, and it must read the same as a list without
  // one.
  const Case cases[] = {{"|u|Upd.info|Upd.exe||1|" + key + "|", key},
                        {"|u|Upd.info|Upd.exe||1|", ""},
                        {"|u|Upd.info|Upd.exe||1||", ""}};
  for (const Case& c : cases) {
    Image image = TypicalImage();
    image.tables[1] = c.info;
    const TGFileInfo reader = ReaderOf(image.Bytes());
    ASSERT_TRUE(reader.HasPackage()) << c.info;
    EXPECT_EQ(c.key, reader.PublicKey()) << c.info;
    EXPECT_EQ("Upd.exe", reader.ProgramName()) << c.info;
    EXPECT_TRUE(reader.HideWindow()) << c.info;
  }
}

TEST(PackXReader, ZeroTableCountReadsTwoTables) {
  Image image = TypicalImage();
  image.tableCount = 0;
  const TGFileInfo reader = ReaderOf(image.Bytes());
  ASSERT_TRUE(reader.HasPackage());
  EXPECT_EQ(reader.trailer().HeaderTableCount(), 2);
  EXPECT_EQ(reader.ProgramName(), "Upd.exe");
  EXPECT_EQ(reader.DownloadList(), "");
}

TEST(PackXReader, NoPackage) {
  // The last four bytes of a file are taken as the trailer length, here 0.
  const std::string plain = "just some bytes" + U32(0);
  const TGFileInfo reader = ReaderOf(plain);
  EXPECT_FALSE(reader.HasPackage());
  EXPECT_EQ(reader.trailer().Magic(), 0u);
  EXPECT_FALSE(reader.ShowTempDriveNotice());
  EXPECT_FALSE(reader.IsWebDownloadStub());
  EXPECT_EQ(reader.ProgramName(), "");
  EXPECT_EQ(ChooseLanguageBlock(reader.LanguageTable(), "ENGLISH"), "*");
  const TGFileInfo missing("/nonexistent/folder/setup.exe");
  EXPECT_FALSE(missing.HasPackage());
  EXPECT_EQ(missing.trailer().HeaderTableCount(), 0);  // a missing file leaves the trailer all zero
}

TEST(PackXReader, WrongMagicKeepsFlagsButNoTables) {
  Image image = TypicalImage();
  // The trailer is kept even when its magic is wrong, so the flags can be read, but the tables are
  // not.
  image.magic = 0x4A3B2C1E;
  image.flags = Trailer::kShowActivityBar;
  const TGFileInfo reader = ReaderOf(image.Bytes());
  EXPECT_FALSE(reader.HasPackage());
  EXPECT_TRUE(reader.ShowActivityBar());
  EXPECT_EQ(reader.ProgramName(), "");
}

TEST(PackXReader, SignedPackageReadsThroughThePackageEnd) {
  const std::string package = TypicalImage().Bytes();
  // Pads to a multiple of 8: a remainder of 3 gives 5 bytes, and the outer modulo turns 8 into 0
  // when the size already fits. The final 0x200 would be taken for a trailer length if the reader
  // went by the file's end.
  std::string signedFile = package + std::string((8 - package.size() % 8) % 8, '\0') + "CERTIFICATE-TABLE" + U32(0x200);
  EXPECT_EQ(PackageEnd(MemorySource(signedFile)), package.size());
  EXPECT_EQ(ReaderOf(signedFile).ProgramName(), "Upd.exe");
  // With the stored end wiped out, the file's end is all that is left to go by, and the bytes
  // found there do not carry the magic.
  signedFile.replace(248, 8, std::string(8, '\0'));
  const TGFileInfo zeroed = ReaderOf(signedFile);
  EXPECT_NE(zeroed.trailer().Magic(), kPackageMagic);
  EXPECT_FALSE(zeroed.HasPackage());
}

TEST(PackXReader, UnsignedPackageWithoutEndFieldUsesTheFileLength) {
  Image image = TypicalImage();
  image.writeEnd = false;
  EXPECT_EQ(ReaderOf(image.Bytes()).ProgramName(), "Upd.exe");
  // This stub is 20 bytes long, so writeEnd must stay off: Bytes() would otherwise write the end
  // field at 248 over package data.
  image.stub = "not a PE stub at all";
  EXPECT_EQ(ReaderOf(image.Bytes()).ProgramName(), "Upd.exe");
}

TEST(PackXReader, LongerAndShorterTrailers) {
  std::string bytes = TypicalImage().Bytes();
  // The stored end is cleared because the file grows below; otherwise the reader would go on using
  // the old end and never see the new length field.
  bytes.replace(248, 8, std::string(8, '\0'));
  // A later format with 6 more bytes before its length field: the first 70 bytes read.
  std::string longer = bytes.substr(0, bytes.size() - 4) + "XXXXXX" + U32(80);
  EXPECT_EQ(ReaderOf(longer).ProgramName(), "Upd.exe");
  EXPECT_EQ(ReaderOf(longer).trailer().Length(), 80u);
  // A 20-byte trailer holds no magic: the rest stays zero.
  const std::string shorter = "stub...." + std::string(1, 1) + std::string(1, 3) + std::string(14, 'z') + U32(20);
  const Trailer trailer = ReadTrailer(MemorySource(shorter));
  EXPECT_EQ(trailer.HeaderTableCount(), 3);
  // Bytes 2 to 15 of this trailer are 'z', which is 0x7A, so the magic at offset 12 is made of
  // them. Offset 16 is already the length field, which is not taken for the check value.
  EXPECT_EQ(trailer.Magic(), 0x7A7A7A7Au);
  EXPECT_EQ(trailer.CheckValue(), 0u);
}

// Bad input reads as no package: never a crash, never a read outside the bytes.
TEST(PackXReader, HostileTrailersAndTables) {
  const std::string good = TypicalImage().Bytes();
  const std::size_t trailerAt = good.size() - 74;
  // Each case overwrites bytes in place and leaves the file length alone, so the other offsets
  // stay valid. For the table reaching into the trailer, the length field fills 512 to 515 and the
  // table starts at 516, so a length of trailerAt - 512 ends 4 bytes inside the trailer.
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  } cases[] = {
      {"length 0", good.size() - 4, U32(0)},
      {"length 2^31", good.size() - 4, U32(0x80000000u)},
      {"length 3", good.size() - 4, U32(3)},
      {"length of the whole file + 1", good.size() - 4, U32(static_cast<std::uint32_t>(good.size() + 1))},
      {"start past the end", trailerAt + 4, U32(static_cast<std::uint32_t>(good.size() + 10))},
      {"start negative", trailerAt + 4, U32(static_cast<std::uint32_t>(-5))},
      {"start INT_MIN", trailerAt + 4, U32(0x80000000u)},
      {"table longer than the file", 512, U32(0xFFFFFFF0u)},
      {"table reaching into the trailer", 512, U32(static_cast<std::uint32_t>(trailerAt - 512))},
      {"end field past the file", 248, U32(0) + U32(static_cast<std::uint32_t>(good.size() + 100))},
      {"end field 2", 248, U32(0) + U32(2)},
      {"end field huge", 248, U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    const TGFileInfo reader = ReaderOf(bad);
    EXPECT_FALSE(reader.HasPackage()) << c.what;
    EXPECT_EQ(reader.ProgramName(), "") << c.what;
  }
}

// A table's length is believed only up to the longest table there can be, even when the file
// is long enough to hold it.
TEST(PackXReader, ATableLongerThanATableCanBeIsNoPackage) {
  // The largest size itself is still accepted, one byte more is not. Blanks behind the last block
  // fill the table up.
  for (const std::uint32_t size : {kMaxHeaderTableSize, kMaxHeaderTableSize + 1}) {
    Image image = TypicalImage();
    image.tables[0] = kLanguages + std::string(size - kLanguages.size(), ' ');
    EXPECT_EQ(size == kMaxHeaderTableSize, ReaderOf(image.Bytes()).HasPackage()) << size;
  }
}

TEST(PackXReader, EveryTruncationReadsWithoutFault) {
  const std::string good = TypicalImage().Bytes();
  // The loop starts with an empty file and stops one byte short of the whole image, which would be
  // a valid package.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const std::string cut = good.substr(0, size);
    const TGFileInfo reader = ReaderOf(cut);
    EXPECT_FALSE(reader.HasPackage()) << size;
  }
}

TEST(PackXSpace, EntryPerClusterSize) {
  Image image = TypicalImage();
  // Entry k holds 1000 * (k + 1), so an expected value tells which entry was taken: 5000 is entry
  // 4. Entry 0 serves clusters below 512 bytes, and each doubling moves one entry on until 65536,
  // whose entry also serves larger ones. A size between two powers takes the lower: 3000 reads the
  // entry for 2048.
  for (int k = 0; k < 9; ++k) image.space[k] = 1000u * (k + 1);
  const TGFileInfo reader = ReaderOf(image.Bytes());
  struct Case {
    std::uint64_t cluster;
    double expected;
  } cases[] = {{0, 1000}, {511, 1000}, {512, 2000}, {1024, 3000}, {2048, 4000}, {4096, 5000},
               {8192, 6000}, {16384, 7000}, {32768, 8000}, {65536, 9000}, {1 << 20, 9000}, {3000, 4000}};
  for (const Case& c : cases) EXPECT_EQ(reader.SpaceRequiredForClusterSize(c.cluster), c.expected) << c.cluster;
  std::string askedRoot;
  const double space = reader.SpaceRequired("C:\\Temp\\SETUP_1", [&](const std::string& root) {
    askedRoot = root;
    return std::uint64_t{4096};
  });
  EXPECT_EQ(askedRoot, "C:\\");
  EXPECT_EQ(space, 5000);
  // A cluster size of 0 from the callback is not an error and leads to the first entry.
  EXPECT_EQ(reader.SpaceRequired("C:\\", [](const std::string&) { return std::uint64_t{0}; }), 1000);
}

TEST(PackXCheck, WholeFileCheckByHand) {
  // Four words and an 8-byte trailer: only words whose end lies more than 4 bytes before
  // the trailer are summed, 1 + 2.
  const std::string small = U32(1) + U32(2) + U32(3) + U32(4) + U32(5) + U32(8);
  // The trailer starts at 16 and the words end at 4, 8, 12 and 16. The third ends exactly 4 bytes
  // before it and is therefore already left out.
  EXPECT_EQ(WholeFileCheck(MemorySource(small), 8), 3u);
  // 5,000 zero bytes: the first 4,096-byte piece ends with more than 4 bytes left: +1234.
  const std::string zeros = std::string(4996, '\0') + U32(4);
  EXPECT_EQ(WholeFileCheck(MemorySource(zeros), 4), 1234u);
  EXPECT_EQ(WholeFileCheck(MemorySource(std::string(51201, '\0')), 74), kNotChecked);
  // 4,200 bytes of 0x01 with a 74-byte trailer: n starts at 4,126. The first piece adds all its
  // 1,024 words and then 1234 (30 bytes are left); the second piece adds the 6 words that end
  // more than 4 bytes before the trailer. 1,030 x 0x01010101 + 1234, modulo 2^32.
  EXPECT_EQ(WholeFileCheck(MemorySource(std::string(4200, '\x01')), 74), 168431320u);
}

TEST(PackXCheck, SignedSmallPackageSkipsTheHeaderAndIgnoresTheTrailer) {
  const std::string bytes = TypicalImage().Bytes();
  const std::uint32_t check = WholeFileCheck(MemorySource(bytes), 74);
  std::string headerChanged = bytes;
  headerChanged[100] = 'x';
  EXPECT_EQ(WholeFileCheck(MemorySource(headerChanged), 74), check);
  std::string trailerChanged = bytes;
  // Offset 16 of the trailer holds the check value itself, so a sum can be stored there without
  // changing what is summed.
  trailerChanged[bytes.size() - 74 + 16] = 'x';
  EXPECT_EQ(WholeFileCheck(MemorySource(trailerChanged), 74), check);
  std::string bodyChanged = bytes;
  // Offset 600 is a multiple of 4 and so the lowest byte of its little-endian word; raising it by
  // 1 raises the sum by 1.
  bodyChanged[600] = static_cast<char>(bodyChanged[600] + 1);
  EXPECT_EQ(WholeFileCheck(MemorySource(bodyChanged), 74), check + 1);
}

TEST(PackXToken, DecodesAndRejects) {
  const std::string good = testpkg::ScrambleToken("0123456789abcdefghij", 4, 3, 0x11, 0xF0);
  EXPECT_EQ(TryDecodeToken(good).value_or("?"), "0123456789abcdefghij");
  for (char c : good) EXPECT_TRUE((c >= 'A' && c <= 'J') || (c >= 'R' && c <= 'W')) << c;
  // The check byte is the one before the last: change one of its hexadecimal digits.
  std::string badCheck = good;
  badCheck[badCheck.size() - 3] = badCheck[badCheck.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(TryDecodeToken(badCheck));
  // The list covers tokens that are too short, ones with an odd number of letters, which cannot
  // form whole bytes, and lower-case letters outside the alphabet.
  const std::string cases[] = {"", "AB", "ABCDEFGH", "ABCDEFGHI", "abcdefghij", good + "A"};
  for (const std::string& c : cases) EXPECT_FALSE(TryDecodeToken(c)) << c;
  // Padding lengths that do not fit the token.
  EXPECT_FALSE(TryDecodeToken(testpkg::ScrambleToken("abc", 1, 1, 1, 2, 200)));
  // The declared padding decides, not the real one: one 'p' was put in front, 0 was declared, and
  // so the 'p' comes out as part of the token.
  EXPECT_EQ(TryDecodeToken(testpkg::ScrambleToken("abc", 1, 1, 1, 2, 0)).value_or("?"), "pabc");
  // For a rejected token DecodeToken gives a text that varies from call to call. One chance match
  // in 20 pairs is tolerated.
  int equalDraws = 0;
  for (int i = 0; i < 20; ++i) equalDraws += DecodeToken(badCheck) == DecodeToken(badCheck);
  EXPECT_LT(equalDraws, 2);
}

TEST(PackXToken, DecodesAVectorWorkedOutByHand) {
  // d = 10 22 21 23 62 61 23 8F 33: key 10 ^ 33 = 23 turns bytes 2..8 into 01 02 00 41 42 00 AC,
  // so 1 byte of padding before and 2 after the token "AB"; 8F is the sum of the other bytes.
  // Every hexadecimal digit is stored 17 characters up ("0" -> "A", "F" -> "W").
  EXPECT_EQ(TryDecodeToken("BACCCBCDGCGBCDIWDD").value_or("?"), "AB");
  EXPECT_FALSE(TryDecodeToken("BACCCBCDGCGBCDIXDD"));  // check byte 8F -> 90
}

TEST(PackXToken, SameDownloadToken) {
  auto withToken = [](const std::string& token) {
    Image image = TypicalImage();
    image.tableCount = 3;
    image.tables.push_back("|u|f|0|" + token + "|10|");
    return ReaderOf(image.Bytes());
  };
  const TGFileInfo a = withToken(testpkg::ScrambleToken("PKG-42", 2, 2, 3, 4));
  const TGFileInfo b = withToken(testpkg::ScrambleToken("PKG-42", 5, 1, 200, 17));
  const TGFileInfo c = withToken(testpkg::ScrambleToken("PKG-43", 2, 2, 3, 4));
  // Q lies in the gap between J and W's range, which starts at R, so this token cannot be decoded.
  const TGFileInfo broken = withToken("QQQQQQQQQQQQ");
  EXPECT_TRUE(a.SameDownloadToken(b));
  EXPECT_FALSE(a.SameDownloadToken(c));
  // An undecodable token equals nothing, not even itself, so two broken packages never pass for
  // the same download.
  EXPECT_FALSE(broken.SameDownloadToken(broken));
  EXPECT_NE(broken.DownloadToken(false), broken.DownloadToken(true));
}

TEST(PackXToken, ReadTokenRecord) {
  const std::string token = testpkg::ScrambleToken("PKG-7", 1, 2, 9, 77);
  // The second field is the token and the two after it are skipped. The rest starts at the fifth
  // field and keeps its own bars, so it must not be split any further.
  const std::string plain = "header|" + token + "|f2|f3|Text shown <B>here</B>|with bars";
  for (bool hex : {false, true}) {
    const TokenRecord record = TGFileInfo::ReadTokenRecord(ScrambleWithKey(plain, 50, hex));
    EXPECT_EQ(record.token, "PKG-7");
    EXPECT_EQ(record.rest, "Text shown <B>here</B>|with bars");
  }
  const TokenRecord shortRecord = TGFileInfo::ReadTokenRecord(ScrambleWithKey("x|" + token + "|only", 40));
  EXPECT_EQ(shortRecord.rest, "");
}

TEST(PackXLanguage, BlockChoice) {
  const std::string german = "\x01" "German\x01s1=Entpacken\x01";
  const std::string english = "\x01" "English\x01s1=Extracting\x01";
  const std::string french = "\x01" "French\x01s1=Extraction\x01";
  const auto table = [](std::initializer_list<std::string> blocks) {
    std::string out = "\x02";
    for (const std::string& b : blocks) out += b + "\x02";
    return out;
  };
  EXPECT_EQ(ChooseLanguageBlock(table({english, german}), "GERMAN"), german);
  // Without the user's language the English block is taken; without that, a block that stands
  // alone in the table. Two blocks that both fail to match give "*".
  EXPECT_EQ(ChooseLanguageBlock(table({english, french}), "GERMAN"), english);
  EXPECT_EQ(ChooseLanguageBlock(table({french}), "GERMAN"), french);
  EXPECT_EQ(ChooseLanguageBlock(table({french, german}), "RUSSIAN"), "*");
  EXPECT_EQ(ChooseLanguageBlock("", "ENGLISH"), "*");
  // The block comes back unchanged, with the blanks around its name.
  EXPECT_EQ(ChooseLanguageBlock(table({" german \x01x=1"}), "German"), " german \x01x=1");
}

TEST(PackXLanguage, KeyLookup) {
  const std::string block = "\x01" "English\x01" "BtnText = |&OK|&Cancel|\x01s5=\x01" "FontSize=12\x01";
  // Blanks before the equals sign are dropped, but the one behind it belongs to the value.
  EXPECT_EQ(LookupLanguageText(block, "btntext", "def"), " |&OK|&Cancel|");
  // A key that is present with an empty value gives the empty text; the default is for missing
  // keys.
  EXPECT_EQ(LookupLanguageText(block, "s5", "def"), "");
  EXPECT_EQ(LookupLanguageText(block, "s6", "def"), "def");
  EXPECT_EQ(LookupLanguageText("\x01" "English\x01s5=x", "s5", "def"), "def");  // no closing delimiter
  EXPECT_EQ(LookupLanguageText("*", "s5", "def"), "def");
}

}  // namespace
