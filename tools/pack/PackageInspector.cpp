/*
 * Reads a finished package back and lists its contents, verifies it or extracts it. Each of the
 * three jobs builds a Walk, which settles whether the path stands for one file or a set of
 * volumes, and then calls RequirePackage, which must come before any walk over the blocks because
 * it finds the later volumes. Walk::Blocks reads the blocks in order and inflates them on worker
 * threads, then hands them in order to a visitor on the calling thread, so visitors can fill plain
 * local maps without locks. Problems travel as Fault exceptions, and Guarded turns them into the
 * error text of the InspectResult.
 */
#include "tools/pack/PackageInspector.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/package/VolumeRules.h"
#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"
#include "tools/pack/FileIo.h"
#include "tools/pack/OrderedPipeline.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace {

// Not derived from std::exception, so Guarded needs a catch clause of its own for it. Code that
// calls Walk outside Guarded must catch it too.
struct Fault {
  std::string text;
};

std::string At(std::uint64_t offset) { return " at offset " + std::to_string(offset); }

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// A file put together from its blocks: size adds up the data after each block's dataOffset, and
// stamp is that of the last block seen.
struct StoredFile {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t stamp = 0;
  int blocks = 0;
};

// One block on its way through a walk: read in order, inflated on any thread, visited in order.
struct WalkedBlock {
  // Counts through the whole package from 0 and does not restart at a volume boundary.
  std::size_t index = 0;
  std::string volume;  // the file it lies in
  RawBlock raw;
  bool corrupt = false;  // the framing at raw.offset is broken (fault says how): the walk ends
  std::string fault;
  std::string content;
  FileBlock file;
};

// One file of the package: the package itself, or one volume of a multi-volume package.
struct VolumeFile {
  std::string path;
  Trailer trailer;
  std::uint64_t size = 0;
  std::uint64_t first = 0;  // the first block (volume 1: the first file block)
  std::uint64_t end = 0;    // the trailer's first byte
};

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// One pass over the file blocks, as the stub walks them: the blocks of a single package, or,
// given a span launcher or a first volume, the blocks of every volume in turn.
class Walk {
 public:
  // Settles which files make up the package and throws a Fault when a needed one cannot be opened.
  // Only the single package or volume 1 is recorded here; the later volumes are added by
  // RequirePackage.
  explicit Walk(const std::string& path) : source_(path), info_(source_) {
    if (!source_.IsOpen()) throw Fault{"cannot read \"" + path + "\""};
    const Trailer& own = info_.trailer();
    // The volume number counts only beside the package magic and a non-zero set. A walk has to
    // begin at volume 1, so a later volume is refused with a hint at what to give instead.
    if (own.Magic() == kPackageMagic && own.VolumeSet() != 0 && own.VolumeNumber() > 1)
      throw Fault{"this is volume " + std::to_string(own.VolumeNumber()) +
                  " of a package: give its span launcher or its first volume"};
    std::string firstVolume;
    // A launcher's volume 1 is found through its name. Any other file counts as volume 1 only if
    // its name has a volume form (VolumeBase changes it) and its trailer either says more follow
    // or carries number 1; otherwise it is walked as a single package.
    if (info_.IsSpanLauncher()) {
      launcher_ = true;
      firstVolume = volumes::VolumePath(path, 1);
    } else if (volumes::VolumeBase(path) != path &&
               (info_.MoreVolumesFollow() || info_.trailer().VolumeNumber() == 1)) {
      firstVolume = path;
    }
    if (firstVolume.empty()) {
      volumes_.push_back({path, info_.trailer(), source_.Size(), info_.FirstBlockOffset(), info_.BlocksEnd()});
      return;
    }
    // Volume 1 gets a source and reader of its own even when it is the path that was given, so
    // Info() and Source() need only ask whether these pointers are set.
    first_.reset(new FileSource(firstVolume));
    if (!first_->IsOpen()) throw Fault{"volume 1 (" + firstVolume + ") is missing or cannot be read"};
    firstInfo_.reset(new TGFileInfo(*first_));
    volumes_.push_back({firstVolume, firstInfo_->trailer(), first_->Size(), firstInfo_->FirstBlockOffset(),
                        firstInfo_->BlocksEnd()});
  }

