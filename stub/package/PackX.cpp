/*
 * Reads what a package says about itself: the trailer at its end, the header tables the trailer
 * points to, and the texts, tokens and check sum that go with them. The package's end is settled
 * first, from a field in the PE stub or the file size; the trailer is found backwards from there,
 * and the tables are read only when its magic number matches. The getters then cut single items
 * out of the stored tables. Language texts come from a block chosen once per process, so the
 * source of the language number has to be set before the first text is asked for.
 */
#include "stub/package/PackX.h"

#include <algorithm>
#include <vector>

#include "stub/ui/LanguageNames.h"
#include "stub/util/KSUB.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

namespace {

constexpr char kListSeparator = '|';
// Package-info item 5: the public key; lists of older builds end after item 4.
constexpr int kPublicKeyItem = 5;
// The piece size is part of the check's result, because WholeFileCheck adds kNotChecked once per
// piece while more is to come. It must stay a multiple of 4, or words would be split.
constexpr std::uint64_t kCheckPiece = 4096;
constexpr std::uint64_t kSignedStubSkip = 512;  // a signed package's check skips the stub's header

// The high half is stored first: high 1 and low 0 mean 4294967296.
std::uint64_t PackageEndField(const ByteSource& file) {
  const std::uint64_t high = file.ReadU32(kPackageEndOffset);
  const std::uint64_t low = file.ReadU32(kPackageEndOffset + 4);
  return high << 32 | low;
}

// Where the trailer ends, or nothing when the end field points outside the file.
std::optional<std::uint64_t> TrailerEnd(const ByteSource& file) {
  const std::uint64_t end = PackageEnd(file);
  if (end > file.Size()) return std::nullopt;
  return end;
}

}  // namespace

