// Any bytes as a run of framed blocks: the walker, the inflater (through a small first
// buffer and through an estimate taken from the input) and the file-block header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/package/PackBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource source(data, size);
  BlockWalker walker(source, 0, size);
  RawBlock block;
  std::string fault;
  std::size_t produced = 0;
  while (walker.Next(block, fault) == BlockWalker::Step::Block) {
    if (block.bytes.size() > size) std::abort();
    try {
      const std::string content = BlockContent(block, [&](std::size_t, std::size_t done) { produced = done; });
      const FileBlock file = ParseFileBlock(content);
      if (file.storesFile && file.dataOffset > content.size()) std::abort();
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
  (void)produced;
  return 0;
}
