/*
 * Runs the web stub's flow, from choosing a source to deleting the downloaded copy, against a host
 * that scripts the answers but keeps real files. RunWebStub first lets ChooseWebSource settle on
 * the stub's own folder or the list's source, then WebDownload fetches if needed, checks the
 * package, runs it and returns an empty text on success. FakeHost logs the main steps in order, so
 * the tests compare the sequence as well as the result. The last test covers MakeAgentCopyImage,
 * which works on bytes alone.
 */
#include "stub/net/WebSetup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "stub/net/Sha256.h"

namespace {

// The opening words "MZ real package" are what the fake token check looks for. Being an array, it
// has a closing NUL that the digests below leave out with sizeof - 1.
constexpr char kPackageBytes[] = "MZ real package with the right token";
constexpr char kErrorPage[] = "<html><head><title>404 Not Found</title></head><body>gone</body></html>";

// Binary mode keeps line ends as they are, so the bytes match those written. A file that cannot be
// opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Bytes read once, as a package opened for the whole run.
class OpenedBytes : public ByteSource {
 public:
  explicit OpenedBytes(std::string bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
  std::uint64_t Size() const override { return view_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
    return view_.ReadAt(offset, buffer, count);
  }

 private:
  // Members are initialised in the order of their declaration, so bytes_ must stay ahead of view_,
  // which is built from it.
  std::string bytes_;
  MemorySource view_;
};

std::string Text(const ByteSource& source) {
  std::string bytes(static_cast<std::size_t>(source.Size()), '\0');
  // ReadAt may return fewer bytes than asked for; the text is cut to what really arrived.
  bytes.resize(source.ReadAt(0, &bytes[0], bytes.size()));
  return bytes;
}

// A host whose files are real and whose dialogs, window and network are scripted; every call is
// written to a log. The run joins paths with backslashes: on Windows these are folders, on other
// systems plain characters of a file name in the temporary folder; either way the files exist.
class FakeHost : public WebSetupHost {
 public:
  // exeFolder has no backslash at its end and tempPath has one, because the flow adds a separator
  // to the first and appends the file name directly to the second.
  FakeHost() : folder_(std::string(testing::TempDir()) + "websetup_") {
    exeFolder = folder_ + "exe";
    tempPath = folder_ + "temp\\";
    std::filesystem::create_directory(exeFolder);
    std::filesystem::create_directory(folder_ + "temp");
  }
  // Files are removed one by one first, since on systems where a backslash is a plain character
  // they lie beside the two folders, not in them. The error_code overloads keep a failed removal
  // from throwing out of the destructor.
  ~FakeHost() override {
    for (const std::string& path : created_) std::remove(path.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(exeFolder, ignored);
    std::filesystem::remove_all(folder_ + "temp", ignored);
  }

  void PutFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for the next reader.
    std::ofstream(path, std::ios::binary) << bytes;
    created_.push_back(path);
  }

