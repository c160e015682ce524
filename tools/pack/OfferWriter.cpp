/*
 * Builds the INFO file that offers an update package to agents, from an INI-like offer manifest.
 * OfferParser checks each entry and turns it into INFO keys; MakeOffer adds what it measures from
 * the published files, such as size, digest and token, then checks the finished document, signs
 * and writes. Helpers throw Fault with a message, and the public functions ParseOfferManifest and
 * WriteOffer catch it and return the text as an error. Inputs are checked before the first file is
 * written, so a bad manifest or package leaves the folder as it was.
 */
#include "tools/pack/OfferWriter.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentTexts.h"
#include "stub/autoupdate/AutoUpdateSettings.h"
#include "stub/net/Sha256.h"
#include "stub/net/SignatureRules.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"
#include "tools/pack/FileIo.h"
#include "tools/pack/IniDocument.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace keys = autoupdate::keys;

namespace {

// The upper bound for versions, stamps and the package size, since the agent reads such values as
// 32-bit numbers.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Thrown by the helpers here and caught in ParseOfferManifest and WriteOffer, so it does not reach
// their callers.
struct Fault {
  std::string text;
};

// Selects the check that CheckedValue applies to a manifest value.
enum class ValueKind { Text, Flag, Size, ValidVersions, ShutDownMethod };

// A manifest key and the INFO key it becomes.
struct OfferKey {
  const char* manifestKey;
  const char* infoKey;
  ValueKind kind;
};

// Keys of [offer] that pass into the INFO file after a check of their value. "package" and
// "version" are missing because Entry handles them itself. Manifest names must be in lower case
// here, since the parser lowers a key before the lookup.
const OfferKey kOfferKeys[] = {
    {"url", keys::kDownloadUrlUpdate.name, ValueKind::Text},
    {"program_name", keys::kInfoProgramName.name, ValueKind::Text},
    {"running_process", keys::kRunningProcess.name, ValueKind::Text},
    {"shut_down_method", keys::kShutDownMethod.name, ValueKind::ShutDownMethod},
    {"restart_process", keys::kRestartProcess.name, ValueKind::Flag},
    {"valid_versions", keys::kValidVersions.name, ValueKind::ValidVersions},
    {"confirm_before_download", keys::kRequestConfirmationBeforeDownload.name, ValueKind::Flag},
    {"confirm_before_download_force", keys::kRequestConfirmationBeforeDownloadForce.name, ValueKind::Flag},
    {"confirm_before_install", keys::kRequestConfirmationBeforeInstall.name, ValueKind::Flag},
    {"confirm_before_install_force", keys::kRequestConfirmationBeforeInstallForce.name, ValueKind::Flag},
    {"background_update", keys::kBackgroundUpdate.name, ValueKind::Flag},
    {"inform_finish", keys::kInformFinish.name, ValueKind::Flag},
    {"remove_startup_shortcut", keys::kRemoveStartUpShortcut.name, ValueKind::Flag},
    {"remove_check_shortcut", keys::kRemoveCheckForNewUpdateShortcut.name, ValueKind::Flag},
};

// The same for [inform], where Entry handles "page" and "inform_only" itself.
const OfferKey kInformKeys[] = {
    {"download_url", keys::kDownloadUrlInform.name, ValueKind::Text},
    {"width", keys::kAutoInformW.name, ValueKind::Size},
    {"height", keys::kAutoInformH.name, ValueKind::Size},
};

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// Removes one surrounding pair only; a single quote character is too short to be a pair and stays.
std::string StripQuotes(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// An absolute path, or any path when base is empty, is returned unchanged.
std::string ResolvePath(const std::string& base, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute() || base.empty()) return path;
  return (std::filesystem::path(base) / p).string();
}

// Accepts the usual words in any letter case and reduces them to the "1" or "0" that the INFO file
// holds.
std::string FlagText(const std::string& value, int line) {
  const std::string v = LowerAscii(value);
  if (v == "yes" || v == "true" || v == "on" || v == "1") return "1";
  if (v == "no" || v == "false" || v == "off" || v == "0") return "0";
  throw Fault{At(line) + "\"" + value + "\" is not yes or no"};
}

// What the agent reads must read back as written: no line breaks or other control bytes, no
// blanks or quotes at the ends (the profile functions drop them).
void RequireIniSafe(const std::string& value, int line) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
  // be negative and be taken for control bytes.
  for (char c : value)
    if (static_cast<unsigned char>(c) < ' ')
      throw Fault{At(line) + "a value must not contain control byte " + std::to_string(static_cast<int>(c))};
  // Runs after the parser has removed the outer quotes, so it concerns what lies inside them: " x
  // " in quotes leaves blanks at the ends, which reading back would drop, and is refused.
  if (ProfileValue(value) != value) throw Fault{At(line) + "\"" + value + "\" would not read back as written"};
}

