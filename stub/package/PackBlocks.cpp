/*
 * Takes a package's block area apart: it finds blocks by their length fields, streams their
 * content through fixed buffers and splits a file block into header and file bytes. The walker
 * yields frames; a frame goes to the file block reader, which pulls pieces from the content
 * reader, which reads the source and inflates where needed. Damage to the framing comes back as a
 * Corrupt step, damage to a compressed stream as an EZLibError. Sources are held by reference, so
 * a source must outlive its reader. A separate check decides which names may become files.
 */
#include "stub/package/PackBlocks.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"

BlockWalker::Step BlockWalker::NextFrame(BlockFrame& frame, std::string& fault) {
  if (broken_) return Step::Corrupt;
  if (offset_ >= end_) return Step::End;
  frame = BlockFrame();
  frame.offset = offset_;
  const auto fail = [&](const std::string& what) {
    broken_ = true;
    fault = what;
    return Step::Corrupt;
  };
  // offset_ is below end_ here, so the unsigned subtraction cannot wrap; the size check further
  // down relies on the 4 bytes secured here.
  if (end_ - offset_ < 4) return fail("block length cut off by the trailer");
  frame.length = static_cast<std::int32_t>(source_.ReadU32(offset_));
  if (frame.length == INT_MIN) return fail("block length out of range");
  const std::uint64_t size = frame.Size();
  if (size > end_ - offset_ - 4) return fail("block of " + std::to_string(size) + " bytes runs past the trailer");
  // The offset moves only after all checks, so when one of them fails it still points at the bad
  // block.
  offset_ += 4 + size;
  return Step::Block;
}

BlockWalker::Step BlockWalker::Next(RawBlock& block, std::string& fault) {
  BlockFrame frame;
  const Step step = NextFrame(frame, fault);
  if (step != Step::Block) return step;
  block = RawBlock();
  block.offset = frame.offset;
  block.length = frame.length;
  block.bytes.resize(static_cast<std::size_t>(frame.Size()));
  if (!block.bytes.empty() && !source_.ReadExactly(frame.DataOffset(), &block.bytes[0], block.bytes.size())) {
    broken_ = true;
    fault = "block cannot be read";
    return Step::Corrupt;
  }
  return Step::Block;
}

// ---- Content ---------------------------------------------------------------------------

BlockContentReader::BlockContentReader(const ByteSource& source, const BlockFrame& frame)
    : BlockContentReader(source, frame.DataOffset(), frame.Size(), frame.IsCompressed()) {}

BlockContentReader::BlockContentReader(const ByteSource& source, std::uint64_t dataOffset, std::uint64_t size,
                                       bool compressed)
    : source_(source), dataOffset_(dataOffset), size_(size) {
  input_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kInputPiece)));
  if (compressed) {
    inflater_.reset(new StreamInflater());
    output_.resize(kOutputPiece);
  }
}

// The next piece of the block's bytes into input_; false when none are left.
bool BlockContentReader::ReadInput() {
  if (consumed_ >= size_) return false;
  // A stored block of 70000 bytes comes in two pieces, 65536 and then 4464.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - consumed_, input_.size()));
  if (!source_.ReadExactly(dataOffset_ + consumed_, input_.data(), want)) throw EZLibError(Z_ERRNO);
  consumed_ += want;
  // Next asks for more input only when the inflater needs it, so bytes not yet used are not
  // overwritten.
  if (inflater_) inflater_->Feed(input_.data(), want);
  return true;
}

bool BlockContentReader::Next(const char*& data, std::size_t& size) {
  if (!inflater_) {
    const std::uint64_t before = consumed_;
    if (!ReadInput()) return false;
    data = input_.data();
    size = static_cast<std::size_t>(consumed_ - before);
    return true;
  }
  // The loop ends with the zlib stream, not with the block, so bytes left over behind the stream
  // are not handed out. A round without output is repeated only if the inflater wants more input.
  while (!inflater_->Finished()) {
    if (inflater_->NeedsInput() && !ReadInput()) throw EZLibError(Z_BUF_ERROR);  // cut short
    const std::size_t produced = inflater_->Inflate(output_.data(), output_.size());
    if (produced > 0) {
      data = output_.data();
      size = produced;
      return true;
    }
    // Nothing produced although input is left: the stream cannot go on.
    if (!inflater_->Finished() && !inflater_->NeedsInput()) throw EZLibError(Z_BUF_ERROR);
  }
  return false;
}

