#include "tools/pack/PackageWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <zlib.h>

#include "stub/package/PackX.h"
#include "stub/package/VolumeRules.h"
#include "tools/pack/BlockCompressor.h"
#include "tools/pack/FileIo.h"
#include "tools/pack/OrderedPipeline.h"
#include "tools/pack/TokenScrambler.h"

namespace kpack {

namespace {

constexpr char kLanguageSeparator = '\x02';
constexpr char kTextSeparator = '\x01';
constexpr std::uint8_t kFormatByte = 1;

struct Failure {
  std::string text;
};

struct Input {
  std::string storedName;  // with "*arguments" for the engine
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t stamp = 0;
};

std::string LittleEndian32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return out;
}

// Every input is checked before the first byte is written.
std::vector<Input> GatherInputs(const Manifest& manifest) {
  std::vector<Input> inputs;
  if (manifest.engine) inputs.push_back({manifest.engine->name + "*" + manifest.engineArguments, manifest.engine->path});
  for (const ManifestFile& file : manifest.files) inputs.push_back({file.name, file.path});
  for (Input& input : inputs) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(input.path, ec)) throw Failure{"\"" + input.path + "\" is not a readable file"};
    input.size = std::filesystem::file_size(input.path, ec);
    std::ifstream probe(input.path, std::ios::binary);
    if (ec || !probe) throw Failure{"cannot read \"" + input.path + "\""};
    const std::optional<std::uint32_t> stamp = manifest.stamp ? manifest.stamp : FileDosStamp(input.path);
    if (!stamp) throw Failure{"cannot read the time of \"" + input.path + "\""};
    input.stamp = *stamp;
  }
  return inputs;
}

std::string ReadStub(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read the stub \"" + path + "\""};
  std::string stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const MemorySource source(stub);
  if (!IsPeStub(source)) throw Failure{"the stub \"" + path + "\" has no PE header at offset 256"};
  if (stub.size() < 512 || stub.size() > INT32_MAX) throw Failure{"the stub \"" + path + "\" has an unusable size"};
  if (stub.compare(kPackageEndOffset, 8, std::string(8, '\0')) != 0)
    throw Failure{"the stub \"" + path + "\" already carries a package (bytes 248..255 are set)"};
  return stub;
}

// The file blocks in package order: every file cut into blocks of at most blockSize bytes,
// all under the same name, so neither kpack nor the stub ever holds more than one bounded
// block of a file in memory; an empty file still gets one.
class BlockSource {
 public:
  BlockSource(const std::vector<Input>& inputs, std::uint32_t blockSize) : inputs_(inputs), blockSize_(blockSize) {}

  // content: "|name|stamp|", NUL, then the block's file bytes (fileBytes of them). False
  // after the last block.
  bool Next(std::string& content, std::uint64_t& fileBytes) {
    if (!in_.is_open()) {
      if (next_ == inputs_.size()) return false;
      Open(inputs_[next_++]);
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, blockSize_));
    content.assign(header_);
    content.resize(header_.size() + want);
    in_.read(&content[header_.size()], static_cast<std::streamsize>(want));
    if (static_cast<std::size_t>(in_.gcount()) != want) throw Failure{"\"" + path_ + "\" changed while packing"};
    left_ -= want;
    fileBytes = want;
    if (left_ == 0) {
      if (in_.peek() != std::char_traits<char>::eof()) throw Failure{"\"" + path_ + "\" changed while packing"};
      in_.close();
    }
    return true;
  }

 private:
  void Open(const Input& input) {
    in_.clear();
    in_.open(input.path, std::ios::binary);
    if (!in_) throw Failure{"cannot read \"" + input.path + "\""};
    path_ = input.path;
    left_ = input.size;
    header_ = "|" + input.storedName + "|" + std::to_string(input.stamp) + "|" + std::string(1, '\0');
  }

  const std::vector<Input>& inputs_;
  std::uint32_t blockSize_;
  std::size_t next_ = 0;
  std::ifstream in_;
  std::string path_;
  std::string header_;
  std::uint64_t left_ = 0;
};

// One block on its way through the build: read in order, compressed on any thread,
// written in order.
struct PendingBlock {
  std::string content;
  std::uint64_t fileBytes = 0;
  std::string packed;
  bool compressed = false;
};

