// Walking the file blocks of a package and reading one block's content.
//
// A block is a signed 32-bit length c and |c| bytes: c > 0 one zlib stream, c < 0 the
// content stored as it is, c = 0 an empty block. A file block's content is a "|"-list
// header (name, DOS date-time stamp in decimal), one NUL byte, then the file's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "stub/package/ByteSource.h"
#include "stub/package/ZLibOpen.h"

struct RawBlock {
  std::uint64_t offset = 0;  // of the length field
  std::int32_t length = 0;   // as stored
  std::string bytes;         // |length| bytes
  bool IsCompressed() const { return length > 0; }
};

// Reads blocks one after the other from first up to end (the trailer's first byte).
// A block is only read when all of it lies before end, so no allocation is ever larger
// than the package.
class BlockWalker {
 public:
  enum class Step { Block, End, Corrupt };

  BlockWalker(const ByteSource& source, std::uint64_t first, std::uint64_t end)
      : source_(source), offset_(first), end_(end) {}

  // Block: block holds the next one. End: no bytes are left. Corrupt: fault says what
  // is wrong at offset(); the walk ends there.
  Step Next(RawBlock& block, std::string& fault);
  std::uint64_t offset() const { return offset_; }

 private:
  const ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t end_;
  bool broken_ = false;
};

// Inflates or copies the block's content; raises EZLibError for a corrupt stream.
std::string BlockContent(const RawBlock& block, const InflateProgress& progress = {});

struct FileBlock {
  bool storesFile = false;    // false: no NUL byte, or an empty header or name
  std::string name;           // as stored, with the engine's "*" and arguments
  std::string fileName;       // the part before "*"
  bool isEngine = false;      // the name holds "*"
  std::string engineArguments;
  std::uint32_t stamp = 0;    // DOS date (high 16 bits) and time (low 16 bits)
  std::size_t dataOffset = 0; // where the file's bytes begin in the content
};

FileBlock ParseFileBlock(const std::string& content);

// A name that can only create a file inside the target folder: not empty, no folder or
// drive parts, no wildcard or reserved characters, not "." or "..", no trailing dot or
// blank, no device name such as "CON" or "lpt1.txt".
bool IsPlainFileName(const std::string& name);
