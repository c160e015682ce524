#pragma once
// Where the signature of a fetched file comes from and what the user is told when it does not
// hold. The signature always comes from the same source as the file: beside a file taken from a
// folder, or downloaded from the same URL base next to a downloaded one (and deleted again).
#include <string>

// What finding and checking a signature needs from around it.
class SignatureFetcher {
 public:
  virtual ~SignatureFetcher() = default;
  virtual bool FileExists(const std::string& path) = 0;
  // Downloads url into destFile; returns the error text, empty on success.
  virtual std::string Download(const std::string& url, const std::string& destFile) = 0;
  virtual void RemoveFile(const std::string& path) = 0;  // (not "DeleteFile": a Windows macro)
  // Checks signaturePath against filePath with the running package's key; why says what failed.
  virtual bool Verify(const std::string& filePath, const std::string& signaturePath, std::string& why) = 0;
};

// Checks the file at filePath, fetched as fileName from source (a URL base or a folder), against
// its ".sig". A downloaded file's signature is downloaded from source + "/" + fileName + ".sig"
// to filePath + ".sig" and removed afterwards; a file taken from a folder (a drive or UNC path)
// has its signature beside it there, also when filePath is a copy elsewhere. Returns why the
// file is refused, empty when the signature holds.
std::string SignatureProblem(SignatureFetcher& fetcher, const std::string& source, const std::string& fileName,
                             const std::string& filePath, bool downloaded);

// The message box text for a package refused for its signature (the markup of the message box).
std::string UnsignedPackageMessage(const std::string& fileName, const std::string& why);