  // The package's reader: the first volume's, when there are volumes.
  const TGFileInfo& Info() const { return firstInfo_ ? *firstInfo_ : info_; }
  const FileSource& Source() const { return first_ ? *first_ : source_; }
  // True for a launcher or a first volume even if no further volume follows, so it decides how
  // messages are worded, not how many files there are.
  bool HasVolumes() const { return firstInfo_ != nullptr; }
  bool IsLauncher() const { return launcher_; }
  const TGFileInfo& LauncherInfo() const { return info_; }
  const std::vector<VolumeFile>& Volumes() const { return volumes_; }

  // Volume 1 is checked before the later volumes are sought, because its trailer is what they are
  // compared with. Until this has run, Volumes(), BlockBytes() and Blocks() cover volume 1 alone.
  void RequirePackage() {
    RequireReadable(Source(), Info(), HasVolumes() ? "volume 1: " : "");
    if (!HasVolumes()) return;
    if (launcher_) {
      RequireReadable(source_, info_, "the span launcher: ");
      const std::uint32_t set = Info().trailer().VolumeSet();
      // Tokens are compared decoded, not as stored text. Two that both fail to decode compare
      // equal here; VerifyPackage refuses such a token in RequireListShapes.
      if (info_.trailer().VolumeSet() != set || TryDecodeToken(info_.PackageToken(false)) != TryDecodeToken(Info().PackageToken(false)))
        throw Fault{"volume 1 (" + volumes_[0].path + ") belongs to another package than the span launcher"};
    }
    // Volume 1 may have been found by name alone, so its trailer must agree. With a set of 0 the
    // number is not looked at.
    if (volumes_[0].trailer.VolumeSet() != 0 && volumes_[0].trailer.VolumeNumber() != 1)
      throw Fault{"volume 1 (" + volumes_[0].path + ") is volume " + std::to_string(volumes_[0].trailer.VolumeNumber())};
    FindLaterVolumes();
  }

  using Visitor = std::function<void(std::size_t index, const RawBlock&, const FileBlock&, const std::string& content)>;