  // Answers with the default unless a test put the key into strings, so tests see the built-in
  // texts.
  std::string GetString(const std::string& key, const std::string& defaultText) override {
    const auto found = strings.find(key);
    return found == strings.end() ? defaultText : found->second;
  }
  void SetStatusText(const std::string& text) override { log.push_back("status " + text); }
  bool ConfirmBox(const std::string& text) override {
    log.push_back("confirm " + text);
    return answerYes;
  }
  void ErrorBox(const std::string& text) override { log.push_back("error " + text); }
  // The detail is handed out whether or not there is a connection; the flow has to look at the
  // result.
  bool InternetConnected(std::string& detail) override {
    detail = connectionDetail;
    return connected;
  }
  // The attempt is logged before its outcome. With a scripted error no file appears, which is why
  // the failed transfer below has nothing to delete; otherwise the served bytes are really
  // written, so the later opening and deletion act on a true file.
  void Download(const std::string& url, const std::string& destFile, bool hidden, std::string& errorText) override {
    log.push_back("download " + url + " -> " + destFile + (hidden ? " hidden" : " shown"));
    errorText = downloadError;
    if (errorText.empty()) PutFile(destFile, served);
  }
  void Wait(std::uint32_t) override {}
  void ResetProgressBars(int maximum) override { log.push_back("bars " + std::to_string(maximum)); }
  bool FileExists(const std::string& path) override { return std::ifstream(path).is_open(); }
  std::unique_ptr<ByteSource> OpenPackage(const std::string& path, bool fetched) override {
    // Noted before the file is looked for, so an opening that finds nothing is recorded too.
    openedFetched.push_back(fetched);
    if (!FileExists(path)) return nullptr;
    auto opened = std::make_unique<OpenedBytes>(Slurp(path));
    // The caller owns the opening; the host keeps only its address, to recognise the same object
    // in the later checks and the run.
    lastOpened = opened.get();
    return opened;
  }
  bool CarriesExpectedToken(const ByteSource& package) override {
    log.push_back("token");
    tokenChecked = true;
    EXPECT_EQ(lastOpened, &package) << "the token is checked on the opening the run uses";
    // rfind with position 0 can match only at the start, so this is a prefix test. Both the error
    // page and "MZ some other package" fail it.
    return Text(package).rfind("MZ real package", 0) == 0;
  }
  std::string SignatureRefusal(const std::string& source, const std::string& fileName, const std::string& packagePath,
                               const ByteSource& package, bool downloaded) override {
    EXPECT_EQ(lastOpened, &package) << "the signature is checked on the opening the run uses";
    // The question is stored as one text with the source, the path and the origin. The ending "
    // after the token" appears only if the token was read first, so a plain comparison of the text
    // also proves the order.
    signatureChecks.push_back(fileName + " from " + source + " at " + packagePath +
                              (downloaded ? " downloaded" : " local") + (tokenChecked ? " after the token" : ""));
    return signatureRefusal;
  }
  void RunPackage(const std::string& tempFolder, const std::string& packagePath, ByteSource& package,
                  bool foreground) override {
    EXPECT_EQ(lastOpened, &package) << "the run reads the opening that was checked";
    // Logged before the scripted failure is thrown, so a run that fails still shows as started.
    log.push_back("run " + packagePath + " in " + tempFolder + (foreground ? " foreground" : " hidden"));
    if (!runFailure.empty()) throw std::runtime_error(runFailure);
  }
  void RemoveFile(const std::string& path) override {
    log.push_back("delete " + path);
    std::remove(path.c_str());
  }
  std::string DownloadFolder(std::string& errorText) override {
    // Counted before the outcome is known, so a failed claim counts as well. On failure the path
    // is empty and errorText holds the reason.
    ++folderClaims;
    errorText = folderError;
    return folderError.empty() ? tempPath : std::string();
  }
  // Only counts the request; the destructor clears the real folder. The tests ask for at least one
  // call, so a repeated removal is allowed.
  void RemoveDownloadFolder() override { ++folderRemovals; }

  std::map<std::string, std::string> strings;
  bool answerYes = true;
  bool connected = true;
  std::string connectionDetail;
  std::string downloadError;
  std::string served = kPackageBytes;
  std::string runFailure;  // RunPackage raises it (a corrupt block, an allocation that failed)
  std::string signatureRefusal;               // what SignatureRefusal answers
  std::vector<std::string> signatureChecks;  // the questions it was asked
  bool tokenChecked = false;
  std::string folderError;         // DownloadFolder fails with it
  int folderClaims = 0, folderRemovals = 0;
  std::vector<bool> openedFetched;  // OpenPackage's fetched argument, call by call
  std::string exeFolder, tempPath;  // tempPath: the run's download folder
  std::vector<std::string> log;
  // Compared by address and not read through, so it does not matter that the object belongs to the
  // flow.
  const ByteSource* lastOpened = nullptr;

