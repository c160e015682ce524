#pragma once
// A recording stand-in for the agent's machine: files and web pages in memory, boxes answered
// from a script, programs that obey (or ignore) the shut-down messages, and every visible action
// written to one event list in order.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentSystem.h"
#include "stub/net/Sha256.h"
#include "tests/unit/autoupdate/AutoUpdateFakes.h"
#include "tests/unit/package/PackageImage.h"

namespace autoupdatetest {

class FakeSystem : public autoupdate::AgentSystem {
 public:
  // ---- what the machine holds ----
  std::map<std::string, std::string> files;      // path -> bytes
  std::map<std::string, std::string> web;        // url -> body
  std::map<std::string, std::string> webErrors;  // url -> the client's error text
  std::map<std::string, std::string> tokens;     // package path -> token as stored
  std::map<std::string, std::string> webTokens;  // url -> token of the package served there
  std::map<std::string, std::string> registry;   // per-user test-mode value -> text
  std::map<std::string, std::string> machineRegistry;  // the same under HKEY_LOCAL_MACHINE
  bool elevated = false;
  std::set<std::string> tokenless;  // programs whose token cannot be had
  std::string shellUser = "shell";  // the user of the shell's token; empty: no shell token
  std::set<std::string> running;                 // programs at these paths run
  std::set<std::string> ignoring;                // ... and these ignore WM_CLOSE and WM_QUIT
  std::map<std::string, std::string> expansions; // RunningProcess text -> path
  bool connected = true;
  std::string connectionError;
  bool developer = false;
  bool ending = false;
  bool runCompletes = true;
  bool endAfterNextBox = false;  // a close request destroys the window while the next box is open
  int programStopsAtBox = 0;     // the user closes that program while box number n is open
  std::string programClosedByUser;
  std::uint32_t ticks = 100000;
  std::deque<int> answers;  // box results in order; without one: Yes (6) or OK (1)

  // ---- what the agent did ----
  std::vector<std::string> events;
  std::vector<std::string> debug;
  std::vector<std::string> trace;
  std::vector<autoupdate::DownloadRequest> downloads;
  std::vector<autoupdate::InformRequest> informs;
  int boxes = 0;
  const autoupdate::AgentState* watched = nullptr;  // its busy value is noted at downloads and runs
  std::vector<int> busyAtDownload, busyAtRun;

  bool FileExists(const std::string& path) override { return files.count(path) > 0; }
  std::int64_t FileSize(const std::string& path) override {
    const auto found = files.find(path);
    return found == files.end() ? 0 : static_cast<std::int64_t>(found->second.size());
  }
  bool InternetConnected() override { return connected; }
  std::int32_t WebFileSize(const std::string& url) override {
    const auto found = web.find(url);
    return found == web.end() ? -1 : static_cast<std::int32_t>(found->second.size());
  }
  void Debug(const std::string& line) override { debug.push_back("4242 " + line); }
  void Trace(const std::string& line) override { trace.push_back(line); }
  void DebugRaw(const std::string& text) override { debug.push_back(text); }
  std::string ProcessIdText() override { return "4242"; }
  std::uint32_t TickCount() override { return ticks; }
  void Wait(std::uint32_t) override {}
  bool DeveloperMode() override { return developer; }
  std::string ReadTestModeValue(const std::string& key, const std::string& name,
                                const std::string& fallback) override {
    ++registryReads;
    const std::map<std::string, std::string>& hive =
        key == autoupdate::kMachineTestModeKey ? machineRegistry : registry;
    const auto found = hive.find(name);
    return found == hive.end() ? fallback : found->second;
  }
  bool Elevated() override { return elevated; }
  class FakeToken : public UserToken {
   public:
    explicit FakeToken(std::string user) : user(std::move(user)) {}
    std::string user;
  };
  std::unique_ptr<UserToken> ProgramToken(const std::string& path, std::string& why) override {
    events.push_back("token " + path);
    if (!running.count(path) || tokenless.count(path)) {
      why = "access denied";
      return nullptr;
    }
    return std::unique_ptr<UserToken>(new FakeToken("user of " + path));
  }
  std::unique_ptr<UserToken> ShellToken(std::string& why) override {
    if (shellUser.empty()) {
      why = "no shell";
      return nullptr;
    }
    return std::unique_ptr<UserToken>(new FakeToken(shellUser));
  }
  int registryReads = 0;

