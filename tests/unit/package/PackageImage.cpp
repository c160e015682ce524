/*
 * Builds the bytes of test packages, from single fields up to a whole file. Image::Bytes() lays
 * out the stub, the tables, the blocks and the trailer, with U32 writing the numbers. Blocks are
 * put in as they are, so callers make them with FileContent, then Deflated if wanted, then Framed.
 */
#include "tests/unit/package/PackageImage.h"

#include <zlib.h>

#include <stdexcept>

namespace testpkg {

std::string U32(std::uint32_t value) {
  std::string out(4, '\0');
  // The lowest byte comes first: 74 becomes 4A 00 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// At least 512 bytes, so the end field at 248 to 255 fits in front of the PE mark at 256.
std::string FakeStub(std::size_t size) {
  std::string stub(size < 512 ? 512 : size, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[256] = 'P';
  stub[257] = 'E';
  return stub;
}

std::string Deflated(const std::string& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(content.data()),
                static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  // compressBound gives just an upper limit; compress2 puts the real size into size, and the
  // unused tail has to go.
  out.resize(size);
  return out;
}

std::string Framed(const std::string& bytes, bool compressed) {
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  // The sign carries the kind of block: 6 stored bytes get -6, 6 compressed ones get 6.
  return U32(static_cast<std::uint32_t>(compressed ? length : -length)) + bytes;
}

std::string FileContent(const std::string& name, std::uint32_t stamp, const std::string& data) {
  return "|" + name + "|" + std::to_string(stamp) + "|" + std::string(1, '\0') + data;
}

std::string ScrambleToken(const std::string& token, int padBefore, int padAfter, int key1, int key2,
                          int declaredBefore) {
  const unsigned char key = static_cast<unsigned char>(key1 ^ key2);
  std::string plain;  // positions 2 .. n-2
  plain += static_cast<char>(declaredBefore == -1 ? padBefore : declaredBefore);
  plain += static_cast<char>(padAfter);
  plain += std::string(static_cast<std::size_t>(padBefore), 'p');
  plain += token;
  // The declared count after the token includes the check byte that follows, so one filler fewer
  // is written: padAfter 2 gives one 'q'.
  plain += std::string(static_cast<std::size_t>(padAfter > 0 ? padAfter - 1 : 0), 'q');
  std::string d(1, static_cast<char>(key1));
  for (char c : plain) d += static_cast<char>(c ^ key);
  // The check is the sum of all other bytes in scrambled form, including the final key2, so it
  // must be taken before the check byte itself is appended.
  unsigned sum = static_cast<unsigned char>(key2);
  for (char c : d) sum += static_cast<unsigned char>(c);
  d += static_cast<char>(sum & 0xFF);
  d += static_cast<char>(key2);
  static const char kHex[] = "0123456789ABCDEF";
  std::string letters;
  for (char c : d) {
    // Adding 17 turns 0 to 9 into A to J and A to F into R to W.
    letters += static_cast<char>(kHex[static_cast<unsigned char>(c) >> 4] + 17);
    letters += static_cast<char>(kHex[static_cast<unsigned char>(c) & 15] + 17);
  }
  return letters;
}

std::string Image::Bytes() const {
  std::string file = stub;
  for (const std::string& table : tables) file += U32(static_cast<std::uint32_t>(table.size())) + table;
  for (const std::string& block : blocks) file += block;
  std::string trailer(74, '\0');
  trailer[0] = 1;
  trailer[1] = static_cast<char>(tableCount);
  // The start offset is the end of the stub, where the first table's length field stands.
  trailer.replace(4, 4, U32(static_cast<std::uint32_t>(stub.size())));
  trailer.replace(8, 4, U32(static_cast<std::uint32_t>(blocks.size())));
  trailer.replace(12, 4, U32(magic));
  trailer.replace(16, 4, U32(check));
  for (int k = 0; k < 9; ++k) trailer.replace(28 + 4 * k, 4, U32(space[k]));
  trailer[65] = static_cast<char>(flags);
  for (int i = 0; i < 4; ++i) trailer[66 + i] = static_cast<char>(bytes66to69[i]);
  trailer.replace(70, 4, U32(74));
  file += trailer;
  if (writeEnd) {
    // Measured after the trailer is appended, so the stored end covers it. The high half goes to
    // 248 and the low half to 252.
    const std::uint64_t end = file.size();
    file.replace(248, 4, U32(static_cast<std::uint32_t>(end >> 32)));
    file.replace(252, 4, U32(static_cast<std::uint32_t>(end)));
  }
  return file;
}

}  // namespace testpkg