  // Calls visit for every block, in order, on this thread; the blocks are inflated on
  // `threads` threads meanwhile. Corrupt framing or a corrupt stream is a Fault; the first
  // one in block order is reported, whatever the number of threads. blocksPerVolume, when
  // given, receives the count of blocks of each volume.
  std::size_t Blocks(const Visitor& visit, Progress* progress, unsigned threads,
                     std::vector<std::size_t>* blocksPerVolume = nullptr) const {
    // The pipeline gets two slots per worker, so a finished worker can find another block waiting
    // while earlier ones are being visited. With threads = 4 at most 8 blocks are held in memory,
    // however long the package is.
    const unsigned workers = WorkerCount(threads);
    const bool named = HasVolumes();
    // Runs on the worker threads. It captures only a bool by value and changes only its own block,
    // so it needs no lock; keep Walk's members and the reader state below out of it.
    OrderedPipeline<WalkedBlock> pipeline(workers, 2 * std::size_t{workers}, [named](WalkedBlock& block) {
      // A block with broken framing has nothing to inflate. It passes through so that the consumer
      // can report it when its turn comes.
      if (block.corrupt) return;
      try {
        block.content = BlockContent(block.raw);
      } catch (const EZLibError& error) {
        // The pipeline stores this Fault with its block and raises it on the calling thread in
        // block order, after the visitor has had all the earlier blocks.
        throw Fault{Where(named, block) + error.what() + At(block.raw.offset)};
      }
      block.file = ParseFileBlock(block.content);
    });
    // The state from here on is used by the producer and consumer, which both run on the calling
    // thread, so none of it is locked. Of the volumes, one is open for walking at a time.
    std::size_t volume = 0;
    std::unique_ptr<FileSource> source;
    std::unique_ptr<BlockWalker> walker;
    // read runs ahead of visited by the blocks still in the pipeline; the two are equal when the
    // walk ends without a fault.
    std::size_t read = 0;
    std::size_t visited = 0;
    bool ended = false;
    if (blocksPerVolume) blocksPerVolume->assign(volumes_.size(), 0);
    pipeline.Run(
        [&](WalkedBlock& block) {
          // Loops because reaching the end of a volume yields no item: the next volume is opened
          // and tried at once, so a volume without blocks is simply passed over.
          for (;;) {
            // After broken framing the start of the next block is unknown, so nothing more is
            // read, not even from the following volumes.
            if (ended) return false;
            if (!walker) {
              if (volume == volumes_.size()) return false;
              const VolumeFile& file = volumes_[volume];
              source.reset(new FileSource(file.path));
              if (!source->IsOpen()) throw Fault{"cannot read \"" + file.path + "\""};
              walker.reset(new BlockWalker(*source, file.first, file.end));
            }
            block.index = read;
            block.volume = volumes_[volume].path;
            // The pipeline reuses its slots, so text left by an earlier block has to be cleared.
            block.fault.clear();
            const BlockWalker::Step step = walker->Next(block.raw, block.fault);
            if (step == BlockWalker::Step::End) {
              walker.reset();
              source.reset();
              ++volume;
              continue;
            }
            block.corrupt = step == BlockWalker::Step::Corrupt;
            if (block.corrupt) {
              ended = true;
              // The walker's own position is used for the message, so it does not depend on what a
              // failed step left in raw.
              block.raw.offset = walker->offset();
            }
            if (blocksPerVolume) ++(*blocksPerVolume)[volume];
            ++read;
            return true;
          }
        },
        [&](WalkedBlock& block) {
          // Raised here and not while reading: the reader is ahead of the visitor, and an earlier
          // block that fails to inflate must be reported first.
          if (block.corrupt) throw Fault{Where(named, block) + block.fault + At(block.raw.offset)};
          visit(block.index, block.raw, block.file, block.content);
          // Advances by the raw bytes plus 4 for each block, against the range that callers take
          // from BlockBytes.
          if (progress) progress->Advance(4 + block.raw.bytes.size());
          ++visited;
        });
    return visited;
  }

  // Bytes of blocks in every file of the package.
  std::uint64_t BlockBytes() const {
    // The subtraction is unsigned and needs first <= end in every volume; FindLaterVolumes checks
    // this for the later ones. Block ranges 100..600 and 40..240 give 500 + 200 = 700.
    std::uint64_t bytes = 0;
    for (const VolumeFile& file : volumes_) bytes += file.end - file.first;
    return bytes;
  }

 private:
  // Gives "block 3: ", or "NAME: block 3: " when there are volumes, with the file name alone and
  // not its folder. The number is the package-wide index, not the position within that volume.
  static std::string Where(bool named, const WalkedBlock& block) {
    return (named ? FileNameOf(block.volume) + ": " : std::string()) + "block " + std::to_string(block.index) + ": ";
  }

  static void RequireReadable(const FileSource& source, const TGFileInfo& info, const std::string& which) {
    // The checks run from the outside in, because each relies on the one before: the end must lie
    // inside the file before the trailer's fields mean anything, and the trailer must be right
    // before the header tables are judged.
    const std::uint64_t end = PackageEnd(source);
    if (end > source.Size())
      throw Fault{which + "package end " + std::to_string(end) + " lies past the end of the file (" +
                  std::to_string(source.Size()) + " bytes)" + At(kPackageEndOffset)};
    const Trailer& trailer = info.trailer();
    if (trailer.Length() != kTrailerLength)
      throw Fault{which + "trailer length " + std::to_string(trailer.Length()) + ", expected 74" + At(end - 4)};
    if (trailer.Magic() != kPackageMagic)
      throw Fault{which + "no package: magic " + Hex32(trailer.Magic()) + At(end - kTrailerLength + Trailer::kMagic)};
    if (!info.HasPackage())
      throw Fault{which + "header tables do not fit before the trailer" +
                  At(static_cast<std::uint32_t>(trailer.StartOffset()))};
  }

