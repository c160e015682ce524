// The kpack manifest: an INI file that names the stub, the flags, the descriptive fields,
// the language texts, the setup engine and the files of a package (see README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kpack {

struct ManifestFile {
  std::string name;  // stored name (for the engine: its file name)
  std::string path;  // resolved against the manifest's folder
};

struct LanguageBlock {
  std::string name;
  std::vector<std::pair<std::string, std::string>> texts;  // key, value in manifest order
};

struct DownloadList {
  std::string url;
  std::string fileName;
  bool always = false;
  std::string token;          // plain, scrambled by the writer
  std::string scrambledToken; // taken as it is (from "package ="), when set
  std::string size;           // decimal
  std::string sha256;         // lower-case hex digest of the real package: the list's sixth item
};

struct Manifest {
  std::string stubPath;
  bool showTempDriveNotice = false;
  bool moreVolumesFollow = false;
  bool isSpanLauncher = false;
  bool showActivityBar = false;
  bool traceLogWanted = false;
  bool isWebDownloadStub = false;
  bool askBeforeDownload = false;
  bool createsAgentCopy = false;
  bool isAutoUpdateProgram = false;
  bool passExitCode = false;  // the stub exits with the engine's exit code
  bool quickStart = false;    // the stub's setup run goes without its fixed pauses
  std::optional<std::uint32_t> stamp;       // one DOS stamp for every file
  std::uint32_t blockSize = 1u << 20;       // file bytes per block at most
  bool compress = true;
  // Bytes per volume file at most; 0: one package file. With volumes, the output is a span
  // launcher and the volumes OUTPUT.001, .002 ...
  std::uint64_t volumeSize = 0;

  std::string infoUrl = "http:";
  std::string infoFileName = ".info";
  std::string programName = ".exe";
  std::string token;  // plain
  bool silent = false;
  // The key that signs what the package fetches, as stored (the point in hex); empty: none.
  std::string publicKey;
  std::optional<DownloadList> download;

  std::optional<ManifestFile> engine;
  std::string engineArguments;
  std::vector<ManifestFile> files;
  std::vector<LanguageBlock> languages;
};

// Parses manifest text; paths are resolved against baseFolder. On a fault returns nothing
// and sets error to one line that says what and where ("line 12: ...").
std::optional<Manifest> ParseManifest(const std::string& text, const std::string& baseFolder, std::string& error);
std::optional<Manifest> LoadManifest(const std::string& path, std::string& error);

// A volume size: decimal bytes, or with K, M or G (1024, 1024², 1024³); "650M". Nothing when the
// text is no size from kMinVolumeSize to kMaxVolumeSize.
constexpr std::uint64_t kMinVolumeSize = 4096;
constexpr std::uint64_t kMaxVolumeSize = std::uint64_t{1} << 40;
std::optional<std::uint64_t> ParseVolumeSize(const std::string& text);
// What a manifest with volumes cannot be; empty when it can be one.
std::string VolumeConflict(const Manifest& manifest);

}  // namespace kpack