// Returns the text to store, which may differ from the input: flags become 1 or 0 and sizes plain
// decimal. The test for safe INI text comes first and holds for every kind.
std::string CheckedValue(const OfferKey& key, const std::string& value, int line) {
  RequireIniSafe(value, line);
  switch (key.kind) {
    case ValueKind::Flag: return FlagText(value, line);
    case ValueKind::Size: {
      // Text that is no number becomes -1 and so falls to the same range test.
      const std::int64_t n = StrToInt64Def(value, -1);
      if (n < 1 || n > 32767) throw Fault{At(line) + "\"" + value + "\" is not a number of pixels from 1 to 32767"};
      return std::to_string(n);
    }
    case ValueKind::ValidVersions: {
      const std::string why = ValidVersionsProblem(value);
      if (!why.empty()) throw Fault{At(line) + why};
      return value;
    }
    case ValueKind::ShutDownMethod: {
      const std::string why = ShutDownMethodProblem(value);
      if (!why.empty()) throw Fault{At(line) + why};
      return value;
    }
    case ValueKind::Text: break;
  }
  return value;
}

// Returns null for an unknown name, which Entry turns into a fault with the line number.
const OfferKey* FindKey(const OfferKey* begin, const OfferKey* end, const std::string& name) {
  for (const OfferKey* key = begin; key != end; ++key)
    if (name == key->manifestKey) return key;
  return nullptr;
}

// Reads a manifest line by line, with section_ as the current state, and stops at the first fault.
// Parse moves the settings out, so one object parses one text.
class OfferParser {
 public:
  explicit OfferParser(std::string base) : base_(std::move(base)) {}