  // Every volume the trailers say follows: each must be there and continue this package.
  void FindLaterVolumes() {
    const std::string base = volumes::VolumeBase(volumes_[0].path);
    // A copy, not a reference: push_back in the loop below may move the vector's elements, and
    // every later volume is compared with this trailer.
    const Trailer first = volumes_[0].trailer;
    // The volume added last decides whether another is sought, so the chain ends at the first
    // trailer without the flag. The limit on the number stops a chain that never clears it.
    while (volumes_.back().trailer.HasFlag(Trailer::kMoreVolumesFollow)) {
      // Volume numbers start at 1: with one volume recorded, the next is number 2.
      const int number = static_cast<int>(volumes_.size()) + 1;
      if (number > volumes::kMaxVolumes)
        throw Fault{"volume " + std::to_string(number - 1) + " says more volumes follow, but there can be no volume " +
                    std::to_string(number)};
      const std::string path = volumes::VolumePath(base, number);
      const FileSource source(path);
      if (!source.IsOpen()) throw Fault{"volume " + std::to_string(number) + " (" + path + ") is missing"};
      const Trailer trailer = ReadTrailer(source);
      const std::string refusal = volumes::VolumeRefusal(first, trailer, number);
      if (!refusal.empty()) throw Fault{"volume " + std::to_string(number) + " (" + path + "): " + refusal};
      const std::uint64_t end = PackageEnd(source);
      // The order matters: end is known to hold a trailer before its length is subtracted, and a
      // negative start is refused before the cast would make it huge. With the 74-byte trailer and
      // an end of 1000, the start may be at most 926, which leaves no block bytes.
      if (trailer.Length() != kTrailerLength || end > source.Size() || end < kTrailerLength ||
          trailer.StartOffset() < 0 || static_cast<std::uint64_t>(trailer.StartOffset()) > end - kTrailerLength)
        throw Fault{"volume " + std::to_string(number) + " (" + path + "): its trailer does not fit the file"};
      // A later volume's blocks begin right at its StartOffset, whereas volume 1's begin at
      // FirstBlockOffset.
      volumes_.push_back({path, trailer, source.Size(), static_cast<std::uint64_t>(trailer.StartOffset()), end - kTrailerLength});
    }
  }

  // Must stay declared before info_: members are initialised in this order, and info_ is built
  // from source_.
  FileSource source_;
  TGFileInfo info_;
  bool launcher_ = false;
  std::unique_ptr<FileSource> first_;
  std::unique_ptr<TGFileInfo> firstInfo_;
  std::vector<VolumeFile> volumes_;
};

// Files in order of their first block; blocks of the same name (any letter case) add up.
std::vector<StoredFile> CollectFiles(const Walk& walk, std::string& engineSpec, std::size_t& blockCount,
                                     unsigned threads) {
  std::vector<StoredFile> files;
  std::map<std::string, std::size_t> byName;
  blockCount = walk.Blocks(
      [&](std::size_t, const RawBlock&, const FileBlock& file, const std::string& content) {
        // Such a block adds to no file but is still in blockCount, which is the count of all
        // visited blocks.
        if (!file.storesFile) return;
        if (file.isEngine && engineSpec.empty()) engineSpec = file.name;
        // emplace offers the index the next new file would get and keeps the old entry if the name
        // is known. With two files listed, a third name gets index 2; a repeat of the first in
        // other letters yields index 0, and the first spelling stays.
        const auto [it, fresh] = byName.emplace(UpperAscii(file.fileName), files.size());
        if (fresh) files.push_back({file.fileName, 0, 0, 0});
        StoredFile& stored = files[it->second];
        // The content before dataOffset is not file data: 1040 bytes with a dataOffset of 40 add
        // 1000.
        stored.size += content.size() - file.dataOffset;
        stored.stamp = file.stamp;
        ++stored.blocks;
      },
      nullptr, threads);
  return files;
}

