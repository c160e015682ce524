#pragma once
// The web-download run: fetch the real package (or take it from beside the stub), check that
// it is the package this stub was made for, run it, and clean up. The decisions live here; the
// window, message boxes, package reader and HTTP client are reached through WebSetupHost.
#include <cstdint>
#include <memory>
#include <string>

#include "stub/package/ByteSource.h"

// What a web-download stub's package says about the real package (its download list).
struct WebDownloadList {
  std::string source;          // URL base, or a local folder
  std::string fileName;        // e.g. "Full.exe"
  std::string sizeText;        // bytes in decimal; shown to the user only
  bool alwaysDownload = false; // download even when a file of that name lies beside the stub
  bool askBeforeDownload = false;
  // Lower-case hex SHA-256 of the real package; empty in lists written before the digest was.
  std::string sha256;
};

// The operations a web-download run needs from the rest of the stub.
class WebSetupHost {
 public:
  virtual ~WebSetupHost() = default;
  virtual std::string GetString(const std::string& key, const std::string& defaultText) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual bool ConfirmBox(const std::string& text) = 0;  // mode 0, "Confirm" title; true for Yes
  virtual void ErrorBox(const std::string& text) = 0;    // mode 0, "Error" title
  virtual bool InternetConnected(std::string& detail) = 0;
  // Clears the abort flag, then downloads url into destFile: with the main window shown and its
  // bars advancing, or with window 0 when hidden. errorText is empty on success.
  virtual void Download(const std::string& url, const std::string& destFile, bool hidden, std::string& errorText) = 0;
  virtual void Wait(std::uint32_t milliseconds) = 0;       // keeps dispatching messages
  virtual void ResetProgressBars(int maximum) = 0;         // range 0..maximum, position 0, step 1
  virtual bool FileExists(const std::string& path) = 0;
  // Opens the package once for its checks and its run: others may read it meanwhile, not
  // change, rename or delete it. A package this run downloaded (fetched) is opened without
  // following a link in its place. Null when it cannot be read.
  virtual std::unique_ptr<ByteSource> OpenPackage(const std::string& path, bool fetched) = 0;
  // Whether the opened package carries the download token that this stub expects.
  virtual bool CarriesExpectedToken(const ByteSource& package) = 0;
  // The error box's text when this stub carries a public key and the opened package (fileName,
  // taken from source, now at packagePath) has no valid signature from the same source; empty
  // otherwise. The signature is checked over the bytes of the opening that will run.
  virtual std::string SignatureRefusal(const std::string& source, const std::string& fileName,
                                       const std::string& packagePath, const ByteSource& package,
                                       bool downloaded) = 0;
  // Runs the opened package (packagePath names it).
  virtual void RunPackage(const std::string& tempFolder, const std::string& packagePath, ByteSource& package,
                          bool foreground) = 0;
  virtual void RemoveFile(const std::string& path) = 0;  // (not "DeleteFile": a Windows macro)
  // A folder of this run for the download, in the user's temporary folder, made on first use
  // (with a trailing backslash); empty, with errorText, when it cannot be made. Nobody else can
  // put, change or swap a file there.
  virtual std::string DownloadFolder(std::string& errorText) = 0;
  // Removes that folder with what it holds (nothing when it was never made).
  virtual void RemoveDownloadFolder() = 0;
};

// The text shown when the token matches but the bytes are not the package that was built.
extern const char kPackageDigestMismatchText[];
// The error text that stands for "the user declined": nothing is shown.
constexpr char kDeclinedMarker[] = "!";

// Fetches (or finds) the package, checks it, runs it, deletes a downloaded copy and reports a
// failure in an error box. Returns the error text (empty when the package ran). The package is
// opened once: its SHA-256 (when the list names one) is checked before anything of it is read
// as a package, then its signature (when this stub carries a key), then its token, and the run
// reads the same opening.
std::string WebDownload(WebSetupHost& host, const WebDownloadList& list, const std::string& tempFolder,
                        const std::string& source, bool hidden);

// source := the list's source, or exeFolder (no trailing backslash) when the package lies
// there and the list does not insist on downloading.
std::string ChooseWebSource(WebSetupHost& host, const WebDownloadList& list, const std::string& exeFolder);

// The auto-update agent's copy of a web-download stub: the executable's bytes without a
// trailing certificate table (when the package end stored at offset 252 lies less than 10,000
// bytes before the end), marked as an auto-update program (fifth byte from the end := 1).
std::string MakeAgentCopyImage(std::string executable);

