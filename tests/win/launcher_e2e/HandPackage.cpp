#include "tests/win/launcher_e2e/HandPackage.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/pack/TokenScrambler.h"

namespace handpack {
namespace {

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void SetU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Framed(const std::string& bytes, bool negative) {
  std::string out;
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  PutU32(out, static_cast<std::uint32_t>(negative ? -length : length));
  return out + bytes;
}

std::string Compress(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

std::string HeaderTables(const Package& package) {
  return Framed(LanguageTable(package.languages), false) + Framed(package.packageInfo, false);
}

}  // namespace

std::string PackageInfo(const std::string& plainToken) {
  return "|http:|.info|.exe|" + kpack::ScrambleToken(plainToken) + "|0|";
}

std::string LanguageTable(const std::vector<Language>& languages) {
  std::string table = "\x02";
  for (const Language& language : languages) {
    std::string block = "\x01" + language.name + "\x01";
    for (const auto& [key, value] : language.texts) block += key + "=" + value + "\x01";
    table += block + "\x02";
  }
  return table;
}

Block RawBlock(std::uint32_t lengthField, const std::string& bytes) {
  Block block;
  PutU32(block.raw, lengthField);
  block.raw += bytes;
  return block;
}

Block HeaderBlock(const std::string& header, const std::string& data) {
  return RawBlock(static_cast<std::uint32_t>(-static_cast<std::int32_t>(header.size() + 1 + data.size())),
                  header + std::string(1, '\0') + data);
}

Block RepeatedBlock(const std::string& name, char byte, std::uint64_t count) {
  const std::string header = "|" + name + "|0|" + std::string(1, '\0');
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  std::string packed;
  std::string out(1 << 16, '\0');
  const std::string piece(1 << 20, byte);
  const auto pump = [&](const std::string& input, std::size_t length, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(length);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      packed.append(out.data(), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  pump(header, header.size(), Z_NO_FLUSH);
  for (std::uint64_t left = count; left > 0;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    left -= take;
    pump(piece, take, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  if (count == 0) pump(piece, 0, Z_FINISH);
  deflateEnd(&stream);
  Block block;
  PutU32(block.raw, static_cast<std::uint32_t>(packed.size()));
  block.raw += packed;
  return block;
}

std::string FileBlock(const Block& block) {
  if (!block.raw.empty()) return block.raw;
  const std::string content = "|" + block.name + "|" + std::to_string(block.stamp) + "|" + std::string(1, '\0') + block.data;
  if (!block.compress) return Framed(content, true);
  std::string packed = Compress(content);
  if (block.breakChecksum) packed.back() = static_cast<char>(packed.back() ^ 0x5A);
  return Framed(packed, false);
}

std::size_t FirstFileOffset(const Package& package) { return package.image.size() + HeaderTables(package).size(); }

std::string Build(const Package& package) {
  std::string bytes = package.image + HeaderTables(package);
  std::uint64_t space[9] = {};
  for (const Block& block : package.blocks) {
    bytes += FileBlock(block);
    space[0] += block.data.size();
    for (int k = 1; k <= 8; ++k) {
      const std::uint64_t cluster = 256ull << k;
      space[k] += (block.data.size() + cluster - 1) / cluster * cluster;
    }
  }
  std::string trailer(kTrailerLength, '\0');
  trailer[0] = 1;
  trailer[1] = 2;
  SetU32(trailer, 4, static_cast<std::uint32_t>(package.image.size()));
  SetU32(trailer, 8, static_cast<std::uint32_t>(package.blocks.size()));
  SetU32(trailer, 12, kMagic);
  SetU32(trailer, 16, package.checkValue);
  for (int k = 0; k < 9; ++k) SetU32(trailer, 28 + 4 * k, static_cast<std::uint32_t>(space[k]));
  trailer[65] = static_cast<char>(package.flags);
  trailer[66] = package.webDownload ? 1 : 0;
  trailer[68] = package.createsAgentCopy ? 1 : 0;
  trailer[69] = package.autoUpdateProgram ? 1 : 0;
  SetU32(trailer, 70, static_cast<std::uint32_t>(kTrailerLength));
  bytes += trailer;
  if (package.image.size() >= 256) {
    const std::uint64_t end = bytes.size();
    SetU32(bytes, 248, static_cast<std::uint32_t>(end >> 32));
    SetU32(bytes, 252, static_cast<std::uint32_t>(end & 0xFFFFFFFFu));
  }
  return bytes;
}

std::uint32_t CheckValueOf(const std::string& volume) {
  // No package end field in a bare volume: every word before the trailer counts, while more
  // than four bytes of the count remain, plus 1234 after each full 4096-byte piece.
  std::int64_t n = static_cast<std::int64_t>(volume.size()) - static_cast<std::int64_t>(kTrailerLength);
  std::uint32_t sum = 0;
  for (std::size_t piece = 0; piece < volume.size(); piece += 4096) {
    const std::size_t length = std::min<std::size_t>(4096, volume.size() - piece);
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
      n -= 4;
      std::uint32_t word = 0;
      for (int b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(volume[piece + i + b])) << (8 * b);
      if (n > 4) sum += word;
    }
    if (n > 4) sum += 1234;
    if (length < 4096) break;
  }
  return sum;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace handpack