  OfferSettings Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
      ++number;
      const std::string line = TrimBlanks(raw);
      // Comments take a whole line only; a ";" or "#" further along belongs to the value.
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.front() == '[') {
        OpenSection(line, number);
        continue;
      }
      if (section_.empty()) throw Fault{At(number) + "entry outside a section"};
      // Splits at the first "=", so a value may contain more of them: "url = a?b=c" gives the key
      // "url" and the value "a?b=c".
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) throw Fault{At(number) + "\"" + line + "\" is no key = value"};
      const std::string key = LowerAscii(TrimBlanks(line.substr(0, eq)));
      // The section is part of the remembered name, so the same key may stand once in each
      // section. Keys are already in lower case, which makes "URL" and "url" duplicates.
      if (!seen_.insert(section_ + "." + key).second) throw Fault{At(number) + "\"" + key + "\" given twice"};
      Entry(key, StripQuotes(TrimBlanks(line.substr(eq + 1))), number);
    }
    // Can be tested only after the last line, because sections and keys may come in any order.
    if (settings_.packagePath.empty()) throw Fault{"[offer] needs package = the update package"};
    if (settings_.inform && settings_.inform->pagePath.empty()) throw Fault{"[inform] needs page = the inform page"};
    return std::move(settings_);
  }

 private:
  void OpenSection(const std::string& line, int number) {
    if (line.back() != ']') throw Fault{At(number) + "section header without \"]\""};
    const std::string name = LowerAscii(TrimBlanks(line.substr(1, line.size() - 2)));
    if (name != "offer" && name != "inform") throw Fault{At(number) + "unknown section [" + name + "]"};
    // A section may not be reopened further down, even with different keys.
    if (!sections_.insert(name).second) throw Fault{At(number) + "section [" + name + "] appears twice"};
    // The header alone switches informing on, so an empty [inform] is refused later for its
    // missing page. Entry also relies on this when it dereferences settings_.inform.
    if (name == "inform") settings_.inform.emplace();
    section_ = name;
  }

  void Entry(const std::string& key, const std::string& value, int number) {
    if (section_ == "offer") {
      if (key == "package") {
        settings_.packagePath = ResolvePath(base_, value);
      } else if (key == "version") {
        // The default 0 lies outside the accepted range, so text that is no number is refused
        // together with numbers out of range.
        settings_.version = StrToInt64Def(value, 0);
        if (*settings_.version < 1 || *settings_.version > kInt32Max)
          throw Fault{At(number) + "version \"" + value + "\" is not a number from 1 to " + std::to_string(kInt32Max)};
      } else if (const OfferKey* offerKey = FindKey(std::begin(kOfferKeys), std::end(kOfferKeys), key)) {
        // Stored under the INFO name and in manifest order, ready for MakeOffer to set.
        settings_.newSetup.emplace_back(offerKey->infoKey, CheckedValue(*offerKey, value, number));
      } else {
        throw Fault{At(number) + "unknown key \"" + key + "\" in [offer]"};
      }
      return;
    }
    // The optional has a value here: section_ can be "inform" only after OpenSection has created
    // it.
    InformSettings& inform = *settings_.inform;
    if (key == "page") {
      inform.pagePath = ResolvePath(base_, value);
    } else if (key == "inform_only") {
      inform.informOnly = FlagText(value, number) == "1";
    } else if (const OfferKey* informKey = FindKey(std::begin(kInformKeys), std::end(kInformKeys), key)) {
      inform.keys.emplace_back(informKey->infoKey, CheckedValue(*informKey, value, number));
    } else {
      throw Fault{At(number) + "unknown key \"" + key + "\" in [inform]"};
    }
  }

  std::string base_;
  std::string section_;
  std::set<std::string> sections_;
  // Holds "section.key" for each entry met so far.
  std::set<std::string> seen_;
  OfferSettings settings_;
};

// False when the file cannot be opened or read. An empty file is a success with empty bytes.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return !in.bad();
}

std::string DigestOf(const std::string& path) {
  Sha256::Digest digest{};
  if (!Sha256OfFile(path, digest)) throw Fault{"\"" + path + "\" cannot be read"};
  return DigestHex(digest);
}

// A file the agent fetches under its own name: a plain name and a size it can compare.
std::int64_t PublishedFileSize(const std::string& path, const char* what, std::uint64_t limit) {
  // Only the last part of the path counts, since that is the name the offer will carry.
  const std::string name = std::filesystem::path(path).filename().string();
  if (!IsPlainFileName(name)) throw Fault{std::string(what) + " \"" + name + "\" is not a plain file name"};
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw Fault{std::string(what) + " \"" + path + "\" cannot be read"};
  // The limit itself is still accepted. Both callers pass limits far within 64 bits, so the cast
  // below keeps the value.
  if (size > limit)
    throw Fault{std::string(what) + " \"" + name + "\" has " + std::to_string(size) + " bytes, more than an agent takes (" +
                std::to_string(limit) + ")"};
  return static_cast<std::int64_t>(size);
}