std::string Flag(bool on) { return on ? "yes" : "no"; }

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and be escaped
    // as a control character. The separator 0x02 comes out as the text \x02, and bytes from 0x20
    // up are kept as they are.
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

void ListHeader(const TGFileInfo& info, std::ostream& out) {
  const Trailer& t = info.trailer();
  out << "header tables: " << t.HeaderTableCount() << "  file blocks: " << t.FileCount()
      << "  check value: " << t.CheckValue() << (t.CheckValue() == kNotChecked ? " (not checked)" : "") << "\n";
  out << "flags: ShowTempDriveNotice=" << Flag(info.ShowTempDriveNotice())
      << " MoreVolumesFollow=" << Flag(info.MoreVolumesFollow()) << " IsSpanLauncher=" << Flag(info.IsSpanLauncher())
      << " ShowActivityBar=" << Flag(info.ShowActivityBar()) << " TraceLogWanted=" << Flag(info.TraceLogWanted())
      << "\n       IsWebDownloadStub=" << Flag(info.IsWebDownloadStub())
      << " AskBeforeDownload=" << Flag(info.AskBeforeDownload()) << " CreatesAgentCopy=" << Flag(info.CreatesAgentCopy())
      << " IsAutoUpdateProgram=" << Flag(info.IsAutoUpdateProgram()) << " PassExitCode=" << Flag(info.PassExitCode())
      << " QuickStart=" << Flag(info.QuickStart()) << "\n";
  out << "space:";
  // The cluster size each entry stands for: 1 for entry 0, then 512, 1024 and so on. VerifyPackage
  // works with the same sizes, so change both together.
  for (int k = 0; k < kSpaceTableEntries; ++k) out << " " << (k == 0 ? 1u : 256u << k) << ":" << t.Space(k);
  out << "\n";
  const std::optional<std::string> token = TryDecodeToken(info.PackageToken(false));
  out << "info: url=" << info.InfoUrl() << " info_file=" << SUB::Item(info.PackageInfo(), 1)
      << " program=" << info.ProgramName() << " token=" << info.PackageToken(false)
      << (token ? " (\"" + *token + "\")" : info.PackageToken(false).empty() ? "" : " (does not decode)")
      << " silent=" << Flag(info.HideWindow()) << "\n";
  if (!info.PublicKey().empty()) out << "public key: " << info.PublicKey() << " (ECDSA P-256; fetched files need a .sig)\n";
  // The download list is looked at only when the trailer counts more than two header tables.
  if (t.HeaderTableCount() > 2) {
    const std::optional<std::string> real = TryDecodeToken(info.DownloadToken(false));
    out << "download: url=" << info.DownloadUrl() << " file=" << info.DownloadFileName()
        << " always=" << Flag(info.AlwaysDownload()) << " token=" << info.DownloadToken(false)
        << (real ? " (\"" + *real + "\")" : "") << " size=" << info.DownloadSize();
    const std::string digest = SUB::Item(info.DownloadList(), 5);
    if (!digest.empty()) out << " sha256=" << digest;
    out << "\n";
  }
  // A list of lists: each outer item is one language, whose first item is its name and whose other
  // items are texts. Only the part before "=" is printed, or the whole item if it has none.
  for (const std::string& block : SUB::Items(info.LanguageTable())) {
    const std::vector<std::string> items = SUB::Items(block);
    out << "language " << Printable(items.empty() ? std::string() : items[0]) << ":";
    for (std::size_t i = 1; i < items.size(); ++i) out << " " << Printable(items[i].substr(0, items[i].find('=')));
    out << "\n";
  }
}

