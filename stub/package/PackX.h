// The package appended behind the stub's image, and its reader TGFileInfo.
//
// Layout (little-endian): the stub image (PE headers at 256; bytes 248..255 hold the
// package end E, high half first), the header tables and the file blocks, each framed
// as a signed 32-bit length and its bytes, and a 74-byte trailer that ends at E.
// Anything behind E (a signature's certificate table) is not part of the package.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "stub/package/ByteSource.h"

constexpr std::uint32_t kPackageMagic = 0x4A3B2C1D;
constexpr std::uint32_t kTrailerLength = 74;
constexpr std::uint32_t kNotChecked = 1234;  // check value of a volume that is not checked
constexpr std::uint64_t kPackageEndOffset = 248;
constexpr std::uint64_t kPeHeaderOffset = 256;
// Larger files are not summed by the whole-file check.
constexpr std::uint64_t kWholeFileCheckLimit = 51200;
constexpr int kSpaceTableEntries = 9;
// A header table (languages, package information, download list) is text of a few kilobytes;
// a longer one is no package: a fetched file is read for its token before it is trusted, and
// its tables must not make the reader allocate what the file claims.
constexpr std::uint32_t kMaxHeaderTableSize = 16u << 20;

// The trailer record as stored, with named access to its fields.
class Trailer {
 public:
  enum Offset : std::size_t {
    kFormat = 0,
    kTableCount = 1,
    kStartOffset = 4,
    kFileCount = 8,
    kMagic = 12,
    kCheckValue = 16,
    // Written by kpack into the two reserved words of every file of a multi-volume package:
    // an identity of the volume set (0: none, an older package) and the volume's number (0 for
    // the span launcher, 1 for the first volume).
    kVolumeSet = 20,
    kVolumeNumber = 24,
    kSpaceTable = 28,
    kFlags = 65,
    kWebDownloadStub = 66,
    kAskBeforeDownload = 67,
    kCreatesAgentCopy = 68,
    kAutoUpdateProgram = 69,
    kLength = 70,
  };
  enum Flag : std::uint8_t {
    kShowTempDriveNotice = 1,
    kMoreVolumesFollow = 2,
    kIsSpanLauncher = 4,
    kShowActivityBar = 8,
    kTraceLogWanted = 16,
    // Opt-in for deployment tools: the stub exits with the setup engine's exit code.
    kPassExitCode = 32,
    // Opt-in: the setup run goes without the pauses that let a person follow the window.
    kQuickStart = 64,
  };

  std::array<std::uint8_t, kTrailerLength> bytes{};

  std::uint32_t U32(std::size_t at) const;
  void SetU32(std::size_t at, std::uint32_t value);

  int HeaderTableCount() const { return bytes[kTableCount]; }
  std::int32_t StartOffset() const { return static_cast<std::int32_t>(U32(kStartOffset)); }
  std::uint32_t FileCount() const { return U32(kFileCount); }
  std::uint32_t Magic() const { return U32(kMagic); }
  std::uint32_t CheckValue() const { return U32(kCheckValue); }
  std::uint32_t VolumeSet() const { return U32(kVolumeSet); }
  std::uint32_t VolumeNumber() const { return U32(kVolumeNumber); }
  std::uint32_t Space(int entry) const { return U32(kSpaceTable + 4 * static_cast<std::size_t>(entry)); }
  std::uint32_t Length() const { return U32(kLength); }
  bool HasFlag(Flag flag) const { return (bytes[kFlags] & flag) != 0; }
  bool ByteSet(Offset at) const { return bytes[at] != 0; }
};

// "MZ" at 0 and "PE" at 256.
bool IsPeStub(const ByteSource& file);
// The package end E: the value at 248/252 of a PE stub when it is not 0, else the length.
std::uint64_t PackageEnd(const ByteSource& file);
// The trailer that ends at E; all zero but its length field when there is none.
Trailer ReadTrailer(const ByteSource& file);
// Whole-file check value of a volume of at most 51,200 bytes; 1234 for a larger one.
std::uint32_t WholeFileCheck(const ByteSource& file, std::uint32_t trailerLength);
bool IsPeStub(const std::string& path);
std::uint64_t PackageEnd(const std::string& path);
Trailer ReadTrailer(const std::string& path);
std::uint32_t WholeFileCheck(const std::string& path, std::uint32_t trailerLength);

// ---- Tokens --------------------------------------------------------------------------
// A scrambled token is hexadecimal text with every character raised by this offset, so
// it reads as upper-case letters (A-J for 0-9, R-W for A-F).
constexpr int kTokenCharOffset = 17;
// The plain token, or nothing when the text does not decode (bad letters, too short,
// wrong check byte, lengths that do not fit).
std::optional<std::string> TryDecodeToken(const std::string& scrambled);
// The plain token, or a random decimal number below 99,999 when it does not decode.
std::string DecodeToken(const std::string& scrambled);