// The update package: a whole, valid package of one file with a token that decodes.
std::string CheckedPackageToken(const std::string& path, unsigned threads) {
  // Verification comes first, so that the questions about volumes and token are put only to a
  // package known to be whole.
  const InspectResult verified = VerifyPackage(path, false, threads);
  if (!verified.ok) throw Fault{"the update package \"" + path + "\" is no valid package: " + verified.error};
  const TGFileInfo package(path);
  if (package.IsSpanLauncher() || package.MoreVolumesFollow())
    throw Fault{"the update package \"" + path + "\" is split into volumes: an agent fetches one file"};
  const std::string token = package.PackageToken(false);
  if (!TryDecodeToken(token))
    throw Fault{"the update package \"" + path + "\" carries no product token (the [info] token of its manifest)"};
  // Returns the token as stored, not its plain form; it goes into the INFO file's ProductToken
  // unchanged.
  return token;
}

void CheckInformPage(const std::string& path, const std::string& packageToken) {
  std::string page;
  if (!ReadWhole(path, page)) throw Fault{"the inform page \"" + path + "\" cannot be read"};
  // The dereference relies on CheckedPackageToken having decoded this token before; call that
  // first. Both sides are compared in plain form.
  if (TGFileInfo::ReadTokenRecord(page).token != *TryDecodeToken(packageToken))
    throw Fault{"the inform page \"" + path + "\" does not carry the update package's token (the agent refuses it)"};
}

// Reads a number with the key's own fallback for a missing entry, so a new, empty document works
// as well as a loaded one.
std::int32_t Int32Key(const IniDocument& info, const autoupdate::IntegerKey& key) {
  const std::optional<std::string> value = info.Get(key.section, key.name);
  return autoupdate::Int32Value(autoupdate::IntegerValue(value ? *value : std::string(), key.fallback));
}

// New for every offer: the clock's seconds, and always past the last stamp.
std::int32_t NewStamp(std::int64_t unixNow, std::int32_t lastStamp) {
  // Computed in 64 bits, so that adding 1 to the highest 32-bit stamp does not overflow.
  const std::int64_t next = static_cast<std::int64_t>(lastStamp) + 1;
  // With a last stamp of 50, a clock at 60 gives 60, while a clock at 40 gives 51: a clock set
  // back still produces a higher stamp. A clock beyond the 32-bit range also falls back to last +
  // 1.
  const std::int64_t stamp = unixNow > next && unixNow <= kInt32Max ? unixNow : next;
  if (stamp > kInt32Max) throw Fault{"the last Stamp is " + std::to_string(lastStamp) + ": no higher stamp is left"};
  return static_cast<std::int32_t>(stamp);
}

// What the agent reads of the finished file must be what it acts on.
void CheckFinishedOffer(const IniDocument& info) {
  // Looks at the finished document instead of the manifest, because with --keep a url, method or
  // version list may come from the earlier INFO file and has not passed CheckedValue.
  const std::string url = info.Get(keys::kDownloadUrlUpdate.section, keys::kDownloadUrlUpdate.name).value_or("");
  if (url.empty()) throw Fault{"the offer names no url (DownloadURL_UPDATE): the agent would fetch nothing"};
  const std::string method = info.Get(keys::kShutDownMethod.section, keys::kShutDownMethod.name).value_or("");
  std::string why = ShutDownMethodProblem(method);
  if (!why.empty()) throw Fault{"the INFO file's " + why};
  why = ValidVersionsProblem(info.Get(keys::kValidVersions.section, keys::kValidVersions.name).value_or(""));
  if (!why.empty()) throw Fault{"the INFO file's ValidVersions: " + why};
  // Informing only without a page would leave the agent nothing to show. This can arise from a
  // kept file even when the manifest has no [inform] section.
  if (Int32Key(info, keys::kAutoInform) == 1 &&
      info.Get(keys::kNameOfInformFile.section, keys::kNameOfInformFile.name).value_or("").empty())
    throw Fault{"the INFO file asks for informing only ([General] AutoInform=1) but names no inform page"};
}

// Adds the signature's name to the written files only once signing has succeeded.
void Sign(const std::string& path, const std::string& key, OfferResult& result) {
  std::string error;
  const std::string signature = SignatureFileName(path);
  if (!SignFile(path, key, signature, error)) throw Fault{path + ": " + error};
  result.written.push_back(signature);
}