// Checks the form of the lists in the header tables, where the first character of a list is its
// separator. It reads no blocks, so VerifyPackage can run it before the long walk.
void RequireListShapes(const TGFileInfo& info) {
  const std::string& languages = info.LanguageTable();
  if (!languages.empty()) {
    if (SUB::Count(languages) == 0 || languages.front() != '\x02') throw Fault{"language table is not a 0x02 list"};
    int index = 0;
    for (const std::string& block : SUB::Items(languages)) {
      if (SUB::Count(block) == 0 || block.front() != '\x01' || SUB::Item(block, 0).empty())
        throw Fault{"language block " + std::to_string(index) + " is not a 0x01 list with a name"};
      ++index;
    }
  }
  const int infoItems = SUB::Count(info.PackageInfo());
  // front() is read only once the count has come out as 5 or 6.
  if ((infoItems != 5 && infoItems != 6) || info.PackageInfo().front() != '|')
    throw Fault{"package-info list has " + std::to_string(infoItems) + " items, expected 5 or 6"};
  std::string why;
  // The sixth item is optional, but once it is there it must hold a usable key.
  if (infoItems == 6 && !KeyTextUsable(info.PublicKey(), why))
    throw Fault{"package-info list's public key \"" + info.PublicKey() + "\": " + why};
  const std::string& token = info.PackageToken(false);
  if (!token.empty() && !TryDecodeToken(token)) throw Fault{"package token \"" + token + "\" does not decode"};
  if (info.trailer().HeaderTableCount() > 2) {
    const int items = SUB::Count(info.DownloadList());
    if ((items != 5 && items != 6) || info.DownloadList().front() != '|')
      throw Fault{"download list has " + std::to_string(items) + " items, expected 5 or 6"};
    const std::string digest = SUB::Item(info.DownloadList(), 5);
    // A list of five items carries no digest. With six, an empty digest is a fault too, since its
    // length is not 64.
    if (items == 6 && (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos))
      throw Fault{"download list's SHA-256 \"" + digest + "\" is not 64 lower-case hexadecimal digits"};
    const std::string& real = info.DownloadToken(false);
    if (!real.empty() && !TryDecodeToken(real)) throw Fault{"download token \"" + real + "\" does not decode"};
  }
}

// Every file passes the whole-file check that the stub makes before it extracts a volume.
void RequireCheckValues(const Walk& walk) {
  for (std::size_t v = 0; v < walk.Volumes().size(); ++v) {
    const VolumeFile& volume = walk.Volumes()[v];
    const std::uint32_t check = WholeFileCheck(FileSource(volume.path), volume.trailer.Length());
    const std::uint32_t stored = volume.trailer.CheckValue();
    // kNotChecked on either side skips the comparison: in the trailer it marks a package without a
    // check value, and a computed sum that happens to equal it proves nothing.
    if (check != stored && check != kNotChecked && stored != kNotChecked)
      throw Fault{(walk.HasVolumes() ? "volume " + std::to_string(v + 1) + " (" + volume.path + "): " : std::string()) +
                  "check value " + std::to_string(stored) + ", the file sums to " + std::to_string(check) +
                  At(volume.end + Trailer::kCheckValue)};
  }
}