  void SetMsgBoxFont(const std::string& faceName, int size, int charset) override {
    font = faceName + "/" + std::to_string(size) + "/" + std::to_string(charset);
  }
  std::string font;
  void ErrorBox(int mode, const std::string& text, const autoupdate::BoxLook& look) override {
    Box("error", mode, text, look);
  }
  int AttentionBox(int mode, const std::string& text, const autoupdate::BoxLook& look) override {
    return Box("attention", mode, text, look, 1);
  }
  bool ConfirmBox(int mode, const std::string& text, const autoupdate::BoxLook& look) override {
    return Box("confirm", mode, text, look, 6) == 6;
  }

  void ShowMainWindow(bool visible) override { events.push_back(visible ? "show" : "hide"); }
  void SetStatusText(const std::string& text, const std::string&, int, int) override {
    events.push_back("status " + text);
  }
  void ProgressBars(int mode, int, int, int) override { ++bars[mode]; }
  std::map<int, int> bars;
  void PostQuit() override { events.push_back("quit"); }
  void DestroyMainWindow() override { events.push_back("destroy"); }
  bool Ending() override { return ending; }
  void Notify(int code, std::intptr_t value) override {
    events.push_back("notify " + std::to_string(code) + " " + std::to_string(value));
  }

  void SetDownloadAbort(bool value) override { aborted = value; }
  bool IsDownloadAborted() override { return aborted; }
  bool aborted = false;
  bool abortDuringDownload = false;  // the user asks to close while the bytes arrive
  bool InternetConnected(std::string& errorText) override {
    errorText = connected ? "" : connectionError;
    return connected;
  }
  void Download(const autoupdate::DownloadRequest& request, std::string& content, std::string& errorText) override {
    downloads.push_back(request);
    if (watched) busyAtDownload.push_back(static_cast<int>(watched->busy));
    events.push_back("download " + request.url + (request.destFile.empty() ? "" : " -> " + request.destFile));
    content.clear();
    errorText.clear();
    if (abortDuringDownload) aborted = true;
    const auto error = webErrors.find(request.url);
    if (error != webErrors.end()) {
      errorText = error->second;
      return;
    }
    const auto body = web.find(request.url);
    if (body == web.end()) {
      errorText = "Unable to open Internet Connection: " + request.url;
      return;
    }
    if (request.destFile.empty()) {
      content = body->second;
    } else {
      files[request.destFile] = body->second;
      if (webTokens.count(request.url)) tokens[request.destFile] = webTokens[request.url];
    }
  }

  int reads = 0;
  int failingRead = 0;  // this read (counted from 1) fails, as a disk error would
  bool ReadFile(const std::string& path, std::uint64_t limit, std::string& content) override {
    NoteRead(path);
    if (++reads == failingRead) {
      content.clear();
      return false;
    }
    const auto found = files.find(path);
    content.clear();
    if (found == files.end() || found->second.size() > limit) return false;
    content = found->second;
    return true;
  }
  bool WriteFile(const std::string& path, const std::string& content) override {
    if (held.count(path)) {
      events.push_back("write refused (held) " + path);
      return false;
    }
    // Another program changes these files as soon as they are written.
    files[path] = alteredOnWrite.count(path) ? content + " (changed)" : content;
    events.push_back("write " + path);
    return true;
  }
  std::set<std::string> failingCopies;  // copies to these paths fail and leave what was there
  bool CopyFile(const std::string& from, const std::string& to) override {
    events.push_back("copy " + from + " -> " + to);
    if (failingCopies.count(to)) return false;
    files[to] = files.at(from);
    if (tokens.count(from)) tokens[to] = tokens[from];
    return true;
  }
  void RemoveFile(const std::string& path) override {
    if (held.count(path)) {
      events.push_back("remove refused (held) " + path);
      return;
    }
    if (files.erase(path)) events.push_back("remove " + path);
  }
  bool MakeFolder(const std::string&) override { return true; }
  void RemoveEmptyFolder(const std::string&) override {}
  // A claim removes whatever lay under the name; claimFails makes none possible.
  bool claimFails = false;
  std::vector<std::string> claimed;
  std::string ClaimPrivateFolder(const std::string& path) override {
    if (claimFails) return std::string();
    const std::string folder = path + "\\";
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind(folder, 0) == 0 ? files.erase(it) : std::next(it);
    claimed.push_back(folder);
    return folder;
  }
  void RemovePrivateFolder(const std::string& path) override {
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind(path, 0) == 0 && !held.count(it->first) ? files.erase(it) : std::next(it);
  }