// Blocks in flight: two per thread keep every thread busy while the file is read and
// written; large blocks lower the count so that about 256 MiB of content is in flight at most.
std::size_t BlocksInFlight(unsigned threads, std::uint32_t blockSize) {
  constexpr std::size_t kContentBudget = 256u << 20;
  const std::size_t byBudget = std::max<std::size_t>(2, kContentBudget / std::max<std::size_t>(blockSize, 1));
  return std::min<std::size_t>(2 * std::size_t{threads}, byBudget);
}

std::uint32_t Saturated(std::uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value); }

// The length field of a block: positive for a compressed block, negative for a stored one
// (that did not shrink).
std::string BlockLengthField(const PendingBlock& block) {
  const std::int32_t length = static_cast<std::int32_t>((block.compressed ? block.packed : block.content).size());
  return LittleEndian32(static_cast<std::uint32_t>(block.compressed ? length : -length));
}
const std::string& BlockBytes(const PendingBlock& block) { return block.compressed ? block.packed : block.content; }

// Reads, compresses (on `threads` threads) and hands every file block to sink in package order.
template <typename Sink>
void PackBlocks(const Manifest& manifest, const std::vector<Input>& inputs, std::uint32_t blockSize, unsigned threads,
                Sink sink) {
  const bool compress = manifest.compress;
  const auto pack = [compress](PendingBlock& block) {
    const std::string& content = block.content;
    block.compressed = compress && WorthCompressing(content.data(), content.size()) &&
                       CompressBlock(content.data(), content.size(), block.packed);
  };
  OrderedPipeline<PendingBlock> pipeline(threads, BlocksInFlight(threads, blockSize), pack);
  BlockSource source(inputs, blockSize);
  pipeline.Run([&source](PendingBlock& block) { return source.Next(block.content, block.fileBytes); },
               [&sink](PendingBlock& block) { sink(block); });
}

// Everything of a trailer but the start offset and the file count: format, table count,
// magic, the check value "not checked" (set once the file is complete), the space table of
// all the package's files, the flags and bytes 66..69, the length.
Trailer BaseTrailer(const Manifest& m, const std::vector<Input>& inputs, int tableCount) {
  Trailer trailer;
  trailer.bytes[Trailer::kFormat] = kFormatByte;
  trailer.bytes[Trailer::kTableCount] = static_cast<std::uint8_t>(tableCount);
  trailer.SetU32(Trailer::kMagic, kPackageMagic);
  trailer.SetU32(Trailer::kCheckValue, kNotChecked);
  for (int k = 0; k < kSpaceTableEntries; ++k) {
    const std::uint64_t cluster = k == 0 ? 1 : std::uint64_t{256} << k;
    std::uint64_t sum = 0;
    for (const Input& input : inputs) sum += (input.size + cluster - 1) / cluster * cluster;
    trailer.SetU32(Trailer::kSpaceTable + 4 * static_cast<std::size_t>(k), Saturated(sum));
  }
  trailer.bytes[Trailer::kFlags] = static_cast<std::uint8_t>(
      (m.showTempDriveNotice ? Trailer::kShowTempDriveNotice : 0) | (m.moreVolumesFollow ? Trailer::kMoreVolumesFollow : 0) |
      (m.isSpanLauncher ? Trailer::kIsSpanLauncher : 0) | (m.showActivityBar ? Trailer::kShowActivityBar : 0) |
      (m.traceLogWanted ? Trailer::kTraceLogWanted : 0) | (m.passExitCode ? Trailer::kPassExitCode : 0) |
      (m.quickStart ? Trailer::kQuickStart : 0));
  trailer.bytes[Trailer::kWebDownloadStub] = m.isWebDownloadStub;
  trailer.bytes[Trailer::kAskBeforeDownload] = m.askBeforeDownload;
  trailer.bytes[Trailer::kCreatesAgentCopy] = m.createsAgentCopy;
  trailer.bytes[Trailer::kAutoUpdateProgram] = m.isAutoUpdateProgram;
  trailer.SetU32(Trailer::kLength, kTrailerLength);
  return trailer;
}

class Writer {
 public:
  Writer(const Manifest& manifest, OutputFile& out, bool showProgress, unsigned threads)
      : manifest_(manifest), out_(out.Stream()), showProgress_(showProgress), threads_(WorkerCount(threads)) {}