std::uint32_t Trailer::U32(std::size_t at) const {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void Trailer::SetU32(std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The PE signature is looked for at one fixed offset, not where the DOS header points, so a PE
// file laid out otherwise counts as no stub.
bool IsPeStub(const ByteSource& file) {
  char mz[2];
  char pe[2];
  return file.ReadExactly(0, mz, 2) && file.ReadExactly(kPeHeaderOffset, pe, 2) && mz[0] == 'M' && mz[1] == 'Z' &&
         pe[0] == 'P' && pe[1] == 'E';
}

std::uint64_t PackageEnd(const ByteSource& file) {
  if (IsPeStub(file)) {
    const std::uint64_t field = PackageEndField(file);
    if (field != 0) return field;
  }
  return file.Size();
}

Trailer ReadTrailer(const ByteSource& file) {
  Trailer trailer;
  const std::optional<std::uint64_t> end = TrailerEnd(file);
  if (end && *end >= 4) {
    const std::uint32_t length = file.ReadU32(*end - 4);
    // The last four bytes always hold the trailer's length, so a longer trailer of a
    // later format still reads (its first 70 bytes) and a shorter one leaves the rest 0.
    if (length >= 4 && length <= *end) {
      const std::size_t wanted = std::min<std::uint32_t>(length, kTrailerLength) - 4;
      file.ReadAt(*end - length, trailer.bytes.data(), wanted);
    }
    trailer.SetU32(Trailer::kLength, length);
  }
  if (trailer.bytes[Trailer::kTableCount] == 0) trailer.bytes[Trailer::kTableCount] = 2;
  return trailer;
}

// Adds up the 32-bit words of the file, leaving out the trailer and the last words before it. n
// counts the bytes still to come, and a word is added only while more than 4 remain behind it:
// with n = 20 the first three words are added, the fourth and fifth are not.
std::uint32_t WholeFileCheck(const ByteSource& file, std::uint32_t trailerLength) {
  std::int64_t n = static_cast<std::int64_t>(std::min<std::uint64_t>(file.Size(), INT64_MAX));
  if (n > static_cast<std::int64_t>(kWholeFileCheckLimit)) return kNotChecked;
  const std::uint64_t field = IsPeStub(file) ? PackageEndField(file) : 0;
  if (field > 0) n = static_cast<std::int64_t>(std::min<std::uint64_t>(field, INT64_MAX / 2));
  n -= trailerLength;
  std::uint64_t offset = 0;
  if (field > 0) {
    offset = kSignedStubSkip;
    n -= static_cast<std::int64_t>(kSignedStubSkip);
  }
  std::uint32_t sum = 0;
  std::vector<unsigned char> piece(kCheckPiece);
  for (;;) {
    const std::size_t got = file.ReadAt(offset, piece.data(), piece.size());
    for (std::size_t at = 0; at + 4 <= got; at += 4) {
      n -= 4;
      const std::uint32_t word = static_cast<std::uint32_t>(piece[at]) | static_cast<std::uint32_t>(piece[at + 1]) << 8 |
                                 static_cast<std::uint32_t>(piece[at + 2]) << 16 |
                                 static_cast<std::uint32_t>(piece[at + 3]) << 24;
      if (n > 4) sum += word;
    }
    if (n > 4) sum += kNotChecked;
    if (got < kCheckPiece) break;
    offset += got;
  }
  return sum;
}

bool IsPeStub(const std::string& path) { return IsPeStub(FileSource(path)); }
std::uint64_t PackageEnd(const std::string& path) { return PackageEnd(FileSource(path)); }
Trailer ReadTrailer(const std::string& path) {
  const FileSource file(path);
  return file.IsOpen() ? ReadTrailer(file) : Trailer();
}
std::uint32_t WholeFileCheck(const std::string& path, std::uint32_t trailerLength) {
  return WholeFileCheck(FileSource(path), trailerLength);
}

// ---- Tokens --------------------------------------------------------------------------

std::optional<std::string> TryDecodeToken(const std::string& scrambled) {
  // Each character stands for one hex digit, shifted by kTokenCharOffset. The decoded bytes are
  // one half of the key, the two padding lengths, padding, the token, more padding with the check
  // byte in it, and the other half of the key.
  static const std::string kHexDigits = "0123456789ABCDEFabcdef";
  if (scrambled.size() % 2 != 0) return std::nullopt;
  std::string hex;
  for (char c : scrambled) {
    const char digit = static_cast<char>(static_cast<unsigned char>(c) - kTokenCharOffset);
    if (kHexDigits.find(digit) == std::string::npos) return std::nullopt;
    hex += digit;
  }
  std::string d = HexDecode(hex);
  const std::size_t n = d.size();
  if (n <= 4) return std::nullopt;
  // The byte before the last is the 8-bit sum of all the others.
  unsigned sum = 0;
  // The sum covers the bytes as they are stored, so it has to be taken before the XOR pass below
  // changes them.
  for (std::size_t i = 0; i < n; ++i)
    if (i != n - 2) sum += static_cast<unsigned char>(d[i]);
  if (static_cast<unsigned char>(d[n - 2]) != (sum & 0xFF)) return std::nullopt;
  const char key = static_cast<char>(d[0] ^ d[n - 1]);
  for (std::size_t i = 1; i + 1 < n; ++i) d[i] = static_cast<char>(d[i] ^ key);
  const std::size_t padBefore = static_cast<unsigned char>(d[1]);
  const std::size_t padAfter = static_cast<unsigned char>(d[2]);
  // Keeps the unsigned length below from wrapping. With n = 10 and paddings of 1 and 2 the token
  // is the three bytes from index 4.
  if (padBefore + padAfter + 4 > n) return std::nullopt;
  return d.substr(padBefore + 3, n - padBefore - padAfter - 4);
}

std::string DecodeToken(const std::string& scrambled) {
  if (std::optional<std::string> token = TryDecodeToken(scrambled)) return *token;
  // A token that does not decode never equals another one.
  return std::to_string(RandomBelow(99999));
}

// ---- Language texts --------------------------------------------------------------------

static std::optional<std::string> FindLanguageBlock(const std::vector<std::string>& blocks, const std::string& name) {
  // An empty name is not searched for, as it would match a block whose first item is empty. A
  // table with a single block serves for any language.
  if (!name.empty()) {
    for (const std::string& block : blocks)
      if (SameTextTrim(SUB::Item(block, 0), name)) return block;
  }
  if (blocks.size() == 1) return blocks.front();
  return std::nullopt;
}

// Tries the user's language, then English. The "*" at the end is a marker, not a block: GetString
// answers it with the caller's default.
std::string ChooseLanguageBlock(const std::string& languageTable, const std::string& userLanguageName) {
  const std::vector<std::string> blocks = SUB::Items(languageTable);
  if (std::optional<std::string> block = FindLanguageBlock(blocks, userLanguageName)) return *block;
  if (std::optional<std::string> block = FindLanguageBlock(blocks, "English")) return *block;
  return "*";
}

std::string LookupLanguageText(const std::string& block, const std::string& key, const std::string& def) {
  return SUB::Value(block, key, def, "", true, true);
}

namespace {

int DefaultLanguageNumber() { return 9; }
int (*g_languageNumberSource)() = DefaultLanguageNumber;

// The block chosen at the first lookup of the process serves every reader afterwards.
const std::string& ProcessLanguageBlock(const std::string& languageTable) {
  static const std::string chosen = ChooseLanguageBlock(languageTable, LanguageNameFromNumber(g_languageNumberSource()));
  return chosen;
}

}  // namespace

// Call this before the first GetString of the process, since a later change no longer reaches the
// chosen block. A null source restores the built-in number 9.
void SetUserLanguageNumberSource(int (*source)()) { g_languageNumberSource = source ? source : DefaultLanguageNumber; }

// ---- The reader --------------------------------------------------------------------------

TGFileInfo::TGFileInfo(const std::string& path) {
  const FileSource file(path);
  if (!file.IsOpen()) return;
  *this = TGFileInfo(static_cast<const ByteSource&>(file));
}

TGFileInfo::TGFileInfo(const ByteSource& file) : trailer_(ReadTrailer(file)) {
  if (trailer_.Magic() == kPackageMagic) ReadTables(file);
}

// Each table is a 32-bit size and that many bytes. The members are set only after the last table
// was read, so a failure on the way leaves hasPackage_ and the tables as they were.
void TGFileInfo::ReadTables(const ByteSource& file) {
  const std::optional<std::uint64_t> end = TrailerEnd(file);
  const std::uint32_t length = trailer_.Length();
  if (!end || length > *end) return;
  const std::uint64_t limit = *end - length;
  const std::int32_t start = trailer_.StartOffset();
  if (start < 0 || static_cast<std::uint64_t>(start) > limit) return;

  std::uint64_t offset = static_cast<std::uint64_t>(start);
  std::string tables[3];
  const int count = trailer_.HeaderTableCount() > 2 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    if (limit - offset < 4) return;
    const std::uint32_t size = file.ReadU32(offset);
    offset += 4;
    // A table never reaches into the trailer and is never longer than a table can be.
    if (size > limit - offset || size > kMaxHeaderTableSize) return;
    tables[i].resize(size);
    if (!file.ReadExactly(offset, &tables[i][0], size)) return;
    offset += size;
  }
  languageTable_ = std::move(tables[0]);
  packageInfo_ = std::move(tables[1]);
  downloadList_ = std::move(tables[2]);
  firstBlock_ = offset;
  blocksEnd_ = limit;
  // From here on the trailer's start offset means the first file block, not the first table. The
  // field is a signed 32-bit value, so a larger offset is not put in; firstBlock_ holds it in
  // either case.
  if (offset <= INT32_MAX) trailer_.SetU32(Trailer::kStartOffset, static_cast<std::uint32_t>(offset));
  hasPackage_ = true;
}

double TGFileInfo::SpaceRequiredForClusterSize(std::uint64_t clusterSize) const {
  std::uint32_t space = trailer_.Space(0);
  // Entry k applies to clusters of 256 << k bytes and more, so 512 is the smallest size that picks
  // entry 1, and the last entry also takes all larger clusters. A size below 512, 0 included,
  // stays with entry 0.
  for (int k = 1; k < kSpaceTableEntries; ++k)
    if (clusterSize >= (std::uint64_t{256} << k)) space = trailer_.Space(k);
  return static_cast<double>(space);
}

double TGFileInfo::SpaceRequired(const std::string& folder,
                                 const std::function<std::uint64_t(const std::string& root)>& clusterSizeOf) const {
  // Only the root is passed on, "C:\" for "C:\Temp". Without a function the size is 0, which picks
  // entry 0.
  return SpaceRequiredForClusterSize(clusterSizeOf ? clusterSizeOf(folder.substr(0, 3)) : 0);
}

std::string TGFileInfo::InfoUrl() const { return SUB::Item(packageInfo_, 0); }
std::string TGFileInfo::InfoFileName() const { return textbits::FileNamePart(SUB::Item(packageInfo_, 1)); }

std::string TGFileInfo::OriginalFileName() const {
  const std::string name = InfoFileName();
  // Cuts at the first dot: "my.setup.exe" becomes "my.original".
  return name.substr(0, name.find('.')) + ".original";
}

std::string TGFileInfo::ProgramName() const { return SUB::Item(packageInfo_, 2); }

std::string TGFileInfo::PackageToken(bool decode) const {
  const std::string token = SUB::Item(packageInfo_, 3);
  return decode ? DecodeToken(token) : token;
}

bool TGFileInfo::HideWindow() const { return SUB::Item(packageInfo_, 4) == "1"; }
std::string TGFileInfo::PublicKey() const { return SUB::Item(packageInfo_, kPublicKeyItem); }
std::string TGFileInfo::DownloadUrl() const { return SUB::Item(downloadList_, 0); }
std::string TGFileInfo::DownloadFileName() const { return SUB::Item(downloadList_, 1); }
bool TGFileInfo::AlwaysDownload() const { return SUB::Item(downloadList_, 2) == "1"; }

std::string TGFileInfo::DownloadToken(bool decode) const {
  const std::string token = SUB::Item(downloadList_, 3);
  return decode ? DecodeToken(token) : token;
}

std::string TGFileInfo::DownloadSize() const { return SUB::Item(downloadList_, 4); }

// Uses TryDecodeToken rather than DecodeToken, so that a bad token shows as such instead of as a
// random number. A token that does not decode matches nothing, not even itself.
bool TGFileInfo::SameDownloadToken(const TGFileInfo& other) const {
  const std::optional<std::string> mine = TryDecodeToken(DownloadToken(false));
  const std::optional<std::string> theirs = TryDecodeToken(other.DownloadToken(false));
  return mine && theirs && *mine == *theirs;
}

std::string TGFileInfo::GetString(const std::string& key, const std::string& def) const {
  const std::string& block = ProcessLanguageBlock(languageTable_);
  if (block == "*") return def;
  return LookupLanguageText(block, key, def);
}

int TGFileInfo::Charset() const { return static_cast<int>(StrToInt64Def(GetString("Charset", "0"), 0)); }
int TGFileInfo::FontSize() const { return static_cast<int>(StrToInt64Def(GetString("FontSize", "8"), 8)); }
std::string TGFileInfo::FontName() const { return GetString("FontName", "Tahoma"); }

TokenRecord TGFileInfo::ReadTokenRecord(const std::string& text) {
  // The record comes scrambled, as plain or as hexadecimal text.
  std::string plain = Scramble(text, false, false);
  if (!IsScrambled(text)) plain = Scramble(text, false, true);
  // "x|T|b|c|r|s" gives T as the token field and "r|s" as the rest; x, b and c are dropped, and
  // bars in the rest are kept.
  const std::size_t bar = plain.find(kListSeparator);
  if (bar == std::string::npos) return {DecodeToken(std::string()), std::string(), std::string()};
  std::size_t start = bar + 1;
  std::string fields[3];
  for (std::string& field : fields) {
    const std::size_t end = plain.find(kListSeparator, start);
    // A record that ends early still gives its first field if that was closed by a bar; the rest
    // stays empty.
    if (end == std::string::npos) return {DecodeToken(fields[0]), std::string(), fields[0]};
    field = plain.substr(start, end - start);
    start = end + 1;
  }
  return {DecodeToken(fields[0]), plain.substr(start), fields[0]};
}