void WriteInfoFile(const std::string& path, const std::string& text) {
  OutputFile out(path);
  if (!out.IsOpen()) throw Fault{"\"" + path + "\" cannot be written"};
  out.Stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  std::string error;
  if (!out.Commit(error)) throw Fault{error};
}

// Runs in three stages: check the published files, build the document in memory, then sign and
// write. Keep new checks ahead of the first Sign call, since a fault after it leaves files behind.
OfferResult MakeOffer(const OfferRequest& request) {
  OfferResult result;
  const OfferSettings& settings = request.settings;
  if (!settings.version) throw Fault{"the offer needs a version (version = in [offer], or --version)"};
  const std::int64_t version = *settings.version;
  // Repeated from the parser, because a request's version can also be set by its caller.
  if (version < 1 || version > kInt32Max) throw Fault{"version " + std::to_string(version) + " is out of range"};

  const std::string packageName = std::filesystem::path(settings.packagePath).filename().string();
  // Bounded so that the size fits the 32-bit number the agent compares.
  const std::int64_t packageSize = PublishedFileSize(settings.packagePath, "the update package", kInt32Max);
  const std::string token = CheckedPackageToken(settings.packagePath, request.threads);
  std::int64_t pageSize = 0;
  if (settings.inform) {
    pageSize = PublishedFileSize(settings.inform->pagePath, "the inform page", autoupdate::kInformPageLimit);
    CheckInformPage(settings.inform->pagePath, token);
  }

  IniDocument info;
  std::error_code error;
  // An existing file is touched only on request; without --keep even a valid offer stops here.
  if (std::filesystem::exists(request.infoPath, error)) {
    if (!request.keepExisting)
      throw Fault{"\"" + request.infoPath + "\" exists: --keep updates it (its other keys stay), or remove it first"};
    std::string text;
    if (!ReadWhole(request.infoPath, text)) throw Fault{"\"" + request.infoPath + "\" cannot be read"};
    info = IniDocument(text);
    const std::int32_t last = Int32Key(info, keys::kVersionNew);
    // An agent installs only a higher version. If the INFO file offers 7, then 7 and 6 are refused
    // and 8 is accepted; a new INFO file has nothing to compare with.
    if (version <= last)
      throw Fault{"version " + std::to_string(version) + " is not higher than the version the INFO file offers (" +
                  std::to_string(last) + "): agents that took it would not update"};
  }
  // Derived from the loaded document, so it must be taken before the Stamp key is overwritten
  // below.
  const std::int32_t stamp = NewStamp(request.unixNow, Int32Key(info, keys::kInfoStamp));

  const char* section = keys::kNewSetupSection;
  // Sets only the keys the manifest names; with --keep the others hold their earlier values.
  for (const auto& [key, value] : settings.newSetup) info.Set(section, key, value);
  info.Set(section, keys::kNameOfUpdateFile.name, packageName);
  info.Set(section, keys::kSizeOfUpdateFile.name, std::to_string(packageSize));
  // The digest covers the package as it lies on disk now, so the package must not change after
  // this point.
  info.Set(section, keys::kSha256OfUpdateFile.name, DigestOf(settings.packagePath));
  info.Set(section, keys::kVersionNew.name, std::to_string(version));
  info.Set(section, keys::kInfoStamp.name, std::to_string(stamp));
  // Taken from the package itself, so the offer and the file it names agree on the product.
  info.Set(section, keys::kProductToken.name, token);
  if (settings.inform) {
    const InformSettings& inform = *settings.inform;
    const char* informSection = keys::kNameOfInformFile.section;
    info.Set(informSection, keys::kNameOfInformFile.name, std::filesystem::path(inform.pagePath).filename().string());
    info.Set(informSection, keys::kSizeOfInformFile.name, std::to_string(pageSize));
    info.Set(informSection, keys::kSha256OfInformFile.name, DigestOf(inform.pagePath));
    for (const auto& [key, value] : inform.keys) info.Set(informSection, key, value);
    // The 0 is written out as well: with --keep, an earlier AutoInform=1 would otherwise stay in
    // force.
    info.Set(keys::kAutoInform.section, keys::kAutoInform.name, inform.informOnly ? "1" : "0");
  }
  // The last check before anything is written; a fault here leaves all files as they were.
  CheckFinishedOffer(info);

  // The key is tried on the package first, so that a key that does not sign leaves nothing new.
  if (!request.privateKeyPath.empty()) {
    Sign(settings.packagePath, request.privateKeyPath, result);
    if (settings.inform) Sign(settings.inform->pagePath, request.privateKeyPath, result);
  }
  result.infoText = info.Text();
  WriteInfoFile(request.infoPath, result.infoText);
  // Puts the INFO file at the head of the list, before the signatures already made; its own
  // signature follows at the end.
  result.written.insert(result.written.begin(), request.infoPath);
  // Has to come after the write, since the signature covers the bytes of the finished INFO file.
  if (!request.privateKeyPath.empty()) Sign(request.infoPath, request.privateKeyPath, result);
  result.ok = true;
  return result;
}

}  // namespace