  void Write(const std::string& stub, const std::vector<Input>& inputs) {
    Put(stub);
    const bool withDownload = manifest_.download.has_value();
    for (const std::string& table : {LanguageTableOf(manifest_), PackageInfoOf(manifest_)}) PutTable(table);
    if (withDownload) PutTable(DownloadListOf(*manifest_.download));

    std::uint64_t total = 0;
    for (const Input& input : inputs) total += input.size;
    Progress progress("build", total);
    PutBlocks(inputs, progress);
    if (showProgress_) progress.Finish();
    PutTrailer(stub.size(), withDownload ? 3 : 2, inputs);
  }

  std::uint64_t Position() const { return written_; }

 private:
  void Put(const std::string& bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw Failure{"cannot write the output (disk full?)"};
    written_ += bytes.size();
  }

  void PutTable(const std::string& table) {
    if (table.size() > kMaxHeaderTableSize)
      throw Failure{"a header table of " + std::to_string(table.size()) + " bytes is longer than the stub reads (" +
                    std::to_string(kMaxHeaderTableSize) + ")"};
    Put(LittleEndian32(static_cast<std::uint32_t>(table.size())));
    Put(table);
  }

  void PutBlocks(const std::vector<Input>& inputs, Progress& progress) {
    PackBlocks(manifest_, inputs, manifest_.blockSize, threads_, [&](const PendingBlock& block) {
      PutBlock(block);
      if (showProgress_) progress.Advance(block.fileBytes);
    });
  }

  // A compressed block has a positive length, a stored one (that did not shrink) a negative.
  void PutBlock(const PendingBlock& block) {
    Put(BlockLengthField(block));
    Put(BlockBytes(block));
    ++blocks_;
  }

  void PutTrailer(std::uint64_t stubSize, int tableCount, const std::vector<Input>& inputs) {
    Trailer trailer = BaseTrailer(manifest_, inputs, tableCount);
    trailer.SetU32(Trailer::kStartOffset, static_cast<std::uint32_t>(stubSize));
    trailer.SetU32(Trailer::kFileCount, blocks_);
    Put(std::string(trailer.bytes.begin(), trailer.bytes.end()));
  }

  const Manifest& manifest_;
  std::fstream& out_;
  bool showProgress_;
  unsigned threads_;
  std::uint64_t written_ = 0;
  std::uint32_t blocks_ = 0;
};

void PatchAt(std::fstream& out, std::uint64_t offset, const std::string& bytes) {
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Failure{"cannot write the output"};
}

// The whole-file check value of finished bytes (1234 for anything above 51,200 bytes, which the
// stub does not sum); a volume without the stub's image has no package end to set first.
void FinishVolume(OutputFile& out, std::uint64_t end) {
  std::fstream& stream = out.Stream();
  stream.flush();
  if (end > kWholeFileCheckLimit) return;
  std::string bytes(static_cast<std::size_t>(end), '\0');
  stream.seekg(0);
  stream.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw Failure{"cannot read back the output"};
  const std::uint32_t check = WholeFileCheck(MemorySource(bytes), kTrailerLength);
  PatchAt(stream, end - kTrailerLength + Trailer::kCheckValue, LittleEndian32(check));
}

// The package end goes into the stub's DOS area; then the check value.
void FinishPackage(OutputFile& out, std::uint64_t end) {
  PatchAt(out.Stream(), kPackageEndOffset, LittleEndian32(static_cast<std::uint32_t>(end >> 32)) +
                                               LittleEndian32(static_cast<std::uint32_t>(end)));
  FinishVolume(out, end);
}

std::string FramedTable(const std::string& table) { return LittleEndian32(static_cast<std::uint32_t>(table.size())) + table; }

// A package split over volume files: the span launcher OUTPUT (the stub, the header tables and
// a trailer that marks it IsSpanLauncher, no file blocks) and the volumes OUTPUT.001, .002 ...
// without the stub's image: the first starts with the header tables, every one holds whole
// blocks and a trailer whose start offset is 0 and whose MoreVolumesFollow says whether
// another follows. A file larger than the room left continues in blocks of the same name.
// Every trailer carries the identity of the set (a CRC-32 of the tables and all blocks) and
// the file's number, so that the stub never takes a volume of another package.
class VolumeSetWriter {
 public:
  VolumeSetWriter(const Manifest& manifest, const std::string& outputPath, bool showProgress, unsigned threads)
      : manifest_(manifest), outputPath_(outputPath), showProgress_(showProgress), threads_(WorkerCount(threads)) {}

