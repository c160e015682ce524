/*
 * These tests follow SignatureProblem through its two ways of obtaining a package's signature. For
 * a local package it uses the signature file at the source; for a downloaded one it fetches the
 * signature, verifies and deletes it. An empty result means that the signature holds, and other
 * text is the reason to refuse. The fake fetcher logs downloads, deletions and verifications in
 * order, so the tests can check the sequence as well as the result.
 */
#include "stub/net/SignedDownload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kErrorPage[] = "<html><head><title>404 Not Found</title></head><body>gone</body></html>";

// Files live in a map; the server answers from another map; the verdict is scripted. The error
// page test reads real files, so a downloaded signature is also written to the scratch folder.
class FakeFetcher : public SignatureFetcher {
 public:
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  std::string Download(const std::string& url, const std::string& destFile) override {
    calls.push_back("download " + url + " -> " + destFile);
    const auto served = server.find(url);
    // A non-empty return is the error text, and an empty one means success.
    if (served == server.end()) return "Unable to open Internet Connection: " + url;
    files[destFile] = served->second;
    return std::string();
  }
  void RemoveFile(const std::string& path) override {
    calls.push_back("delete " + path);
    files.erase(path);
  }
  bool Verify(const std::string& filePath, const std::string& signaturePath, std::string& why) override {
    // Logs the content found at the signature path and not the path itself, which shows which of
    // several signatures was used.
    calls.push_back("verify " + filePath + " with " + files[signaturePath]);
    why = verdict;
    return verdict.empty();
  }

  std::map<std::string, std::string> files;
  std::map<std::string, std::string> server;
  // The text is handed back as the reason, so a test can check that it reaches the caller
  // unchanged.
  std::string verdict;  // empty: the signature holds
  std::vector<std::string> calls;
};

TEST(SignatureProblem, ChecksTheSignatureBesideALocalPackage) {
  FakeFetcher fetcher;
  fetcher.files["D:\\Setups\\Full.exe"] = "package";
  fetcher.files["D:\\Setups\\Full.exe.sig"] = "signature";
  EXPECT_EQ("", SignatureProblem(fetcher, "D:\\Setups", "Full.exe", "D:\\Setups\\Full.exe", false));
  // One logged call proves that nothing was downloaded or deleted on the local path.
  EXPECT_EQ(std::vector<std::string>{"verify D:\\Setups\\Full.exe with signature"}, fetcher.calls);
  EXPECT_TRUE(fetcher.FileExists("D:\\Setups\\Full.exe.sig")) << "a local signature is never deleted";

  fetcher.verdict = "the signature does not match (STATUS_INVALID_SIGNATURE)";
  EXPECT_EQ(fetcher.verdict, SignatureProblem(fetcher, "D:\\Setups", "Full.exe", "D:\\Setups\\Full.exe", false));

  // A copy elsewhere (as the agent keeps one) is checked against the signature at the source.
  fetcher.verdict.clear();
  // The log is cleared so that the next expectation covers just the following call.
  fetcher.calls.clear();
  fetcher.files["\\\\server\\share\\Full.exe.sig"] = "share's signature";
  // This folder ends in a backslash and the one above does not; both must lead to a correctly
  // joined signature path.
  EXPECT_EQ("", SignatureProblem(fetcher, "\\\\server\\share\\", "Full.exe", "C:\\Agent\\Full.exe", false));
  EXPECT_EQ(std::vector<std::string>{"verify C:\\Agent\\Full.exe with share's signature"}, fetcher.calls);

  fetcher.files.erase("D:\\Setups\\Full.exe.sig");
  fetcher.calls.clear();
  EXPECT_EQ("no signature D:\\Setups\\Full.exe.sig beside it",
            SignatureProblem(fetcher, "D:\\Setups", "Full.exe", "D:\\Setups\\Full.exe", false));
  // An absent signature ends the check before Verify. FileExists is not logged, so looking for the
  // file leaves the list empty.
  EXPECT_TRUE(fetcher.calls.empty()) << "nothing is downloaded for a local package";
}

// A downloaded package's signature comes from the same URL base, lies beside the download while
// it is checked and is deleted afterwards, whatever the outcome.
TEST(SignatureProblem, DownloadsTheSignatureFromTheSameBaseAndDeletesIt) {
  const std::string folder = testing::TempDir();
  const std::string package = folder + "Full.exe";
  const std::string signature = package + ".sig";
  const std::string url = "http://dl.example/pkg/Full.exe.sig";
  struct Case {
    const char* name;
    // The null pointer keeps "nothing served" apart from an empty reply.
    const char* served;  // null: the server has nothing
    std::string verdict, problem;
    bool verified;
  };
  // The flag at the end says whether Verify may run. It must not run when the download failed or
  // brought an error page, as there is no signature to check then.
  const std::vector<Case> cases = {
      {"signed", "signature", "", "", true},
      {"signed by another key", "signature", "the signature does not match", "the signature does not match", true},
      {"no signature on the server", nullptr, "",
       "no signature from " + url + " (Unable to open Internet Connection: " + url + ")", false},
      {"an error page instead", kErrorPage, "", "no signature at " + url + " (the server sent an error page)", false},
  };
  for (const Case& c : cases) {
    FakeFetcher fetcher;
    fetcher.files[package] = "package";
    if (c.served) fetcher.server[url] = c.served;
    fetcher.verdict = c.verdict;
    // The error-page test reads the downloaded file itself.
    if (c.served) {
      FILE* file = std::fopen(signature.c_str(), "wb");
      ASSERT_NE(nullptr, file);
      std::fputs(c.served, file);
      std::fclose(file);
    }
    EXPECT_EQ(c.problem, SignatureProblem(fetcher, "http://dl.example/pkg", "Full.exe", package, true)) << c.name;
    // The fetcher's deletion affects its map alone, so the real file is removed here; otherwise
    // the next case could read a stale page.
    std::remove(signature.c_str());
    ASSERT_FALSE(fetcher.calls.empty()) << c.name;
    EXPECT_EQ("download " + url + " -> " + signature, fetcher.calls.front()) << c.name;
    // The deletion comes last even when the download failed, so a partly written file would not
    // stay behind.
    EXPECT_EQ("delete " + signature, fetcher.calls.back()) << c.name;
    EXPECT_FALSE(fetcher.FileExists(signature)) << c.name;
    // A verified case has exactly three calls: download, verify, delete. In the other cases the
    // verification is left out and the count is two, so the comparison must give false.
    EXPECT_EQ(c.verified, fetcher.calls.size() == 3 && fetcher.calls[1] == "verify " + package + " with signature")
        << c.name;
  }
}

TEST(UnsignedPackageMessage, NamesTheFileAndTheReason) {
  const std::string text = UnsignedPackageMessage("Full.exe", "no signature beside it");
  // The message carries markup for display, so the checks look for its parts and leave the rest of
  // the wording open.
  EXPECT_NE(std::string::npos, text.find("<B>The setup package is not signed by its publisher.</B>")) << text;
  EXPECT_NE(std::string::npos, text.find("File: Full.exe<P>Reason: no signature beside it")) << text;
}

}  // namespace
