// pehead: moves the PE headers of a freshly linked executable to file offset 256 and
// checks that layout. Bytes 248..255 in front of the headers stay zero: a package
// appended to the stub records its end there.
//
//   pehead move FILE    rewrite FILE in place (a file already laid out so is left as it is)
//   pehead check FILE   exit 0 when FILE has its headers at 256 and bytes 248..255 zero
//   pehead nostamp FILE exit 0 when FILE carries no link timestamp (reproducible builds)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderOffset = 256;
constexpr std::size_t kPackageEndField = 248;  // 8 bytes, zero in a stub without a package
constexpr std::size_t kLfanewField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;

std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t ReadU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
void WriteU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct PeLayout {
  std::size_t headerOffset = 0;  // e_lfanew
  std::size_t headerLength = 0;  // signature, COFF header, optional header, section table
  std::size_t sizeOfHeaders = 0;
};

// Returns an empty string when the layout could be read, else what is wrong.
std::string ReadLayout(const std::vector<std::uint8_t>& bytes, PeLayout& layout) {
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return "not an MZ executable";
  layout.headerOffset = ReadU32(bytes, kLfanewField);
  const std::size_t pe = layout.headerOffset;
  if (pe + 4 + kCoffHeaderSize > bytes.size()) return "e_lfanew points past the end of the file";
  if (std::memcmp(&bytes[pe], "PE\0\0", 4) != 0) return "no PE signature at e_lfanew";
  const std::size_t sections = ReadU16(bytes, pe + 4 + 2);
  const std::size_t optionalSize = ReadU16(bytes, pe + 4 + 16);
  layout.headerLength = 4 + kCoffHeaderSize + optionalSize + sections * kSectionHeaderSize;
  if (optionalSize < 64 || pe + layout.headerLength > bytes.size()) return "truncated PE headers";
  layout.sizeOfHeaders = ReadU32(bytes, pe + 4 + kCoffHeaderSize + 60);
  return {};
}

std::string CheckLayout(const std::vector<std::uint8_t>& bytes) {
  PeLayout layout;
  std::string fault = ReadLayout(bytes, layout);
  if (!fault.empty()) return fault;
  if (layout.headerOffset != kHeaderOffset)
    return "PE headers at offset " + std::to_string(layout.headerOffset) + ", expected 256";
  for (std::size_t i = kPackageEndField; i < kHeaderOffset; ++i)
    if (bytes[i] != 0) return "byte " + std::to_string(i) + " in front of the PE headers is not zero";
  return {};
}

std::string CheckNoTimestamp(const std::vector<std::uint8_t>& bytes) {
  PeLayout layout;
  std::string fault = ReadLayout(bytes, layout);
  if (!fault.empty()) return fault;
  if (ReadU32(bytes, layout.headerOffset + 4 + 4) != 0) return "the COFF header carries a link timestamp";
  return {};
}

std::string MoveHeaders(std::vector<std::uint8_t>& bytes) {
  PeLayout layout;
  std::string fault = ReadLayout(bytes, layout);
  if (!fault.empty()) return fault;
  if (layout.headerOffset == kHeaderOffset) return CheckLayout(bytes);
  if (layout.headerOffset > kHeaderOffset) return "PE headers lie behind offset 256 already";
  if (kHeaderOffset + layout.headerLength > layout.sizeOfHeaders)
    return "the headers do not fit below SizeOfHeaders when moved to 256";

  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(layout.headerOffset);
  std::vector<std::uint8_t> headers(first, first + static_cast<std::ptrdiff_t>(layout.headerLength));
  std::fill(first, first + static_cast<std::ptrdiff_t>(layout.headerLength), 0);
  std::fill(bytes.begin() + kPackageEndField, bytes.begin() + kHeaderOffset, 0);
  std::copy(headers.begin(), headers.end(), bytes.begin() + kHeaderOffset);
  WriteU32(bytes, kLfanewField, static_cast<std::uint32_t>(kHeaderOffset));
  return CheckLayout(bytes);
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temporary = path + ".pehead-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "move" && mode != "check" && mode != "nostamp") {
    std::fprintf(stderr, "usage: pehead move|check|nostamp FILE\n");
    return 2;
  }
  const std::string path = argv[2];
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, bytes)) {
    std::fprintf(stderr, "pehead: cannot read %s\n", path.c_str());
    return 1;
  }
  const bool move = mode == "move";
  const std::string fault = move ? MoveHeaders(bytes) : mode == "check" ? CheckLayout(bytes) : CheckNoTimestamp(bytes);
  if (!fault.empty()) {
    std::fprintf(stderr, "pehead: %s: %s\n", path.c_str(), fault.c_str());
    return 1;
  }
  if (move && !WriteFile(path, bytes)) {
    std::fprintf(stderr, "pehead: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
