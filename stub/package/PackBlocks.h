// Walking the file blocks of a package and reading one block's content.
//
// A block is a signed 32-bit length c and |c| bytes: c > 0 one zlib stream, c < 0 the
// content stored as it is, c = 0 an empty block. A file block's content is a "|"-list
// header (name, DOS date-time stamp in decimal), one NUL byte, then the file's bytes.
//
// This is the one reading of the block format: kpack, the fuzzers and the stub's extraction
// all go through it. The stub reads each block piece by piece through fixed buffers
// (BlockContentReader, FileBlockReader), so its memory does not depend on the block's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stub/package/ByteSource.h"
#include "stub/package/ZLibOpen.h"

// Where one block lies: its length field at offset, its |length| bytes right behind.
struct BlockFrame {
  std::uint64_t offset = 0;  // of the length field
  std::int32_t length = 0;   // as stored
  std::uint64_t DataOffset() const { return offset + 4; }
  std::uint64_t Size() const { return length < 0 ? -static_cast<std::int64_t>(length) : length; }
  bool IsCompressed() const { return length > 0; }
};

struct RawBlock {
  std::uint64_t offset = 0;  // of the length field
  std::int32_t length = 0;   // as stored
  std::string bytes;         // |length| bytes
  bool IsCompressed() const { return length > 0; }
};

// Reads blocks one after the other from first up to end (the trailer's first byte).
// A block is only taken when all of it lies before end, so no allocation is ever larger
// than the package.
class BlockWalker {
 public:
  enum class Step { Block, End, Corrupt };

  BlockWalker(const ByteSource& source, std::uint64_t first, std::uint64_t end)
      : source_(source), offset_(first), end_(end) {}

  // Block: frame says where the next one lies (its bytes are not read). End: no bytes are
  // left. Corrupt: fault says what is wrong at offset(); the walk ends there.
  Step NextFrame(BlockFrame& frame, std::string& fault);
  // The same, with the block's bytes read into memory.
  Step Next(RawBlock& block, std::string& fault);
  std::uint64_t offset() const { return offset_; }

 private:
  const ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t end_;
  bool broken_ = false;
};

// The content of one block, piece by piece: a stored block is read in pieces of 64 KiB, a
// compressed one inflated from 64 KiB pieces of input into a 256 KiB buffer. The bytes behind
// the end of a zlib stream are not content.
class BlockContentReader {
 public:
  static constexpr std::size_t kInputPiece = 65536;
  static constexpr std::size_t kOutputPiece = 262144;

  BlockContentReader(const ByteSource& source, const BlockFrame& frame);
  BlockContentReader(const ByteSource& source, std::uint64_t dataOffset, std::uint64_t size, bool compressed);

  // The next piece, valid until the next call; false at the end of the content. Raises
  // EZLibError for a corrupt stream, "buffer error" for a block that ends before its stream
  // does and "file error" when the source cannot be read.
  bool Next(const char*& data, std::size_t& size);
  // Bytes of the block taken from the source so far.
  std::uint64_t Consumed() const { return consumed_; }
  std::uint64_t BlockSize() const { return size_; }

 private:
  bool ReadInput();

  const ByteSource& source_;
  std::uint64_t dataOffset_;
  std::uint64_t size_;
  std::uint64_t consumed_ = 0;
  std::vector<char> input_;
  std::vector<char> output_;
  std::unique_ptr<StreamInflater> inflater_;  // only for a compressed block
};

// Inflates or copies the block's content into memory; raises EZLibError for a corrupt stream.
// progress is called between rounds with the block's size and the bytes produced so far.
std::string BlockContent(const RawBlock& block, const InflateProgress& progress = {});

// A header longer than this (the NUL byte further into the content) makes no file.
constexpr std::size_t kMaxFileHeader = 65536;

struct FileBlock {
  bool hasHeader = false;     // a NUL byte within the first kMaxFileHeader + 1 bytes, and
                              // a header before it
  bool storesFile = false;    // a header whose name item is not empty
  std::string header;         // the bytes before the NUL byte
  std::string name;           // as stored, with the engine's "*" and arguments
  std::string fileName;       // the part before "*"
  bool isEngine = false;      // the name holds "*"
  std::string engineArguments;
  std::uint32_t stamp = 0;    // DOS date (high 16 bits) and time (low 16 bits)
  std::size_t dataOffset = 0; // where the file's bytes begin in the content
};

// The header of a file block from the first bytes of its content (as many as there are, up
// to kMaxFileHeader + 1 of them).
FileBlock ParseFileHeader(const char* content, std::size_t size);
FileBlock ParseFileBlock(const std::string& content);

// One file block read piece by piece: the header from the first bytes of the content, then
// the file's bytes.
class FileBlockReader {
 public:
  FileBlockReader(const ByteSource& source, const BlockFrame& frame);

  // Reads as far as the header needs (one piece, or a few for a long header).
  const FileBlock& Header();
  // The file's bytes, piece by piece (valid until the next call); false at the end. Raises
  // as BlockContentReader::Next does.
  bool NextData(const char*& data, std::size_t& size);
  // Reads the rest of the block without handing it out, so that a compressed block is still
  // checked to its end; returns how many of the file's bytes it passed over.
  std::uint64_t Skip();
  const BlockContentReader& Content() const { return content_; }

 private:
  BlockContentReader content_;
  FileBlock header_;
  bool headerRead_ = false;
  std::string pending_;  // file bytes that came with the header's piece
  bool pendingGiven_ = false;
};

// A name that can only create a file inside the target folder: not empty, no folder or
// drive parts, no wildcard or reserved characters, not "." or "..", no trailing dot or
// blank, and no device name, with or without an extension, in any letter case: CON, PRN,
// AUX, NUL, COM0-COM9, LPT0-LPT9 (and COM/LPT with a superscript 1, 2 or 3, bytes 0xB9,
// 0xB2, 0xB3), CONIN$, CONOUT$, CLOCK$.
bool IsPlainFileName(const std::string& name);
