#pragma once
// The block walk of the extraction, free of the operating system: which blocks are header
// tables, which file each block writes and how (the first block of a name in this run makes
// the file anew, a later one appends), which names are refused, which block names the engine,
// and whether the engine is a file this run wrote. The bytes stream from the package through
// FileBlockReader into the target piece by piece; the target is the folder on disk.
#include <cstdint>
#include <map>
#include <string>

#include "stub/package/PackBlocks.h"

// What the extraction writes to and asks of the program around it.
class ExtractTarget {
 public:
  virtual ~ExtractTarget() = default;
  // Opens the file name in the folder: made anew (an old file of the name is truncated) when
  // first is true, at its end otherwise. False when it cannot be opened.
  virtual bool Open(const std::string& name, bool first) = 0;
  virtual bool Write(const char* data, std::size_t size) = 0;
  // Closes the open file; its time becomes stamp when stamp is not 0 and complete is true.
  virtual void Close(std::uint32_t stamp, bool complete) = 0;
  // A block that could not be saved: refused (its name is not a plain file name) or failed
  // (Open or Write failed). dataSize is the block's count of file bytes.
  virtual void SaveFailed(const std::string& name, bool refused, std::uint64_t dataSize) = 0;
  // One step of the progress bars, once per file block.
  virtual void Step() = 0;
  // Between blocks and between the pieces of a block: window messages are dispatched here.
  // False when the run is to be cancelled.
  virtual bool Round() = 0;
};

class BlockExtractor {
 public:
  enum class Outcome { Done, Corrupt, Cancelled };

  // Walks the blocks of one volume from start to end (the trailer's first byte). The block
  // count runs on over the volumes: the first tableCount blocks of the package are its header
  // tables. Raises EZLibError for a corrupt compressed block.
  Outcome ExtractVolume(const ByteSource& volume, std::uint64_t start, std::uint64_t end, int tableCount,
                        ExtractTarget& target);

  // The name item of the block that carries "*" (or the whole header, when the "*" stands
  // outside the name), or empty.
  const std::string& EngineSpec() const { return engineSpec_; }
  // Whether the engine named by EngineSpec() is a file this run wrote completely: only such
  // a file may be started.
  bool EngineWasWritten() const;
  // Where the file blocks of the first volume begin (0 before the header tables were passed).
  std::uint64_t FirstFileOffset() const { return firstFileOffset_; }
  // What a corrupt volume was found to hold (for the debug channel).
  const std::string& Fault() const { return fault_; }
  // Whether a file of that name was written by this run (any letter case).
  bool Wrote(const std::string& fileName) const;

 private:
  bool ExtractFileBlock(const ByteSource& volume, const BlockFrame& frame, ExtractTarget& target);

  int blockNo_ = 0;
  std::uint64_t firstFileOffset_ = 0;
  std::string engineSpec_;
  std::string fault_;
  // Upper-case name -> every block of it written completely.
  std::map<std::string, bool> written_;
};
