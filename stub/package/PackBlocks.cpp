#include "stub/package/PackBlocks.h"

#include <climits>

#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"

BlockWalker::Step BlockWalker::Next(RawBlock& block, std::string& fault) {
  if (broken_) return Step::Corrupt;
  if (offset_ >= end_) return Step::End;
  block = RawBlock();
  block.offset = offset_;
  const auto fail = [&](const std::string& what) {
    broken_ = true;
    fault = what;
    return Step::Corrupt;
  };
  if (end_ - offset_ < 4) return fail("block length cut off by the trailer");
  block.length = static_cast<std::int32_t>(source_.ReadU32(offset_));
  if (block.length == INT_MIN) return fail("block length out of range");
  const std::uint64_t size = static_cast<std::uint64_t>(block.length < 0 ? -block.length : block.length);
  if (size > end_ - offset_ - 4) return fail("block of " + std::to_string(size) + " bytes runs past the trailer");
  block.bytes.resize(static_cast<std::size_t>(size));
  if (size != 0 && !source_.ReadExactly(offset_ + 4, &block.bytes[0], block.bytes.size()))
    return fail("block cannot be read");
  offset_ += 4 + size;
  return Step::Block;
}

std::string BlockContent(const RawBlock& block, const InflateProgress& progress) {
  return block.IsCompressed() ? DecompressBlock(block.bytes, progress) : block.bytes;
}

FileBlock ParseFileBlock(const std::string& content) {
  FileBlock file;
  const std::size_t nul = content.find('\0');
  if (nul == std::string::npos || nul == 0) return file;
  const std::string header = content.substr(0, nul);
  file.name = SUB::Item(header, 0);
  const std::size_t star = file.name.find('*');
  file.isEngine = star != std::string::npos;
  file.fileName = file.isEngine ? file.name.substr(0, star) : file.name;
  if (file.isEngine) file.engineArguments = file.name.substr(star + 1);
  const std::int64_t stamp = SUB::ItemInt(header, 1, 0);
  file.stamp = (stamp >= 0 && stamp <= UINT32_MAX) ? static_cast<std::uint32_t>(stamp) : 0;
  file.dataOffset = nul + 1;
  file.storesFile = !file.fileName.empty();
  return file;
}

bool IsPlainFileName(const std::string& name) {
  static const std::string kReserved = "\\/:*?\"<>|";
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string::npos) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  const std::string stem = UpperAscii(TrimBlanks(name.substr(0, name.find('.'))));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (stem == device) return false;
  const bool numberedDevice = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                              stem[3] >= '0' && stem[3] <= '9';
  return !numberedDevice;
}