// Returns an empty string for a usable list, otherwise the message. An empty list is accepted and
// stands for an entry left out.
std::string ValidVersionsProblem(const std::string& list) {
  if (list.empty()) return std::string();
  std::size_t from = 0;
  while (true) {
    // At the last item find gives npos, which min turns into the text's length. For "1,20" the
    // items are "1" (0 to 1) and "20" (2 to 4), and the comma position 4 equals the length and
    // ends the loop.
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string item = list.substr(from, comma - from);
    const std::int64_t version = StrToInt64Def(item, -1);
    // The digit test refuses blanks and signs that a conversion might let pass. A trailing comma,
    // as in "1,", leaves an empty last item and is refused too.
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || version < 1 ||
        version > kInt32Max)
      return "\"" + list + "\" is not a list of versions such as 1,2,3 (no blanks: the agent compares the text)";
    if (comma == list.size()) return std::string();
    from = comma + 1;
  }
}

std::string ShutDownMethodProblem(const std::string& method) {
  // An unknown text maps to kNone, so an empty method, which is allowed, has to be let through on
  // its own.
  if (method.empty() || autoupdate::ShutDownMethodOf(method) != autoupdate::ShutDownMethod::kNone)
    return std::string();
  return std::string("ShutDownMethod \"") + method + "\" is none of \"" + autoupdate::kIssueAMessageBox + "\", \"" +
         autoupdate::kUsingWmClose + "\", \"" + autoupdate::kUsingWmQuit + "\", \"" +
         autoupdate::kUsingTerminateProcess + "\", \"" + autoupdate::kDontShutDown + "\"";
}

// The boundary for parser faults: a Fault becomes the error text and an empty result, so callers
// need no exception handling.
std::optional<OfferSettings> ParseOfferManifest(const std::string& text, const std::string& baseFolder,
                                                std::string& error) {
  try {
    return OfferParser(baseFolder).Parse(text);
  } catch (const Fault& fault) {
    error = fault.text;
    return std::nullopt;
  }
}

std::optional<OfferSettings> LoadOfferManifest(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadWhole(path, text)) {
    error = "\"" + path + "\" cannot be read";
    return std::nullopt;
  }
  // Relative paths count from the manifest's folder. A manifest given by bare name has an empty
  // parent, which leaves its paths relative to the current folder.
  std::optional<OfferSettings> settings =
      ParseOfferManifest(text, std::filesystem::path(path).parent_path().string(), error);
  if (!settings) error = path + ": " + error;
  return settings;
}

// On a fault the caller gets a fresh result holding just the error text; signatures made before
// the fault are not listed in it.
OfferResult WriteOffer(const OfferRequest& request) {
  try {
    return MakeOffer(request);
  } catch (const Fault& fault) {
    OfferResult result;
    result.error = fault.text;
    return result;
  }
}

}  // namespace kpack