  void Write(const std::string& stub, const std::vector<Input>& inputs) {
    const std::string tables = FramedTable(LanguageTableOf(manifest_)) + FramedTable(PackageInfoOf(manifest_));
    const std::uint32_t blockSize = VolumeBlockSize(tables, inputs);
    std::uint64_t blocks = 0;
    std::uint64_t total = 0;
    for (const Input& input : inputs) {
      blocks += input.size == 0 ? 1 : (input.size + blockSize - 1) / blockSize;
      total += input.size;
    }
    setId_ = crc32(0L, Z_NULL, 0);
    Crc(tables);
    WriteLauncher(stub, tables, inputs);
    OpenVolume();
    Put(tables);
    Progress progress("build", total);
    PackBlocks(manifest_, inputs, blockSize, threads_, [&](const PendingBlock& block) {
      const std::uint64_t framed = 4 + BlockBytes(block).size();
      if (current_->blocks > 0 && current_->size + framed + kTrailerLength > manifest_.volumeSize) {
        CloseVolume(inputs, true, blocks);
        OpenVolume();
      }
      Put(BlockLengthField(block));
      Put(BlockBytes(block));
      Crc(BlockLengthField(block));
      Crc(BlockBytes(block));
      ++current_->blocks;
      if (showProgress_) progress.Advance(block.fileBytes);
    });
    if (showProgress_) progress.Finish();
    CloseVolume(inputs, false, blocks);
    FinishSet();
  }

  bool Commit(std::string& error) {
    for (Volume& volume : volumes_)
      if (!volume.out->Commit(error)) return false;
    return launcher_->Commit(error);
  }

 private:
  struct Volume {
    std::unique_ptr<OutputFile> out;
    std::uint64_t size = 0;
    std::uint32_t blocks = 0;
  };

  // File bytes per block, so that a block always fits into an empty volume (the first one
  // holding the header tables too).
  std::uint32_t VolumeBlockSize(const std::string& tables, const std::vector<Input>& inputs) const {
    std::uint64_t header = 0;
    for (const Input& input : inputs)
      header = std::max<std::uint64_t>(header, input.storedName.size() + std::to_string(input.stamp).size() + 4);
    const std::uint64_t overhead = tables.size() + 4 + header + kTrailerLength;
    if (manifest_.volumeSize <= overhead)
      throw Failure{"volume_size " + std::to_string(manifest_.volumeSize) + " is too small: the first volume needs " +
                    std::to_string(overhead + 1) + " bytes at least"};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(manifest_.blockSize, manifest_.volumeSize - overhead));
  }

  void Crc(const std::string& bytes) {
    setId_ = crc32(setId_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  }

  void WriteLauncher(const std::string& stub, const std::string& tables, const std::vector<Input>& inputs) {
    launcher_.reset(new OutputFile(outputPath_));
    if (!launcher_->IsOpen()) throw Failure{"cannot create \"" + launcher_->TempPath() + "\""};
    Trailer trailer = BaseTrailer(manifest_, inputs, 2);
    trailer.bytes[Trailer::kFlags] =
        static_cast<std::uint8_t>((trailer.bytes[Trailer::kFlags] & ~Trailer::kMoreVolumesFollow) | Trailer::kIsSpanLauncher);
    trailer.SetU32(Trailer::kStartOffset, static_cast<std::uint32_t>(stub.size()));
    std::fstream& out = launcher_->Stream();
    const std::string trailerBytes(trailer.bytes.begin(), trailer.bytes.end());
    for (const std::string* part : {&stub, &tables, &trailerBytes})
      out.write(part->data(), static_cast<std::streamsize>(part->size()));
    if (!out) throw Failure{"cannot write the output (disk full?)"};
    launcherEnd_ = stub.size() + tables.size() + trailerBytes.size();
  }

  void OpenVolume() {
    if (volumes_.size() == static_cast<std::size_t>(volumes::kMaxVolumes))
      throw Failure{"the package needs more than " + std::to_string(volumes::kMaxVolumes) +
                    " volumes: give a larger volume_size"};
    Volume volume;
    volume.out.reset(new OutputFile(volumes::VolumePath(outputPath_, static_cast<int>(volumes_.size() + 1))));
    if (!volume.out->IsOpen()) throw Failure{"cannot create \"" + volume.out->TempPath() + "\""};
    volumes_.push_back(std::move(volume));
    current_ = &volumes_.back();
  }

  void Put(const std::string& bytes) {
    current_->out->Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!current_->out->Stream()) throw Failure{"cannot write the output (disk full?)"};
    current_->size += bytes.size();
  }

  // The first volume counts every block of the package: the stub sets its progress range from it.
  void CloseVolume(const std::vector<Input>& inputs, bool moreFollow, std::uint64_t packageBlocks) {
    Trailer trailer = BaseTrailer(manifest_, inputs, 2);
    std::uint8_t flags = static_cast<std::uint8_t>(trailer.bytes[Trailer::kFlags] & ~(Trailer::kMoreVolumesFollow | Trailer::kIsSpanLauncher));
    if (moreFollow) flags |= Trailer::kMoreVolumesFollow;
    trailer.bytes[Trailer::kFlags] = flags;
    trailer.SetU32(Trailer::kFileCount, volumes_.size() == 1 ? Saturated(packageBlocks) : current_->blocks);
    trailer.SetU32(Trailer::kVolumeNumber, static_cast<std::uint32_t>(volumes_.size()));
    Put(std::string(trailer.bytes.begin(), trailer.bytes.end()));
  }

  // The set's identity into every trailer, then the package end and the check values.
  void FinishSet() {
    const std::uint32_t id = setId_ == 0 ? 1 : static_cast<std::uint32_t>(setId_);
    PatchAt(launcher_->Stream(), launcherEnd_ - kTrailerLength + Trailer::kVolumeSet, LittleEndian32(id));
    FinishPackage(*launcher_, launcherEnd_);
    for (Volume& volume : volumes_) {
      PatchAt(volume.out->Stream(), volume.size - kTrailerLength + Trailer::kVolumeSet, LittleEndian32(id));
      FinishVolume(*volume.out, volume.size);
    }
  }

  const Manifest& manifest_;
  std::string outputPath_;
  bool showProgress_;
  unsigned threads_;
  uLong setId_ = 0;
  std::unique_ptr<OutputFile> launcher_;
  std::uint64_t launcherEnd_ = 0;
  std::vector<Volume> volumes_;
  Volume* current_ = nullptr;
};
}  // namespace