 private:
  std::string folder_;
  std::vector<std::string> created_;
};

// The plain case the tests vary: no forced download, no question, no digest. The size text is in
// bytes, and 4898816 / 1048576 gives the 4.67 MB that the question shows.
WebDownloadList FullExeList() {
  WebDownloadList list;
  list.source = "http://dl.example/pkg";
  list.fileName = "Full.exe";
  list.sizeText = "4898816";
  return list;
}

// Choosing and downloading are separate calls, and the chosen source must be handed from the first
// to the second. The folder SETUP_1 is only passed on to the run, so it need not exist.
std::string RunWebStub(FakeHost& host, const WebDownloadList& list, bool hidden = false) {
  const std::string source = ChooseWebSource(host, list, host.exeFolder);
  // The checks run on the files that the fake host keeps in its scratch folder.
  return WebDownload(host, list, "C:\\Temp\\SETUP_1", source, hidden);
}

TEST(WebDownload, RunsAPackageBesideTheStubWithoutDownloadingOrDeletingIt) {
  FakeHost host;
  host.PutFile(host.exeFolder + "\\Full.exe", kPackageBytes);
  EXPECT_EQ("", RunWebStub(host, FullExeList()));
  // The whole log is compared, so an additional status line, download or deletion would fail the
  // test.
  EXPECT_EQ((std::vector<std::string>{"token", "run " + host.exeFolder + "\\Full.exe in C:\\Temp\\SETUP_1 foreground"}),
            host.log);
  EXPECT_EQ(0, host.folderClaims) << "no download folder for a package beside the stub";
  EXPECT_EQ(std::vector<bool>{false}, host.openedFetched) << "the user's own file is opened as named";
}

// The download goes into a folder of the run, opened there without following links, and the
// folder goes with the copy.
TEST(WebDownload, DownloadsIntoAFolderOfTheRunWhenAlwaysDownloadIsSetAndDeletesTheCopyAfterTheRun) {
  FakeHost host;
  host.PutFile(host.exeFolder + "\\Full.exe", kPackageBytes);
  WebDownloadList list = FullExeList();
  list.alwaysDownload = true;
  const std::string copy = host.tempPath + "Full.exe";
  EXPECT_EQ("", RunWebStub(host, list));
  // The order matters: the bars are set back after the transfer and before the checks, and the
  // copy is deleted only once the run has returned.
  EXPECT_EQ((std::vector<std::string>{"status Downloading File...",
                                      "download http://dl.example/pkg/Full.exe -> " + copy + " shown", "bars 10", "token",
                                      "run " + copy + " in C:\\Temp\\SETUP_1 foreground", "delete " + copy}),
            host.log);
  EXPECT_EQ(1, host.folderClaims);
  EXPECT_EQ(std::vector<bool>{true}, host.openedFetched);
  EXPECT_GE(host.folderRemovals, 1) << "the run's download folder is removed";
}

// A source that is no drive or UNC path is never read from disk, even when a package lies under
// that name in the working folder.
TEST(WebDownload, ARelativeSourceIsDownloadedNotReadFromTheWorkingFolder) {
  FakeHost host;
  const std::string planted = "RelativeSource\\Full.exe";  // in the working folder
  host.PutFile(planted, kPackageBytes);
  WebDownloadList list = FullExeList();
  list.source = "RelativeSource";
  // The result is not looked at here; the log and the fetched flag tell where the package came
  // from.
  RunWebStub(host, list, true);
  std::remove(planted.c_str());
  const std::string copy = host.tempPath + "Full.exe";
  ASSERT_GE(host.log.size(), 2u);
  // Entry 0 is the status line, so the download stands at 1. The name is joined with a forward
  // slash, as for any web address.
  EXPECT_EQ("download RelativeSource/Full.exe -> " + copy + " hidden", host.log[1]);
  EXPECT_EQ(std::vector<bool>{true}, host.openedFetched) << "only the download was opened";
}

TEST(WebDownload, ADownloadFolderThatCannotBeMadeStopsBeforeTheDownload) {
  FakeHost host;
  host.folderError = "C:\\Temp\\SETUP_DOWNLOAD<P><P>Unable to create Directory!<P><P>Access is denied.";
  EXPECT_EQ(host.folderError, RunWebStub(host, FullExeList()));
  // No line may begin with either word: rfind at position 0 gives 0 for a match at the start and
  // npos otherwise.
  for (const std::string& line : host.log) {
    EXPECT_NE(0u, line.rfind("download", 0)) << line;
    EXPECT_NE(0u, line.rfind("run", 0)) << line;
  }
  ASSERT_FALSE(host.log.empty());
  EXPECT_EQ("error " + host.folderError, host.log.back());
}

// The failure travels on to the entry point's report; the download does not stay behind.
TEST(WebDownload, AFailureWhileTheDownloadedPackageRunsStillDeletesIt) {
  FakeHost host;
  host.runFailure = "incorrect data check";
  const std::string copy = host.tempPath + "Full.exe";
  // The exception must pass through WebDownload uncaught, yet the copy and its folder have to be
  // cleaned up on the way out.
  EXPECT_THROW(RunWebStub(host, FullExeList(), true), std::runtime_error);
  ASSERT_FALSE(host.log.empty());
  EXPECT_EQ("delete " + copy, host.log.back());
  EXPECT_FALSE(host.FileExists(copy));
  EXPECT_GE(host.folderRemovals, 1);
}

TEST(WebDownload, AsksWithTheSizeInMegabytesAndEndsQuietlyOnNo) {
  FakeHost host;
  WebDownloadList list = FullExeList();
  list.askBeforeDownload = true;
  // The placeholder stands twice, so replacing only the first one would show.
  host.strings["s11"] = "Download <SIZE> MB? (<SIZE>)";
  host.answerYes = false;
  // "!" marks an ending the user chose, as opposed to an error text. No "error" line follows in
  // the log, but the bars are still set back.
  EXPECT_EQ("!", RunWebStub(host, list));
  EXPECT_EQ((std::vector<std::string>{"status Downloading File...", "confirm Download 4.67 MB? (4.67)", "bars 10"}),
            host.log);
}

TEST(WebDownload, AHiddenStubNeverAsksAndDownloadsWithoutWindow) {
  FakeHost host;
  WebDownloadList list = FullExeList();
  list.askBeforeDownload = true;
  // Had the question been asked, this answer would have ended the flow with "!"; the empty result
  // shows that it was skipped.
  host.answerYes = false;
  EXPECT_EQ("", RunWebStub(host, list, true));
  ASSERT_GE(host.log.size(), 2u);
  EXPECT_EQ("download http://dl.example/pkg/Full.exe -> " + host.tempPath + "Full.exe hidden", host.log[1]);
  // The entries are status, download, bars, token, run, which puts the run at 4.
  EXPECT_EQ("run " + host.tempPath + "Full.exe in C:\\Temp\\SETUP_1 hidden", host.log[4]);
}

TEST(WebDownload, ReportsAMissingConnectionEvenAfterTheUserDeclined) {
  for (bool declined : {false, true}) {
    FakeHost host;
    WebDownloadList list = FullExeList();
    list.askBeforeDownload = true;
    host.answerYes = !declined;
    host.connected = false;
    host.connectionDetail = "The network is down";
    // The missing connection takes precedence over the user's no: with declined set, the result is
    // this text and not "!".
    const std::string expected = "No valid Internet Connection.<p>Can not Download File!<P><P>The network is down";
    EXPECT_EQ(expected, RunWebStub(host, list));
    EXPECT_EQ("error " + expected, host.log.back());
    for (const std::string& line : host.log) EXPECT_NE(0u, line.rfind("download", 0)) << line;
  }
}

TEST(WebDownload, ShowsTheRightTextForEachBadDownloadAndRunsNothing) {
  struct Case {
    const char* name;
    // served and downloadError script the host, sha256 goes into the list, and shown is both the
    // returned text and the one in the error box.
    std::string served, downloadError, sha256, shown;
    bool deleted, tokenAsked;
  };
  // The digest is worked out from the package bytes, so it follows when they change. The
  // wrong-digest case replaces its first two hex digits and keeps the length valid.
  const std::string goodDigest = [] {
    Sha256 hash;
    hash.Update(kPackageBytes, sizeof(kPackageBytes) - 1);
    return DigestHex(hash.Finish());
  }();
  const std::string url = "http://dl.example/pkg/Full.exe";
  const std::string notFound = "<B>404 File Not Found...</B><P><P>URL:  " + url +
                               ".<P><P>Please make sure the file is available and access is allowed to this file.";
  const std::vector<Case> cases = {
      {"transfer failed", kPackageBytes, "Full.exe --- Error downloading file", "",
       "Full.exe --- Error downloading file", false, false},
      {"error page", kErrorPage, "", "", notFound, true, true},
      {"other package", "MZ some other package", "", "", "Bad Secret Token!", true, true},
      // With a digest in the list, nothing of the file is read as a package before it matches.
      {"right token, wrong bytes", kPackageBytes, "", "00" + goodDigest.substr(2), kPackageDigestMismatchText, true,
       false},
      {"error page instead of the pinned package", kErrorPage, "", goodDigest, notFound, true, false},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.served = c.served;
    host.downloadError = c.downloadError;
    WebDownloadList list = FullExeList();
    list.sha256 = c.sha256;
    EXPECT_EQ(c.shown, RunWebStub(host, list)) << c.name;
    // The error box must be the last entry, so a bad download is already deleted when the user
    // reads the message.
    EXPECT_EQ("error " + c.shown, host.log.back()) << c.name;
    bool ran = false, deleted = false, tokenAsked = false;
    for (const std::string& line : host.log) {
      ran = ran || line.rfind("run ", 0) == 0;
      deleted = deleted || line.rfind("delete ", 0) == 0;
      tokenAsked = tokenAsked || line == "token";
    }
    EXPECT_FALSE(ran) << c.name;
    EXPECT_EQ(c.deleted, deleted) << c.name;
    EXPECT_EQ(c.tokenAsked, tokenAsked) << c.name;
  }
}

TEST(WebDownload, RunsAPackageWhoseDigestMatchesInEitherLetterCase) {
  Sha256 hash;
  hash.Update(kPackageBytes, sizeof(kPackageBytes) - 1);
  std::string digest = DigestHex(hash.Finish());
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FakeHost host;
  WebDownloadList list = FullExeList();
  list.sha256 = digest;
  EXPECT_EQ("", RunWebStub(host, list));
  EXPECT_EQ("run " + host.tempPath + "Full.exe in C:\\Temp\\SETUP_1 foreground", host.log[4]);
}

// The signature is asked about the file where it lies and how it got there, before anything of
// the file is read as a package; a refusal stops the run like any failed check.
TEST(WebDownload, AsksForTheSignatureBeforeTheTokenAndStopsOnARefusal) {
  struct Case {
    const char* name;
    bool local;
    std::string refusal;
  };
  const Case cases[] = {{"downloaded, signed", false, ""},
                        {"downloaded, refused", false, "<B>not signed</B>"},
                        {"beside the stub, signed", true, ""},
                        {"beside the stub, refused", true, "<B>not signed</B>"}};
  for (const Case& c : cases) {
    FakeHost host;
    // The file's presence beside the stub is what makes ChooseWebSource take the local folder;
    // without it the list's address is used.
    if (c.local) host.PutFile(host.exeFolder + "\\Full.exe", kPackageBytes);
    host.signatureRefusal = c.refusal;
    const WebDownloadList list = FullExeList();
    const std::string source = c.local ? host.exeFolder : list.source;
    const std::string path = c.local ? host.exeFolder + "\\Full.exe" : host.tempPath + "Full.exe";
    EXPECT_EQ(c.refusal, RunWebStub(host, list)) << c.name;
    // Comparing the whole vector shows that the question was asked exactly once, with the right
    // path, and before the token.
    EXPECT_EQ(std::vector<std::string>{"Full.exe from " + source + " at " + path +
                                       (c.local ? " local" : " downloaded")},
              host.signatureChecks)
        << c.name;
    bool ran = false;
    for (const std::string& line : host.log) ran = ran || line.rfind("run ", 0) == 0;
    EXPECT_EQ(c.refusal.empty(), ran) << c.name;
    if (!c.refusal.empty()) {
      EXPECT_EQ("error " + c.refusal, host.log.back()) << c.name;
      EXPECT_FALSE(host.tokenChecked) << c.name << ": the token is read only from a signed package";
    }
    EXPECT_EQ(c.local, host.FileExists(path)) << c.name << ": a download is deleted, a local package kept";
  }
}

// Writes packageEnd as four bytes, lowest first, at offset 252: 15000 is 0x3A98, stored as 98 3A
// 00 00. The length must be at least 256 or the writes leave the string.
std::string StubWithPackageEnd(std::size_t length, std::uint32_t packageEnd) {
  std::string bytes(length, 'x');
  for (int i = 0; i < 4; ++i) bytes[252 + i] = static_cast<char>(packageEnd >> (8 * i));
  return bytes;
}

TEST(MakeAgentCopyImage, DropsACertificateTableAndMarksTheCopyAsAutoUpdateProgram) {
  const std::string signedStub = StubWithPackageEnd(20000, 15000);  // 5,000 bytes of signature
  const std::string copy = MakeAgentCopyImage(signedStub);
  ASSERT_EQ(15000u, copy.size());
  // The mark is a 1 in the fifth byte from the new end, at 15000 - 5 = 14995. The two comparisons
  // after it show that all bytes around it are unchanged.
  EXPECT_EQ(1, copy[copy.size() - 5]);
  EXPECT_EQ(signedStub.substr(0, 14995), copy.substr(0, 14995));
  EXPECT_EQ(signedStub.substr(14996, 4), copy.substr(14996));

  // The cut is made only for a plausible end. An end equal to the length leaves nothing to drop,
  // one 15000 bytes before the end is not believed, and zero means none was recorded; the copy
  // keeps its full length in these cases.
  EXPECT_EQ(20000u, MakeAgentCopyImage(StubWithPackageEnd(20000, 20000)).size()) << "no table";
  EXPECT_EQ(20000u, MakeAgentCopyImage(StubWithPackageEnd(20000, 5000)).size()) << "too far from the end";
  EXPECT_EQ(2000u, MakeAgentCopyImage(StubWithPackageEnd(2000, 0)).size()) << "no package end";
  // Too short to hold the field at offset 252, so it comes back unchanged.
  EXPECT_EQ("abc", MakeAgentCopyImage("abc"));
}

}  // namespace
