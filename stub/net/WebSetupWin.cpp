/*
 * Connects the web-download logic to the running Windows stub. RunWebSetup writes the agent copy
 * when a name is given, builds a StubWebSetupHost, turns the stub's package into a
 * WebDownloadList, picks the source and hands these to WebDownload, which calls back into the
 * host. The host holds references to the caller's context and package, so both must outlive it. It
 * also keeps the claim on the download folder from first use until RemoveDownloadFolder or its own
 * destruction.
 */
#include "stub/net/WebSetupWin.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "stub/net/InetHTTP.h"
#include "stub/net/SignatureCheck.h"
#include "stub/net/WebSetup.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/package/PackageFile.h"
#include "stub/package/StubSetup.h"
#include "stub/package/UnPack.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/KDebug.h"
#include "stub/util/KSUB.h"
#include "stub/util/MessagePump.h"
#include "stub/util/PrivateFolder.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr char kBuiltInCaptions[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
// The download list's sixth item, written by newer builds: the real package's SHA-256.
constexpr int kDigestItem = 5;
constexpr char kDownloadFolderName[] = "SETUP_DOWNLOAD";

bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A result that fills the buffer means the path was cut off, so the buffer doubles (260, 520,
// 1040...) until the length is smaller than it. Empty when Windows reports no path.
std::string OwnExecutablePath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// The result has no trailing backslash, as ChooseWebSource expects: "C:\Temp\a.exe" gives
// "C:\Temp". A path without a backslash gives an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The write time comes from the same handle as the bytes, so both describe one file. An empty file
// succeeds without a read; a short read counts as failure.
bool ReadWholeFile(const std::string& path, std::string& bytes, FILETIME& written) {
  win::FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size) || !::GetFileTime(file.get(), nullptr, nullptr, &written))
    return false;
  bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  return bytes.empty() ||
         (::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

// The time is set last, through the handle that did the writing, because a write would otherwise
// leave the current time on the file. A partial write returns false before that step.
bool WriteWholeFile(const std::string& path, const std::string& bytes, const FILETIME& written) {
  win::FileHandle file(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD done = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
         done == bytes.size() && ::SetFileTime(file.get(), nullptr, nullptr, &written);
}

// The auto-update agent's copy of this stub, in the primary folder, with the stub's own time.
void WriteAgentCopy(const std::string& agentName) {
  std::string bytes;
  FILETIME written;
  if (!ReadWholeFile(OwnExecutablePath(), bytes, written)) return;
  // The folder is requested before its error is read, since the error tells how that request went.
  const std::string folder = PrimaryTempFolder();
  if (PrimaryTempFolderError() != 0 || !IsPlainFileName(agentName)) return;  // only into a folder this run made
  WriteWholeFile(folder + "\\" + agentName, MakeAgentCopyImage(bytes), written);
}

class StubWebSetupHost : public WebSetupHost {
 public:
  explicit StubWebSetupHost(const WebSetupContext& context) : context_(context), own_(*context.ownPackage) {}

  std::string GetString(const std::string& key, const std::string& defaultText) override {
    return own_.GetString(key, defaultText);
  }
  void SetStatusText(const std::string& text) override {
    context_.window->SetStatus(text, own_.FontName(), own_.Charset(), own_.FontSize());
  }
  bool ConfirmBox(const std::string& text) override {
    return ::ConfirmBox(0, text, GetString("Confirm", "Confirm"), GetString("BtnText", kBuiltInCaptions),
                        own_.Charset(), 0);
  }
  void ErrorBox(const std::string& text) override {
    ::ErrorBox(0, text, GetString("Error", "Error"), GetString("BtnText", kBuiltInCaptions), own_.Charset());
  }
  bool InternetConnected(std::string& detail) override { return ::InternetConnected(detail); }
  void Download(const std::string& url, const std::string& destFile, bool hidden, std::string& errorText) override {
    SetDownloadAbort(false);
    SetupWindow* window = context_.window;
    // The callback captures the window pointer by value and nothing of this host or call, so only
    // the window has to live as long as progress may be reported.
    InstallMainWindowProgress([window](int mode, int, int maximum, int position, int step, const std::string&) {
      window->Progress(mode, maximum, position, step);
    });
    std::string content;
    // A null window handle is what makes the download a hidden one; otherwise the main window goes
    // along to be shown.
    HTTP_DownloadFile_Incremental(hidden ? nullptr : context_.windowHandle, url, destFile, content, &SharedProgress(),
                                  errorText);
  }
  void Wait(std::uint32_t milliseconds) override { WaitYielding(0, milliseconds); }
  void ResetProgressBars(int maximum) override { context_.window->Progress(0, maximum, 0, 1); }
  bool FileExists(const std::string& path) override { return IsFile(path); }
  std::unique_ptr<ByteSource> OpenPackage(const std::string& path, bool fetched) override {
    DWORD error = 0;
    std::unique_ptr<PackageFile> package = fetched ? PackageFile::OpenNoLink(path, &error) : PackageFile::Open(path, &error);
    if (!package) Writeln("Unable to read " + path + ": " + ErrorText(error));
    return package;
  }
  bool CarriesExpectedToken(const ByteSource& package) override {
    const TGFileInfo fetched(package);
    return fetched.SameDownloadToken(own_);
  }
  std::string SignatureRefusal(const std::string& source, const std::string& fileName, const std::string& packagePath,
                               const ByteSource& package, bool downloaded) override {
    return WebPackageSignatureRefusal(own_.PublicKey(), source, fileName, packagePath, package, downloaded);
  }
  void RunPackage(const std::string& tempFolder, const std::string&, ByteSource& package, bool foreground) override {
    // The run context stores only a pointer to these settings, so they stay in this frame until
    // RunPackage returns.
    IniShortcutSettings shortcuts(own_);
    RunPackageContext context;
    context.window = context_.window;
    context.shortcuts = &shortcuts;
    // The package this host opened: the run reads the same opening that was checked.
    ::RunPackage(tempFolder, dynamic_cast<PackageFile*>(&package), std::string(), context_.arguments, foreground,
                 context);
  }
  void RemoveFile(const std::string& path) override { ::DeleteFileA(path.c_str()); }
  std::string DownloadFolder(std::string& errorText) override {
    // The claim is kept whether it succeeded or not: later calls return the same folder or report
    // the same error, without a second attempt, until RemoveDownloadFolder resets it.
    if (!download_) download_ = ClaimPrivateFolder(TempDir(true) + kDownloadFolderName);
    if (download_->ok()) return download_->path + "\\";
    errorText = download_->path + "<P><P>Unable to create Directory!<P><P>" + ErrorText(download_->error);
    return std::string();
  }
  void RemoveDownloadFolder() override {
    // Only a folder that was really claimed is removed. The reset makes a second call harmless and
    // lets a later DownloadFolder call claim afresh.
    if (download_ && download_->ok()) RemovePrivateFolder(download_->path);
    download_.reset();
  }
  // Covers a run that ends by an exception before its own cleanup. Nothing may escape here: an
  // exception leaving a destructor would end the program.
  ~StubWebSetupHost() override {
    try {
      RemoveDownloadFolder();
    } catch (...) {
    }
  }

 private:
  const WebSetupContext& context_;
  const TGFileInfo& own_;
  std::optional<FolderClaim> download_;
};

WebDownloadList DownloadListOf(const TGFileInfo& own) {
  WebDownloadList list;
  list.source = own.DownloadUrl();
  list.fileName = own.DownloadFileName();
  list.sizeText = own.DownloadSize();
  list.alwaysDownload = own.AlwaysDownload();
  list.askBeforeDownload = own.AskBeforeDownload();
  list.sha256 = SUB::Item(own.DownloadList(), kDigestItem);
  return list;
}

}  // namespace

// The agent copy does not depend on the download: failing to write it is silent and the run goes
// on. WebDownload's returned text is dropped because it has already reported a failure to the
// user.
void RunWebSetup(const WebSetupContext& context, const std::string& agentName) {
  if (!agentName.empty()) WriteAgentCopy(agentName);
  StubWebSetupHost host(context);
  const TGFileInfo& own = *context.ownPackage;
  const WebDownloadList list = DownloadListOf(own);
  const std::string source = ChooseWebSource(host, list, FolderOf(OwnExecutablePath()));
  const bool hidden = context.hideSwitch || own.HideWindow();
  WebDownload(host, list, PrimaryTempFolder(), source, hidden);
}