// ok is set only after the body has returned. Whatever the body did before it threw stays done:
// lines already listed and files already extracted are not taken back.
template <typename Body>
InspectResult Guarded(Body body) {
  InspectResult result;
  try {
    body();
    result.ok = true;
  } catch (const Fault& fault) {
    result.error = fault.text;
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

}  // namespace

// Output is written as the walk proceeds, so a corrupt block leaves the header lines in out while
// the result carries the error. Check values and list shapes are not tested here.
InspectResult ListPackage(const std::string& path, std::ostream& out, unsigned threads) {
  return Guarded([&] {
    Walk walk(path);
    walk.RequirePackage();
    if (walk.IsLauncher())
      out << "span launcher: " << path << "  " << ReadTrailer(FileSource(path)).StartOffset() << " bytes of stub\n";
    if (!walk.HasVolumes()) {
      out << "package: " << path << "  " << walk.Source().Size() << " bytes; stub "
          << ReadTrailer(walk.Source()).StartOffset() << " bytes; blocks " << walk.Info().FirstBlockOffset() << ".."
          << walk.Info().BlocksEnd() << "; package end " << walk.Info().BlocksEnd() + kTrailerLength << "\n";
    } else {
      char set[16];
      std::snprintf(set, sizeof set, "%08X", walk.Info().trailer().VolumeSet());
      out << "volumes: " << walk.Volumes().size() << " (set " << set << ")\n";
      for (const VolumeFile& volume : walk.Volumes())
        out << "  " << volume.path << "  " << volume.size << " bytes; blocks " << volume.first << ".." << volume.end
            << (volume.trailer.HasFlag(Trailer::kMoreVolumesFollow) ? "; more follow" : "; last") << "\n";
    }
    ListHeader(walk.Info(), out);
    std::string engine;
    std::size_t blocks = 0;
    const std::vector<StoredFile> files = CollectFiles(walk, engine, blocks, threads);
    out << "engine: " << (engine.empty() ? "(none)" : engine.substr(0, engine.find('*')) + "  arguments: \"" +
                                                          engine.substr(engine.find('*') + 1) + "\"")
        << "\n";
    out << "files: " << files.size() << " in " << blocks << " blocks\n";
    for (const StoredFile& file : files)
      out << "  " << file.name << "  " << file.size << " bytes  " << DosStampText(file.stamp) << "  " << file.blocks
          << (file.blocks == 1 ? " block" : " blocks") << "\n";
  });
}

InspectResult VerifyPackage(const std::string& path, bool showProgress, unsigned threads) {
  return Guarded([&] {
    Walk walk(path);
    walk.RequirePackage();
    const TGFileInfo& info = walk.Info();
    RequireListShapes(info);
    if (walk.IsLauncher()) RequireListShapes(walk.LauncherInfo());
    std::string engine;
    // Keyed by the upper-case name, because a file's blocks must be added up before its size is
    // rounded for the space table.
    std::map<std::string, std::uint64_t> sizes;
    std::vector<std::size_t> blocksPerVolume;
    Progress progress("verify", walk.BlockBytes());
    const std::size_t blocks = walk.Blocks(
        [&](std::size_t index, const RawBlock& block, const FileBlock& file, const std::string& content) {
          const std::string where = "block " + std::to_string(index);
          if (!file.storesFile) return;
          if (!IsPlainFileName(file.fileName))
            throw Fault{where + ": \"" + Printable(file.fileName) + "\" is not a plain file name" + At(block.offset)};
          if (file.isEngine) {
            // An engine may span several blocks, as long as each repeats the same full name,
            // arguments included.
            if (!engine.empty() && engine != file.name)
              throw Fault{where + ": a second engine block \"" + file.name + "\"" + At(block.offset)};
            // While no engine has been seen, only block 0 may begin one; its further blocks may
            // come later.
            if (engine.empty() && index != 0) throw Fault{where + ": the engine block is not the first" + At(block.offset)};
            engine = file.name;
          }
          sizes[UpperAscii(file.fileName)] += content.size() - file.dataOffset;
        },
        showProgress ? &progress : nullptr, threads, &blocksPerVolume);
    if (showProgress) progress.Finish();
    // blocks counts everything visited over all volumes, including blocks that store no file.
    if (blocks != info.trailer().FileCount())
      throw Fault{(walk.HasVolumes() ? "volume 1: " : "") + std::string("trailer file count ") +
                  std::to_string(info.trailer().FileCount()) + ", the package holds " + std::to_string(blocks) + " blocks"};
    // A later volume counts its own blocks; the first counts the package's (the stub's progress range).
    for (std::size_t v = 1; v < walk.Volumes().size(); ++v)
      if (walk.Volumes()[v].trailer.FileCount() != blocksPerVolume[v])
        throw Fault{"volume " + std::to_string(v + 1) + " (" + walk.Volumes()[v].path + "): trailer file count " +
                    std::to_string(walk.Volumes()[v].trailer.FileCount()) + ", it holds " +
                    std::to_string(blocksPerVolume[v]) + " blocks"};
    for (int k = 0; k < kSpaceTableEntries; ++k) {
      const std::uint64_t cluster = k == 0 ? 1 : std::uint64_t{256} << k;
      std::uint64_t sum = 0;
      // Each file is rounded up to whole clusters on its own. For 512-byte clusters, files of 700
      // and 100 bytes need 1024 + 512 = 1536; an empty file needs 0, and entry 0 gives the exact
      // sum.
      for (const auto& entry : sizes) sum += (entry.second + cluster - 1) / cluster * cluster;
      // The table's entries have 32 bits, so a larger need is expected to be stored as the highest
      // value, not wrapped round.
      const std::uint32_t expected = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
      if (info.trailer().Space(k) != expected)
        throw Fault{"space table entry " + std::to_string(k) + " is " + std::to_string(info.trailer().Space(k)) +
                    ", the files need " + std::to_string(expected)};
    }
    RequireCheckValues(walk);
  });
}

InspectResult ExtractPackage(const std::string& path, const std::string& folder, bool showProgress, unsigned threads) {
  return Guarded([&] {
    Walk walk(path);
    walk.RequirePackage();
    // Comes before the folder is created, so a package with a wrong check value leaves nothing on
    // disk. A fault found later, during the walk, leaves the files written so far.
    RequireCheckValues(walk);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code alone is not relied on: the path must also turn out to be a folder, whether
    // new or already there.
    if (ec || !std::filesystem::is_directory(folder)) throw Fault{"cannot create the folder \"" + folder + "\""};
    std::map<std::string, std::pair<std::string, std::uint32_t>> written;  // upper name -> path, stamp
    Progress progress("extract", walk.BlockBytes());
    walk.Blocks(
        [&](std::size_t index, const RawBlock& block, const FileBlock& file, const std::string& content) {
          if (!file.storesFile) return;
          // The name is joined to the folder below, so one with path parts could land outside it;
          // it is refused before any path is built.
          if (!IsPlainFileName(file.fileName))
            throw Fault{"block " + std::to_string(index) + ": refusing \"" + Printable(file.fileName) +
                        "\", not a plain file name" + At(block.offset)};
          const std::string key = UpperAscii(file.fileName);
          // Settled before written[key] is used, because operator[] would insert the name. The
          // first block replaces a file left in the folder, and later ones append to the path the
          // first one chose: App.exe followed by APP.EXE fills App.exe.
          const bool first = written.find(key) == written.end();
          const std::string target =
              first ? (std::filesystem::path(folder) / file.fileName).string() : written[key].first;
          std::ofstream out(target, std::ios::binary | (first ? std::ios::trunc : std::ios::app));
          out.write(content.data() + file.dataOffset, static_cast<std::streamsize>(content.size() - file.dataOffset));
          if (!out) throw Fault{"cannot write \"" + target + "\""};
          // The last block's stamp wins, as in CollectFiles, so listing and extracting agree on a
          // file's time.
          written[key] = {target, file.stamp};
        },
        showProgress ? &progress : nullptr, threads);
    if (showProgress) progress.Finish();
    // Times are set only after the whole walk, since appending a further block would change the
    // file's time again.
    for (const auto& entry : written)
      if (!SetFileDosStamp(entry.second.first, entry.second.second))
        throw Fault{"cannot set the time of \"" + entry.second.first + "\""};
  });
}

}  // namespace kpack
