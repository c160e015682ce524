#pragma once
// Packages written by hand from the format, for the cases kpack refuses to write (hostile
// names, corrupt blocks, wrong check values): the stub image, the header tables and the file
// blocks, each framed by a signed 32-bit length, and the 74-byte trailer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace handpack {

struct Block {
  std::string name;  // as stored: may carry "*" and arguments, or anything a hostile package holds
  std::string data;
  std::uint32_t stamp = 0;
  bool compress = true;
  bool breakChecksum = false;  // a compressed block whose Adler-32 does not match
  std::string raw = std::string();  // when set: the framed block exactly as it is to be stored
};

// A block stored verbatim: its length field (any value) and the bytes behind it.
Block RawBlock(std::uint32_t lengthField, const std::string& bytes);
// A stored file block with a header of its own making (its own list delimiter, stars ...).
Block HeaderBlock(const std::string& header, const std::string& data);
// A compressed file block of count bytes of value byte, deflated piece by piece (no copy of
// the content is ever held).
Block RepeatedBlock(const std::string& name, char byte, std::uint64_t count);

struct Language {
  std::string name;
  std::vector<std::pair<std::string, std::string>> texts;
};

// A package-info list with the token scrambled as kpack does (a launcher and the volumes it runs
// must carry the same one).
std::string PackageInfo(const std::string& plainToken = "E2E-PACKAGE-TOKEN");

struct Package {
  std::string image;  // the stub's bytes, or empty for a bare volume
  std::vector<Language> languages{{"English", {}}};
  std::string packageInfo = PackageInfo();
  std::uint8_t flags = 0;
  bool webDownload = false;
  bool createsAgentCopy = false;
  bool autoUpdateProgram = false;
  std::uint32_t checkValue = 1234;  // "not checked"
  std::vector<Block> blocks;
};

constexpr std::uint32_t kMagic = 0x4A3B2C1D;
constexpr std::size_t kTrailerLength = 74;

std::string LanguageTable(const std::vector<Language>& languages);
std::string FileBlock(const Block& block);
// The whole package file; the package end is written at 248/252 when there is an image.
std::string Build(const Package& package);
// Offset of the first file block (the image and the framed header tables).
std::size_t FirstFileOffset(const Package& package);
// The whole-file check value of a bare volume (for a volume of at most 51,200 bytes).
std::uint32_t CheckValueOf(const std::string& volume);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace handpack