  // A signature "holds" when the signature file reads "SIG " + the key + ": " + the file's bytes.
  static std::string SignatureOf(const std::string& bytes, const std::string& key = "KEY") {
    return "SIG " + key + ": " + bytes;
  }
  bool VerifySignature(const std::string& filePath, const std::string& signaturePath, const std::string& publicKey,
                       std::string& why) override {
    events.push_back("verify " + filePath + " " + signaturePath);
    NoteRead(filePath);
    const auto file = files.find(filePath);
    const auto signature = files.find(signaturePath);
    if (file == files.end() || signature == files.end()) {
      why = "cannot read";
      return false;
    }
    if (signature->second != SignatureOf(file->second, publicKey)) {
      why = "the signature does not match (STATUS_INVALID_SIGNATURE)";
      return false;
    }
    return true;
  }

  std::string FileSha256(const std::string& path) override {
    NoteRead(path);
    const auto file = files.find(path);
    if (file == files.end()) return std::string();
    Sha256 hash;
    hash.Update(file->second.data(), file->second.size());
    return DigestHex(hash.Finish());
  }

  int tokenReads = 0;  // a package's tables were read
  std::string PackageTokenAt(const std::string& path) override {
    ++tokenReads;
    NoteRead(path);
    const auto found = tokens.find(path);
    return found == tokens.end() ? std::string() : found->second;
  }
  // A held file cannot be written or removed, as on the real machine; the files in unholdable
  // are open elsewhere for writing and cannot be held.
  class FakeHold : public FileHold {
   public:
    FakeHold(FakeSystem& system, std::string path) : system_(system), path_(std::move(path)) {
      system_.held.insert(path_);
    }
    ~FakeHold() override { system_.held.erase(path_); }
    const std::string& Path() const override { return path_; }

   private:
    FakeSystem& system_;
    std::string path_;
  };
  std::set<std::string> held;
  std::set<std::string> alteredOnWrite;
  std::set<std::string> unholdable;
  std::unique_ptr<FileHold> HoldFile(const std::string& path) override {
    if (!files.count(path) || unholdable.count(path) || held.count(path)) return nullptr;
    return std::unique_ptr<FileHold>(new FakeHold(*this, path));
  }
  // Whether the file was held while the checks read it.
  std::vector<std::string> readUnheld;
  void NoteRead(const std::string& path) {
    if (!held.count(path)) readUnheld.push_back(path);
  }

  std::function<void()> duringRun;  // what happens on the machine while the package runs
  bool RunPackage(FileHold& package, const std::string& extraArgs, bool foreground) override {
    if (duringRun) duringRun();
    if (watched) busyAtRun.push_back(static_cast<int>(watched->busy));
    heldAtRun.push_back(held.count(package.Path()) > 0);
    events.push_back("run " + package.Path() + " " + extraArgs + (foreground ? " foreground" : " background"));
    return runCompletes;
  }
  std::vector<bool> heldAtRun;

  std::string ExpandRunningProcess(const std::string& text, const std::string& application, const std::string&,
                                   const std::string&) override {
    const auto found = expansions.find(text);
    if (found != expansions.end()) return found->second;
    std::string expanded = text;
    const std::string macro = "<Application Folder>";
    const std::size_t at = expanded.find(macro);
    if (at != std::string::npos) expanded.replace(at, macro.size(), application + "\\");
    return expanded;
  }
  bool ProgramRunning(const std::string& path) override { return running.count(path) > 0; }
  void CloseProgram(const std::string& path) override { Signal("close", path); }
  void QuitProgram(const std::string& path) override { Signal("quit-program", path); }
  void TerminateProgram(const std::string& path) override {
    events.push_back("terminate " + path);
    running.erase(path);
  }
  void WaitForProgramEnd(const std::string& path) override { events.push_back("wait " + path); }
  bool StartProgram(const std::string& commandLine, bool visible) override {
    events.push_back("start " + commandLine + (visible ? " shown" : " hidden"));
    return true;
  }
  bool StartProgramAs(const UserToken& token, const std::string& commandLine, bool visible) override {
    events.push_back("start " + commandLine + (visible ? " shown" : " hidden") + " as " +
                     static_cast<const FakeToken&>(token).user);
    return true;
  }

