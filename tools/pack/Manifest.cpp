#include "tools/pack/Manifest.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "stub/net/Sha256.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/util/Utils.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace {

struct Fault {
  std::string text;
};

std::string StripQuotes(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

bool ParseBool(const std::string& value, int line) {
  const std::string v = LowerAscii(value);
  if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
  if (v == "no" || v == "false" || v == "off" || v == "0" || v.empty()) return false;
  throw Fault{"line " + std::to_string(line) + ": \"" + value + "\" is not yes or no"};
}

std::uint32_t ParseNumber(const std::string& value, int line, std::uint64_t low, std::uint64_t high) {
  const std::int64_t n = StrToInt64Def(value, -1);
  if (n < 0 || static_cast<std::uint64_t>(n) < low || static_cast<std::uint64_t>(n) > high)
    throw Fault{"line " + std::to_string(line) + ": \"" + value + "\" is not a number from " + std::to_string(low) +
                " to " + std::to_string(high)};
  return static_cast<std::uint32_t>(n);
}

std::string ResolvePath(const std::string& base, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute() || base.empty()) return path;
  return (std::filesystem::path(base) / p).string();
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Texts that land in a "|" list or a language block cannot hold that list's delimiters.
// A SHA-256 digest as 64 hexadecimal digits, kept in lower case.
std::string ParseDigest(const std::string& value, int line) {
  std::string digest;
  for (char c : value) digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw Fault{"line " + std::to_string(line) + ": sha256 must be 64 hexadecimal digits"};
  return digest;
}

void RequireListSafe(const std::string& value, const std::string& forbidden, int line, const std::string& what) {
  for (char c : forbidden)
    if (value.find(c) != std::string::npos)
      throw Fault{"line " + std::to_string(line) + ": " + what + " must not contain " +
                  (c == '|' ? std::string("\"|\"") : "control byte " + std::to_string(static_cast<int>(c)))};
}

class Parser {
 public:
  Parser(const std::string& base) : base_(base) {}

  Manifest Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
      ++number;
      const std::string line = TrimBlanks(raw);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.front() == '[') {
        OpenSection(line, number);
        continue;
      }
      if (section_.empty()) throw Fault{"line " + std::to_string(number) + ": entry outside a section"};
      const std::size_t eq = line.find('=');
      const std::string key = eq == std::string::npos ? std::string() : TrimBlanks(line.substr(0, eq));
      const std::string value = eq == std::string::npos ? line : StripQuotes(TrimBlanks(line.substr(eq + 1)));
      Entry(key, value, eq != std::string::npos, number);
    }
    Finish();
    return std::move(manifest_);
  }

 private:
  void OpenSection(const std::string& line, int number) {
    if (line.back() != ']') throw Fault{"line " + std::to_string(number) + ": section header without \"]\""};
    const std::string name = TrimBlanks(line.substr(1, line.size() - 2));
    const std::string lower = LowerAscii(name);
    seenKeys_.clear();
    if (lower.compare(0, 9, "language ") == 0) {
      const std::string language = TrimBlanks(name.substr(9));
      RequireListSafe(language, "\x01\x02", number, "a language name");
      for (const LanguageBlock& block : manifest_.languages)
        if (SameTextAscii(block.name, language))
          throw Fault{"line " + std::to_string(number) + ": second section for language \"" + language + "\""};
      manifest_.languages.push_back({language, {}});
      section_ = "language";
      return;
    }
    static const std::set<std::string> kSections = {"package", "info", "download", "engine", "files"};
    if (!kSections.count(lower)) throw Fault{"line " + std::to_string(number) + ": unknown section [" + name + "]"};
    if (!openedSections_.insert(lower).second) {
      if (lower == "engine") throw Fault{"line " + std::to_string(number) + ": a second engine block ([engine] twice)"};
      throw Fault{"line " + std::to_string(number) + ": section [" + name + "] appears twice"};
    }
    if (lower == "download") manifest_.download.emplace();
    section_ = lower;
  }

  void Entry(const std::string& key, const std::string& value, bool hasEquals, int number) {
    const std::string at = "line " + std::to_string(number);
    if (section_ == "files") return FileEntry(key, value, hasEquals, number);
    if (!hasEquals || key.empty()) throw Fault{at + ": expected key = value"};
    if (section_ != "language" && !seenKeys_.insert(LowerAscii(key)).second)
      throw Fault{at + ": key \"" + key + "\" given twice"};
    if (section_ == "language") return LanguageEntry(key, value, number);
    const std::string k = LowerAscii(key);
    const auto handled = [&](const std::map<std::string, std::function<void()>>& table) {
      const auto it = table.find(k);
      if (it == table.end()) throw Fault{at + ": unknown key \"" + key + "\" in [" + section_ + "]"};
      it->second();
    };
    Manifest& m = manifest_;
    if (section_ == "package") {
      handled({
          {"stub", [&] { m.stubPath = ResolvePath(base_, value); }},
          {"show_temp_drive_notice", [&] { m.showTempDriveNotice = ParseBool(value, number); }},
          {"more_volumes_follow", [&] { m.moreVolumesFollow = ParseBool(value, number); volumesLine_ = number; }},
          {"span_launcher", [&] { m.isSpanLauncher = ParseBool(value, number); spanLine_ = number; }},
          {"show_activity_bar", [&] { m.showActivityBar = ParseBool(value, number); }},
          {"trace_log", [&] { m.traceLogWanted = ParseBool(value, number); }},
          {"web_download_stub", [&] { m.isWebDownloadStub = ParseBool(value, number); webLine_ = number; }},
          {"ask_before_download", [&] { m.askBeforeDownload = ParseBool(value, number); }},
          {"creates_agent_copy", [&] { m.createsAgentCopy = ParseBool(value, number); }},
          {"auto_update_program", [&] { m.isAutoUpdateProgram = ParseBool(value, number); }},
          {"pass_exit_code", [&] { m.passExitCode = ParseBool(value, number); }},
          {"quick_start", [&] { m.quickStart = ParseBool(value, number); }},
          {"stamp", [&] { m.stamp = ParseNumber(value, number, 0, UINT32_MAX); }},
          {"block_size", [&] { m.blockSize = ParseNumber(value, number, 1, 64u << 20); }},
          {"compress", [&] { m.compress = ParseBool(value, number); }},
          {"volume_size", [&] {
             const std::optional<std::uint64_t> size = ParseVolumeSize(value);
             if (!size)
               throw Fault{at + ": \"" + value + "\" is no volume size from " + std::to_string(kMinVolumeSize) +
                           " bytes to 1T (digits, then K, M or G)"};
             m.volumeSize = *size;
             volumeSizeLine_ = number;
           }},
          {"public_key", [&] { m.publicKey = ReadPublicKey(ResolvePath(base_, value), number); }},
      });
    } else if (section_ == "info") {
      RequireListSafe(value, "|", number, "a package-info field");
      handled({
          {"url", [&] { m.infoUrl = value; }},
          {"info_file", [&] { m.infoFileName = value; }},
          {"program", [&] { m.programName = value; }},
          {"token", [&] { m.token = value; }},
          {"silent", [&] { m.silent = ParseBool(value, number); }},
      });
    } else if (section_ == "download") {
      RequireListSafe(value, "|", number, "a download field");
      DownloadList& d = *m.download;
      handled({
          {"url", [&] { d.url = value; }},
          {"file", [&] { d.fileName = value; }},
          {"always", [&] { d.always = ParseBool(value, number); }},
          {"token", [&] { d.token = value; }},
          {"size", [&] { d.size = std::to_string(ParseNumber(value, number, 0, UINT32_MAX)); }},
          {"sha256", [&] { d.sha256 = ParseDigest(value, number); }},
          {"package", [&] { TakeFromRealPackage(ResolvePath(base_, value), number); }},
      });
    } else if (section_ == "engine") {
      handled({
          {"file", [&] {
             if (!engineFile_.empty()) throw Fault{at + ": a second engine block"};
             engineFile_ = ResolvePath(base_, value);
             engineLine_ = number;
           }},
          {"name", [&] { engineName_ = value; }},
          {"arguments", [&] {
             RequireListSafe(value, "|", number, "the engine arguments");
             m.engineArguments = value;
           }},
      });
    }
  }

  // The real package of a web-download stub gives its token, size and digest. The stub
  // compares download tokens, so the real package must carry a download list of its own.
  void TakeFromRealPackage(const std::string& path, int number) {
    const std::string at = "line " + std::to_string(number) + ": \"" + path + "\"";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    const TGFileInfo real(path);
    if (ec || !real.HasPackage()) throw Fault{at + " is not a readable package"};
    if (real.DownloadToken(false).empty())
      throw Fault{at + " carries no download token (give it a [download] token in its own manifest)"};
    Sha256::Digest digest;
    if (!Sha256OfFile(path, digest)) throw Fault{at + " cannot be read to its end"};
    manifest_.download->scrambledToken = real.DownloadToken(false);
    if (manifest_.download->size.empty()) manifest_.download->size = std::to_string(size);
    manifest_.download->sha256 = DigestHex(digest);
  }

  // The public key file of the product (PEM); its point is stored in the package.
  std::string ReadPublicKey(const std::string& path, int number) const {
    const std::string at = "line " + std::to_string(number) + ": ";
    std::string error;
    const std::optional<std::string> key = LoadPublicKeyFile(path, error);
    if (!key) throw Fault{at + "public_key: " + error};
    if (!KeyTextUsable(*key, error)) throw Fault{at + "public_key: \"" + path + "\": " + error};
    return *key;
  }

  void LanguageEntry(const std::string& key, const std::string& value, int number) {
    RequireListSafe(key + value, "\x01\x02", number, "a language text");
    if (key.find('=') != std::string::npos) throw Fault{"line " + std::to_string(number) + ": key holds \"=\""};
    manifest_.languages.back().texts.emplace_back(key, value);
  }

  void FileEntry(const std::string& key, const std::string& value, bool hasEquals, int number) {
    const std::string at = "line " + std::to_string(number);
    const std::string path = ResolvePath(base_, value);
    std::string name = hasEquals ? key : FileNameOf(value);
    if (hasEquals && key.empty()) throw Fault{at + ": empty file name"};
    if (name.find('*') != std::string::npos) {
      // "Engine.exe*args = path" is the other way to name the engine.
      if (!engineFile_.empty() || manifest_.engine)
        throw Fault{at + ": a second engine block (\"" + name + "\")"};
      engineName_ = name.substr(0, name.find('*'));
      manifest_.engineArguments = name.substr(name.find('*') + 1);
      RequireListSafe(manifest_.engineArguments, "|", number, "the engine arguments");
      engineFile_ = path;
      engineLine_ = number;
      return;
    }
    if (!IsPlainFileName(name))
      throw Fault{at + ": \"" + name + "\" is not a plain file name (no folders, drives, wildcards or device names)"};
    manifest_.files.push_back({name, path});
    lines_.push_back(number);
  }

  void Finish() {
    if (!engineFile_.empty()) {
      const std::string name = engineName_.empty() ? FileNameOf(engineFile_) : engineName_;
      if (!IsPlainFileName(name)) throw Fault{"engine: \"" + name + "\" is not a plain file name"};
      manifest_.engine = ManifestFile{name, engineFile_};
    } else if (!engineName_.empty() || !manifest_.engineArguments.empty()) {
      throw Fault{"[engine] needs \"file = path\""};
    }
    std::map<std::string, int> seen;  // Windows names are one file whatever their case
    if (manifest_.engine) seen[UpperAscii(manifest_.engine->name)] = engineLine_;
    for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
      const auto [it, fresh] = seen.emplace(UpperAscii(manifest_.files[i].name), lines_[i]);
      if (!fresh)
        throw Fault{"line " + std::to_string(lines_[i]) + ": \"" + manifest_.files[i].name + "\" is stored twice"};
    }
    if (manifest_.download && manifest_.download->size.empty()) manifest_.download->size = "0";
    RequireWhatTheStubNeeds();
  }

  // Flags the stub cannot honour without what they point at. Volume files are written only with
  // volume_size (which sets both flags where they belong), so a single package that says more
  // volumes follow, or that restarts itself as a span launcher, would leave the stub asking for
  // disks that never come.
  void RequireWhatTheStubNeeds() const {
    const auto at = [](int line) { return "line " + std::to_string(line) + ": "; };
    if (manifest_.moreVolumesFollow && manifest_.volumeSize == 0)
      throw Fault{at(volumesLine_) + "more_volumes_follow = yes needs volume files: give volume_size "
                                     "(the stub would ask for disks that never come)"};
    if (manifest_.isSpanLauncher && manifest_.volumeSize == 0)
      throw Fault{at(spanLine_) + "span_launcher = yes needs volume files: give volume_size "
                                  "(the stub would ask for disks that never come)"};
    const std::string conflict = VolumeConflict(manifest_);
    if (!conflict.empty()) throw Fault{at(volumeSizeLine_) + conflict};
    if (manifest_.isWebDownloadStub && !manifest_.download)
      throw Fault{at(webLine_) + "web_download_stub = yes needs a [download] section that names the real package"};
  }

  std::string base_;
  Manifest manifest_;
  std::string section_;
  std::set<std::string> openedSections_;
  std::set<std::string> seenKeys_;
  std::string engineFile_;
  std::string engineName_;
  int engineLine_ = 0;
  int volumesLine_ = 0;
  int spanLine_ = 0;
  int volumeSizeLine_ = 0;
  int webLine_ = 0;
  std::vector<int> lines_;
};

}  // namespace

