// Any bytes as a run of framed blocks: the walker, the inflater (through a small first
// buffer and through an estimate taken from the input), the file-block header, the streamed
// reading that the extraction uses (it must agree with the whole block) and the extraction's
// block walk itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/package/Extraction.h"
#include "stub/package/PackBlocks.h"

namespace {

// What the extraction does with a walk, without a disk: every call is checked for sense.
class NullTarget : public ExtractTarget {
 public:
  bool Open(const std::string& name, bool) override {
    if (!IsPlainFileName(name) || open_) std::abort();
    open_ = true;
    return true;
  }
  bool Write(const char*, std::size_t size) override {
    if (!open_ || size > BlockContentReader::kOutputPiece) std::abort();
    return true;
  }
  void Close(std::uint32_t, bool) override {
    if (!open_) std::abort();
    open_ = false;
  }
  void SaveFailed(const std::string&, bool, std::uint64_t) override {}
  void Step() override {}
  bool Round() override { return true; }

 private:
  bool open_ = false;
};

// The streamed header and data of one block equal those of the block read whole.
void CompareStreamed(const ByteSource& source, const BlockFrame& frame, const std::string& content) {
  FileBlockReader reader(source, frame);
  const FileBlock whole = ParseFileBlock(content);
  const FileBlock& streamed = reader.Header();
  if (streamed.hasHeader != whole.hasHeader || streamed.header != whole.header || streamed.stamp != whole.stamp)
    std::abort();
  std::string data;
  const char* piece = nullptr;
  std::size_t size = 0;
  while (reader.NextData(piece, size)) data.append(piece, size);
  if (whole.hasHeader && data != content.substr(whole.dataOffset)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource source(data, size);
  BlockWalker walker(source, 0, size);
  BlockWalker frames(source, 0, size);
  RawBlock block;
  BlockFrame frame;
  std::string fault;
  std::size_t produced = 0;
  while (walker.Next(block, fault) == BlockWalker::Step::Block) {
    if (block.bytes.size() > size) std::abort();
    if (frames.NextFrame(frame, fault) != BlockWalker::Step::Block || frame.offset != block.offset) std::abort();
    try {
      const std::string content = BlockContent(block, [&](std::size_t, std::size_t done) { produced = done; });
      const FileBlock file = ParseFileBlock(content);
      if (file.storesFile && file.dataOffset > content.size()) std::abort();
      CompareStreamed(source, frame, content);
    } catch (const EZLibError&) {
    }
  }
  // The raw input as one block, with a first-buffer estimate from its first byte.
  try {
    const std::size_t estimate = size > 0 ? data[0] * 16u : 0;
    const InflatedBuffer buffer = DecompressBuf(data, size, estimate, {});
    if (buffer.length > 0 && !buffer.data) std::abort();
  } catch (const EZLibError&) {
  }
  // The extraction's walk over the same bytes, the first two blocks taken as header tables.
  try {
    BlockExtractor extractor;
    NullTarget target;
    extractor.ExtractVolume(source, 0, size, 2, target);
    (void)extractor.EngineWasWritten();
  } catch (const EZLibError&) {
  }
  (void)produced;
  return 0;
}