  bool pressInformButton = false;  // the user presses the inform window's button
  void ShowInformWindow(const autoupdate::InformRequest& request,
                        const std::function<void(const std::string&)>& open) override {
    informs.push_back(request);
    events.push_back("inform " + request.title);
    if (pressInformButton) open(request.downloadUrl);
  }
  void ShellOpenAs(const UserToken& token, const std::string& address) override {
    events.push_back("open " + address + " as " + static_cast<const FakeToken&>(token).user);
  }

  // The events that begin with prefix.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& event : events)
      if (event.rfind(prefix, 0) == 0) found.push_back(event);
    return found;
  }
  bool Traced(const std::string& line) const {
    for (const std::string& entry : trace)
      if (entry == line) return true;
    return false;
  }

 private:
  int Box(const std::string& kind, int mode, const std::string& text, const autoupdate::BoxLook& look,
          int defaultAnswer = 1) {
    ++boxes;
    if (boxes == programStopsAtBox) running.erase(programClosedByUser);
    events.push_back(kind + " " + std::to_string(mode) + " [" + look.title + "] " + text);
    if (endAfterNextBox) {
      endAfterNextBox = false;
      ending = true;
      return 0;
    }
    if (answers.empty()) return defaultAnswer;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Signal(const std::string& what, const std::string& path) {
    events.push_back(what + " " + path);
    if (!ignoring.count(path)) running.erase(path);
  }
};

constexpr const char* kExeFolder = "C:\\Agent\\";
constexpr const char* kPlainToken = "PRODUCT-TOKEN";
// The update the offers of the agent tests name, where it is served and where the agent puts it;
// the installed program the offers shut down.
constexpr const char* kPackageUrl = "http://upd.example/pkg/Setup.exe";
constexpr const char* kFetched = "C:\\Agent\\X_Updates\\Setup.exe";
constexpr const char* kApp = "C:\\App\\App.exe";

// The token as a package stores it.
inline std::string StoredToken(const std::string& plain = kPlainToken) {
  return testpkg::ScrambleToken(plain, 2, 3, 0x21, 0x5A);
}

// An agent over memory INI files, a fixed clock and the recording machine. The INFO file is
// served at http://upd.example/info/Product.info.
// The offer of OfferElevenOverTen for an installed program that runs at kApp and is shut down
// by WM_CLOSE; the package on the server carries the product's token.
inline void OfferUpdateOfTheRunningProgram(SettingsFixture& fixture, FakeSystem& system) {
  fixture.OfferElevenOverTen();
  fixture.Original("Directories", "TargetDir", "C:\\App");
  fixture.Info("NewSetup", "RunningProcess", "<Application Folder>App.exe");
  fixture.Info("NewSetup", "ShutDownMethod", "Using WM_CLOSE");
  system.web[kPackageUrl] = std::string(1000, 'P');
  system.webTokens[kPackageUrl] = StoredToken();
  system.running.insert(kApp);
}

struct AgentFixture : SettingsFixture {
  FakeSystem system;
  autoupdate::AgentState state;
  autoupdate::Agent agent{state, settings, system, Identity()};
  AgentFixture() { system.watched = &state; }

  static autoupdate::AgentIdentity Identity() {
    autoupdate::AgentIdentity identity;
    identity.exeFolder = kExeFolder;
    identity.programName = "Product.exe";
    identity.infoUrl = "http://upd.example/info";
    identity.ownToken = StoredToken();
    return identity;
  }
  static std::string InfoUrl() { return "http://upd.example/info/Product.info"; }
  std::string DownloadFolder() const { return agent.DownloadFolder(); }
};

}  // namespace autoupdatetest
