/*
 * Walks a volume's blocks, passes over the leading table blocks and streams the others into the
 * target, polling it for cancellation between pieces. The block count, the engine name and the
 * record of written files are members that ExtractVolume does not reset, so they carry over
 * between calls on one extractor.
 */
#include "stub/package/Extraction.h"

#include "stub/package/LaunchRules.h"
#include "stub/util/TextBits.h"

BlockExtractor::Outcome BlockExtractor::ExtractVolume(const ByteSource& volume, std::uint64_t start, std::uint64_t end,
                                                      int tableCount, ExtractTarget& target) {
  BlockWalker walker(volume, start, end);
  BlockFrame frame;
  for (;;) {
    if (!target.Round()) return Outcome::Cancelled;
    const BlockWalker::Step step = walker.NextFrame(frame, fault_);
    if (step == BlockWalker::Step::End) return Outcome::Done;
    if (step == BlockWalker::Step::Corrupt) {
      fault_ += " (offset " + std::to_string(walker.offset()) + ")";
      return Outcome::Corrupt;
    }
    ++blockNo_;
    // With a tableCount of 3, blocks 1 to 3 are skipped and the walker's offset after reading
    // frame 3 is recorded; block 4 is the first one extracted.
    if (blockNo_ == tableCount) firstFileOffset_ = walker.offset();
    if (blockNo_ <= tableCount) continue;
    target.Step();
    if (!ExtractFileBlock(volume, frame, target)) return Outcome::Cancelled;
  }
}

// False when the run was cancelled in the middle of the block.
bool BlockExtractor::ExtractFileBlock(const ByteSource& volume, const BlockFrame& frame, ExtractTarget& target) {
  FileBlockReader reader(volume, frame);
  const FileBlock& file = reader.Header();
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t dataSize = 0;
  // Even a block that writes nothing is read to its end: a corrupt stream is found either way.
  const auto passOver = [&]() {
    while (reader.NextData(data, size)) {
      dataSize += size;
      if (!target.Round()) return false;
    }
    return true;
  };
  if (!file.hasHeader) return passOver();
  if (!IsPlainFileName(file.fileName)) {
    // A name with folder parts or a device name would write outside the folder.
    if (!passOver()) return false;
    target.SaveFailed(file.fileName, true, dataSize);
    return true;
  }
  if (file.header.find('*') != std::string::npos) engineSpec_ = file.header;
  if (file.isEngine) engineSpec_ = file.name;

  // Upper case makes "Setup.exe" and "SETUP.EXE" one entry, as Windows treats them as one file.
  const std::string key = UpperAscii(file.fileName);
  const auto known = written_.find(key);
  const bool first = known == written_.end();
  const bool opened = target.Open(file.fileName, first);
  bool complete = opened;
  while (reader.NextData(data, size)) {
    dataSize += size;
    // After a failed write the loop only reads on, so the stream is still checked and dataSize
    // reaches the full size for SaveFailed.
    if (complete && !target.Write(data, size)) complete = false;
    if (!target.Round()) {
      if (opened) target.Close(0, false);
      written_[key] = false;
      return false;
    }
  }
  if (opened) target.Close(file.stamp, complete);
  // A repeated name stays complete only if its earlier blocks were too; a later success does not
  // undo a failure.
  written_[key] = complete && (first || known->second);
  if (!complete) target.SaveFailed(file.fileName, false, dataSize);
  return true;
}

bool BlockExtractor::EngineWasWritten() const {
  if (engineSpec_.empty()) return false;
  const auto found = written_.find(UpperAscii(launch::EngineFileName(engineSpec_)));
  return found != written_.end() && found->second;
}

// Also true for a file whose writing failed or was cancelled; EngineWasWritten asks for
// completeness as well.
bool BlockExtractor::Wrote(const std::string& fileName) const { return written_.count(UpperAscii(fileName)) != 0; }