std::string BlockContent(const RawBlock& block, const InflateProgress& progress) {
  const MemorySource source(block.bytes);
  BlockContentReader reader(source, 0, block.bytes.size(), block.IsCompressed());
  std::string content;
  const char* piece = nullptr;
  std::size_t size = 0;
  if (progress) progress(block.bytes.size(), 0);
  while (reader.Next(piece, size)) {
    content.append(piece, size);
    if (progress) progress(block.bytes.size(), content.size());
  }
  return content;
}

// ---- File blocks -----------------------------------------------------------------------

FileBlock ParseFileHeader(const char* content, std::size_t size) {
  FileBlock file;
  // The extra byte lets a header of exactly 65536 bytes pass, since its NUL byte sits at index
  // 65536.
  const std::size_t scan = std::min(size, kMaxFileHeader + 1);
  const void* found = scan == 0 ? nullptr : std::memchr(content, '\0', scan);
  if (found == nullptr) return file;
  const std::size_t nul = static_cast<std::size_t>(static_cast<const char*>(found) - content);
  if (nul == 0) return file;
  file.hasHeader = true;
  file.header.assign(content, nul);
  file.name = SUB::Item(file.header, 0);
  // "Engine.exe* /silent" gives fileName "Engine.exe" and engineArguments " /silent", its blank
  // kept. A name that begins with "*" marks the engine but stores no file, because its fileName is
  // empty.
  const std::size_t star = file.name.find('*');
  file.isEngine = star != std::string::npos;
  file.fileName = file.isEngine ? file.name.substr(0, star) : file.name;
  if (file.isEngine) file.engineArguments = file.name.substr(star + 1);
  const std::int64_t stamp = SUB::ItemInt(file.header, 1, 0);
  // A stamp that does not fit in 32 unsigned bits becomes 0, the value for no time to set.
  file.stamp = (stamp >= 0 && stamp <= UINT32_MAX) ? static_cast<std::uint32_t>(stamp) : 0;
  file.dataOffset = nul + 1;
  file.storesFile = !file.fileName.empty();
  return file;
}

FileBlock ParseFileBlock(const std::string& content) { return ParseFileHeader(content.data(), content.size()); }

FileBlockReader::FileBlockReader(const ByteSource& source, const BlockFrame& frame) : content_(source, frame) {}

const FileBlock& FileBlockReader::Header() {
  if (headerRead_) return header_;
  headerRead_ = true;
  // The header's bytes collect until its NUL byte shows (or it cannot be a header any more);
  // whatever came behind the NUL byte in the same piece is the start of the file's bytes.
  std::string start;
  const char* piece = nullptr;
  std::size_t size = 0;
  // A first piece of exactly 65536 bytes without a NUL byte still leads to one more read, because
  // the NUL byte may follow at index 65536.
  while (start.size() <= kMaxFileHeader && content_.Next(piece, size)) {
    const std::size_t scanned = start.size();
    start.append(piece, size);
    if (std::memchr(start.data() + scanned, '\0', start.size() - scanned) != nullptr) break;
  }
  header_ = ParseFileHeader(start.data(), start.size());
  // Without a header pending_ stays empty, so the bytes read while looking for one are not handed
  // out by NextData.
  if (header_.hasHeader) pending_ = start.substr(header_.dataOffset);
  return header_;
}

bool FileBlockReader::NextData(const char*& data, std::size_t& size) {
  Header();
  if (!pendingGiven_) {
    pendingGiven_ = true;
    if (!pending_.empty()) {
      data = pending_.data();
      size = pending_.size();
      return true;
    }
  }
  return content_.Next(data, size);
}

std::uint64_t FileBlockReader::Skip() {
  std::uint64_t passed = 0;
  const char* data = nullptr;
  std::size_t size = 0;
  // Without a header the block has no file bytes, so the count is 0 although the content is still
  // read to its end.
  const bool counts = Header().hasHeader;
  while (NextData(data, size)) passed += size;
  return counts ? passed : 0;
}

// ---- Names -----------------------------------------------------------------------------

namespace {

bool IsDeviceDigit(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  // 0-9 and the superscripts 1, 2 and 3 of the ANSI code page, which Windows takes as the
  // same devices.
  return (c >= '0' && c <= '9') || byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  static const std::string kReserved = "\\/:*?\"<>|";
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string::npos) return false;
  // Windows drops trailing dots and blanks, so such a name would open a different file.
  if (name.back() == '.' || name.back() == ' ') return false;
  // Only the part before the first dot counts: "nul.tar.gz" gives NUL and "con .txt" gives CON
  // after trimming, and both are refused.
  const std::string stem = UpperAscii(TrimBlanks(name.substr(0, name.find('.'))));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices)
    if (stem == device) return false;
  const bool numberedDevice = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                              IsDeviceDigit(stem[3]);
  return !numberedDevice;
}