std::string LanguageTableOf(const Manifest& manifest) {
  if (manifest.languages.empty()) return std::string();
  std::string table(1, kLanguageSeparator);
  for (const LanguageBlock& block : manifest.languages) {
    table += kTextSeparator + block.name + kTextSeparator;
    for (const auto& [key, value] : block.texts) table += key + "=" + value + kTextSeparator;
    table += kLanguageSeparator;
  }
  return table;
}

// Five items; a package with a public key carries it as a sixth, which older readers never ask for.
std::string PackageInfoOf(const Manifest& m) {
  const std::string list = "|" + m.infoUrl + "|" + m.infoFileName + "|" + m.programName + "|" +
                           ScrambleToken(m.token) + "|" + (m.silent ? "1" : "0") + "|";
  return m.publicKey.empty() ? list : list + m.publicKey + "|";
}

std::string DownloadListOf(const DownloadList& d) {
  const std::string token = d.scrambledToken.empty() ? ScrambleToken(d.token) : d.scrambledToken;
  const std::string list = "|" + d.url + "|" + d.fileName + "|" + (d.always ? "1" : "0") + "|" + token + "|" + d.size + "|";
  return d.sha256.empty() ? list : list + d.sha256 + "|";
}

BuildResult BuildPackage(const Manifest& manifest, const std::string& outputPath, bool showProgress, unsigned threads) {
  BuildResult result;
  try {
    if (manifest.stubPath.empty()) throw Failure{"no stub given (--stub or stub = in [package])"};
    if (manifest.token.size() > 200 || (manifest.download && manifest.download->token.size() > 200))
      throw Failure{"a token is longer than 200 bytes"};
    const std::string stub = ReadStub(manifest.stubPath);
    const std::vector<Input> inputs = GatherInputs(manifest);
    if (manifest.volumeSize != 0) {
      VolumeSetWriter writer(manifest, outputPath, showProgress, threads);
      writer.Write(stub, inputs);
      result.ok = writer.Commit(result.error);
      return result;
    }
    OutputFile out(outputPath);
    if (!out.IsOpen()) throw Failure{"cannot create \"" + out.TempPath() + "\""};
    Writer writer(manifest, out, showProgress, threads);
    writer.Write(stub, inputs);
    FinishPackage(out, writer.Position());
    if (!out.Commit(result.error)) return result;
    result.ok = true;
  } catch (const Failure& failure) {
    result.error = failure.text;
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

}  // namespace kpack
