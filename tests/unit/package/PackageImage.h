// Packages written by hand from the layout, byte by byte, independent of the kpack writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testpkg {

std::string U32(std::uint32_t value);
// A minimal stub image: "MZ", "PE" at 256, zeros elsewhere (size bytes, at least 512).
std::string FakeStub(std::size_t size = 512);
// A length-framed block; negative length for stored content.
std::string Framed(const std::string& bytes, bool compressed);
std::string Deflated(const std::string& content);
std::string FileContent(const std::string& name, std::uint32_t stamp, const std::string& data);
// A token scrambled by the scheme's rules with the given padding and keys.
// declaredBefore, when not -1, is written in place of padBefore (a length that lies).
std::string ScrambleToken(const std::string& token, int padBefore, int padAfter, int key1, int key2,
                          int declaredBefore = -1);

struct Image {
  std::string stub = FakeStub();
  std::vector<std::string> tables;  // unframed table contents
  std::vector<std::string> blocks;  // framed blocks
  std::uint8_t tableCount = 2;
  std::uint8_t flags = 0;
  std::uint8_t bytes66to69[4] = {0, 0, 0, 0};
  std::uint32_t magic = 0x4A3B2C1D;
  std::uint32_t check = 1234;
  std::uint32_t space[9] = {};
  bool writeEnd = true;  // the package end at 248/252

  // The whole file: stub, tables, blocks, trailer, and the end field when asked.
  std::string Bytes() const;
};

}  // namespace testpkg
