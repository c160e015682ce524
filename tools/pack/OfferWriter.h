// kpack offer: writes (or updates) the INFO file that offers an update package to installed
// auto-update agents. What an agent compares (the package's size, SHA-256, name and token, the
// version, a new stamp) is taken from the published files, never typed by hand; what an agent
// would refuse is refused here. The offer's other settings come from a small manifest:
//
//   [offer]
//   package = App_v2.exe                ; the update package as uploaded (required)
//   url = http://updates.example.com/app ; DownloadURL_UPDATE
//   version = 2                          ; VersionNew (--version overrides it)
//   program_name = App                   ; ProgramName
//   running_process = <Application Folder>App.exe
//   shut_down_method = Using WM_CLOSE    ; one of the agent's five methods
//   restart_process = yes                ; and the other [NewSetup] flags, see README.md
//   valid_versions = 1,2
//   [inform]                             ; optional: the inform page ([AutoInform])
//   page = App.inform
//   download_url = http://www.example.com/app
//   width = 360
//   height = 360
//   inform_only = no                     ; yes: [General] AutoInform=1
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kpack {

struct InformSettings {
  std::string pagePath;  // resolved against the manifest's folder
  bool informOnly = false;
  // [AutoInform] keys other than the page's name, size and SHA-256, as the INFO file stores them.
  std::vector<std::pair<std::string, std::string>> keys;
};

struct OfferSettings {
  std::string packagePath;  // resolved against the manifest's folder
  std::optional<std::int64_t> version;
  // [NewSetup] keys as the INFO file stores them ("RestartProcess", "1"), in manifest order.
  std::vector<std::pair<std::string, std::string>> newSetup;
  std::optional<InformSettings> inform;
};

// Parses an offer manifest; paths are resolved against baseFolder. Unknown sections and keys,
// a key given twice and a value the agent would refuse are faults ("line 7: ...").
std::optional<OfferSettings> ParseOfferManifest(const std::string& text, const std::string& baseFolder,
                                                std::string& error);
std::optional<OfferSettings> LoadOfferManifest(const std::string& path, std::string& error);

struct OfferRequest {
  OfferSettings settings;
  std::string infoPath;
  // Update an existing INFO file: its other keys stay, the version must rise. Without it an
  // existing file is refused.
  bool keepExisting = false;
  // When set, the INFO file, the package and the page are signed (FILE.sig beside each).
  std::string privateKeyPath;
  // The stamp is new for every offer: this clock (seconds since 1970), or the last stamp + 1.
  std::int64_t unixNow = 0;
  unsigned threads = 0;  // for the package's verification
};

struct OfferResult {
  bool ok = false;
  std::string error;  // one line
  std::string infoText;
  std::vector<std::string> written;  // the INFO file and the signatures, in order
};

OfferResult WriteOffer(const OfferRequest& request);

// The rules both kpack offer and kpack check-offer apply to a value the agent reads.
// ValidVersions: decimal versions separated by "," without blanks (the agent compares the text
// as it stands, so "1, 2" never matches 2). Empty when it is one; otherwise why not.
std::string ValidVersionsProblem(const std::string& list);
// A ShutDownMethod the agent knows (the five names, exactly); empty, or why not.
std::string ShutDownMethodProblem(const std::string& method);

}  // namespace kpack