std::optional<std::uint64_t> ParseVolumeSize(const std::string& text) {
  std::string digits = text;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
    const std::uint64_t units[] = {1024, 1024 * 1024, 1024 * 1024 * 1024};
    const std::string letters = "KMG";
    if (letters.find(last) != std::string::npos) {
      unit = units[letters.find(last)];
      digits.pop_back();
    }
  }
  if (digits.empty() || digits.size() > 13 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::uint64_t number = std::stoull(digits);
  if (number > kMaxVolumeSize / unit) return std::nullopt;
  const std::uint64_t size = number * unit;
  if (size < kMinVolumeSize) return std::nullopt;
  return size;
}

std::string VolumeConflict(const Manifest& m) {
  if (m.volumeSize == 0) return std::string();
  if (m.isWebDownloadStub || m.download) return "volume_size: a web-download stub is one file, it has no volumes";
  if (m.isAutoUpdateProgram) return "volume_size: an auto-update program is one file, it has no volumes";
  if (m.createsAgentCopy)
    return "volume_size: creates_agent_copy needs the stub's image in the package, which volumes do not carry";
  return std::string();
}

std::optional<Manifest> ParseManifest(const std::string& text, const std::string& baseFolder, std::string& error) {
  try {
    return Parser(baseFolder).Parse(text);
  } catch (const Fault& fault) {
    error = fault.text;
    return std::nullopt;
  }
}

std::optional<Manifest> LoadManifest(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the manifest \"" + path + "\"";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<Manifest> manifest =
      ParseManifest(text.str(), std::filesystem::path(path).parent_path().string(), error);
  if (!manifest) error = path + ": " + error;
  return manifest;
}

}  // namespace kpack
