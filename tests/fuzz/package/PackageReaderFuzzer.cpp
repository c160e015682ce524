// Any bytes as a whole package file: the reader, its fields, the whole-file check and a
// walk over the blocks it finds. Nothing may crash, read outside the bytes or allocate
// more than the input holds (ASan, UBSan and libFuzzer's malloc limit watch for it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource source(data, size);
  const TGFileInfo info(source);
  volatile bool sink = info.ShowTempDriveNotice() || info.IsWebDownloadStub() || info.HideWindow() ||
                       info.AlwaysDownload() || info.SameDownloadToken(info);
  (void)sink;
  const std::string fields = info.InfoUrl() + info.InfoFileName() + info.OriginalFileName() + info.ProgramName() +
                             info.PackageToken(true) + info.DownloadUrl() + info.DownloadFileName() +
                             info.DownloadToken(true) + info.DownloadSize();
  (void)info.SpaceRequiredForClusterSize(4096);
  (void)LookupLanguageText(ChooseLanguageBlock(info.LanguageTable(), "ENGLISH"), "s1", "default");
  (void)WholeFileCheck(source, info.trailer().Length());
  if (!info.HasPackage()) return 0;
  if (info.FirstBlockOffset() > info.BlocksEnd() || info.BlocksEnd() > size) std::abort();

  BlockWalker walker(source, info.FirstBlockOffset(), info.BlocksEnd());
  RawBlock block;
  std::string fault;
  while (walker.Next(block, fault) == BlockWalker::Step::Block) {
    try {
      const FileBlock file = ParseFileBlock(BlockContent(block));
      (void)IsPlainFileName(file.fileName);
    } catch (const EZLibError&) {
    }
  }
  return 0;
}