struct TokenRecord {
  std::string token;      // decoded; a random number when the field does not decode (DecodeToken)
  std::string rest;
  std::string scrambled;  // the token field as it stands, for TryDecodeToken
};

// ---- Language texts --------------------------------------------------------------------
// The block of the language table for that user language (falls back to a single block,
// then to "English"); "*" when none can be chosen.
std::string ChooseLanguageBlock(const std::string& languageTable, const std::string& userLanguageName);
// key=value lookup in a language block: letter case and blanks before "=" are ignored.
std::string LookupLanguageText(const std::string& block, const std::string& key, const std::string& def);
// Where the process-wide language choice gets the user's language number (the Win32 side
// passes the thread locale's primary language); without one it is 9, English.
void SetUserLanguageNumberSource(int (*source)());

// ---- The reader --------------------------------------------------------------------------
class TGFileInfo {
 public:
  // Reads the trailer and the header tables and closes the file again.
  explicit TGFileInfo(const std::string& path);
  explicit TGFileInfo(const ByteSource& file);

  bool ShowTempDriveNotice() const { return trailer_.HasFlag(Trailer::kShowTempDriveNotice); }
  bool MoreVolumesFollow() const { return trailer_.HasFlag(Trailer::kMoreVolumesFollow); }
  bool IsSpanLauncher() const { return trailer_.HasFlag(Trailer::kIsSpanLauncher); }
  bool ShowActivityBar() const { return trailer_.HasFlag(Trailer::kShowActivityBar); }
  bool TraceLogWanted() const { return trailer_.HasFlag(Trailer::kTraceLogWanted); }
  bool PassExitCode() const { return trailer_.HasFlag(Trailer::kPassExitCode); }
  bool QuickStart() const { return trailer_.HasFlag(Trailer::kQuickStart); }
  bool IsWebDownloadStub() const { return trailer_.ByteSet(Trailer::kWebDownloadStub); }
  bool AskBeforeDownload() const { return trailer_.ByteSet(Trailer::kAskBeforeDownload); }
  bool CreatesAgentCopy() const { return trailer_.ByteSet(Trailer::kCreatesAgentCopy); }
  bool IsAutoUpdateProgram() const { return trailer_.ByteSet(Trailer::kAutoUpdateProgram); }

  // Bytes needed on a drive with that cluster size (0: unknown, the plain sum).
  double SpaceRequiredForClusterSize(std::uint64_t clusterSize) const;
  // clusterSizeOf answers the cluster size of a root such as "C:\" (0 when unknown).
  double SpaceRequired(const std::string& folder,
                       const std::function<std::uint64_t(const std::string& root)>& clusterSizeOf) const;

  std::string InfoUrl() const;
  std::string InfoFileName() const;
  std::string OriginalFileName() const;
  std::string ProgramName() const;
  std::string PackageToken(bool decode) const;
  bool HideWindow() const;
  // The key that signs what this package fetches (package-info item 5, written by newer builds:
  // the uncompressed P-256 point in hexadecimal); empty when the package carries none.
  std::string PublicKey() const;
  std::string DownloadUrl() const;
  std::string DownloadFileName() const;
  bool AlwaysDownload() const;
  std::string DownloadToken(bool decode) const;
  std::string DownloadSize() const;
  // Both download tokens decode and are equal byte for byte.
  bool SameDownloadToken(const TGFileInfo& other) const;

  // Language text by the process-wide language choice; def when there is none.
  std::string GetString(const std::string& key, const std::string& def) const;
  int Charset() const;
  int FontSize() const;
  std::string FontName() const;

  static TokenRecord ReadTokenRecord(const std::string& text);

  const Trailer& trailer() const { return trailer_; }
  // True when the magic matched and every header table lay inside the package.
  bool HasPackage() const { return hasPackage_; }
  // Where the file blocks begin (the start offset advanced past the tables) and end
  // (the trailer's first byte).
  std::uint64_t FirstBlockOffset() const { return firstBlock_; }
  std::uint64_t BlocksEnd() const { return blocksEnd_; }
  const std::string& LanguageTable() const { return languageTable_; }
  const std::string& PackageInfo() const { return packageInfo_; }
  const std::string& DownloadList() const { return downloadList_; }

 private:
  void ReadTables(const ByteSource& file);

  Trailer trailer_;
  bool hasPackage_ = false;
  std::uint64_t firstBlock_ = 0;
  std::uint64_t blocksEnd_ = 0;
  std::string languageTable_;
  std::string packageInfo_;
  std::string downloadList_;
};
