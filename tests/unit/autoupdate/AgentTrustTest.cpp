// What the elevated agent may take from others: test mode only from the machine's key, the
// user's program and browser started with the user's token, fetched files only from a folder of
// its own run, a state that it can record, checks before any parsing, offers of its own product;
// and the pure rules behind these.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentTexts.h"
#include "stub/autoupdate/InformLayout.h"
#include "stub/autoupdate/SignedFetch.h"
#include "stub/autoupdate/UserTokenRules.h"
#include "stub/package/PackX.h"
#include "tests/unit/autoupdate/AgentFakes.h"

using namespace autoupdate;
using autoupdatetest::FakeSystem;
using autoupdatetest::kApp;
using autoupdatetest::kFetched;
using autoupdatetest::kPackageUrl;
using autoupdatetest::StoredToken;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Searches for a part of a line, because the agent's lines may carry more text than a test wants
// to fix. An empty part would match any line, so pass real text.
bool Debugged(const FakeSystem& system, const std::string& part) {
  for (const std::string& line : system.debug)
    if (Contains(line, part)) return true;
  return false;
}

bool TracedPart(const FakeSystem& system, const std::string& part) {
  for (const std::string& line : system.trace)
    if (Contains(line, part)) return true;
  return false;
}

// Version 10 installed, 11 offered for the running program, probed every hour.
struct Offer : autoupdatetest::AgentFixture {
  // The served INFO file holds nothing but a section header. The values of the offer are set
  // through Info and Original, so a test that needs a different offer changes them there and not
  // in the web text.
  Offer() {
    autoupdatetest::OfferUpdateOfTheRunningProgram(*this, system);
    // The state tests count on this hour: a probe at kNow must not be repeated before kNow + 3600.
    Original("OriginalSetup", "ProbeSecondsInterval", "3600");
    Info("NewSetup", "RestartProcess", "1");
    system.web[InfoUrl()] = "[NewSetup]";
  }
  // Reads the raw text of the ORIGINAL file, without the fallback that Read would give, so a key
  // that was not written shows up as "<missing>".
  std::string Stored(const std::string& key) const {
    return ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", key);
  }
};

// The date is the day of kNow, 5 March 2018. If the fake clock moves to another day, this text has
// to move with it.
const std::vector<std::pair<std::string, std::string>> kTestModeToday = {
    {"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};

}  // namespace

// ---- test mode ----

TEST(AgentTestMode, AnElevatedAgentReadsOnlyTheMachinesKey) {
  // For each kind of agent, one row sets the switch only in the hive it must ignore and one only
  // in the hive it must obey. A reader that looked into both hives, or into the wrong one, would
  // fail at least one row.
  const struct {
    bool elevated;
    bool perUser, machine;  // where the switch is on
    bool on;
    const char* hive;
  } rows[] = {
      {true, true, false, false, "HKEY_LOCAL_MACHINE"},  {true, false, true, true, "HKEY_LOCAL_MACHINE"},
      {false, true, false, true, "HKEY_CURRENT_USER"},   {false, false, true, false, "HKEY_CURRENT_USER"},
  };
  for (const auto& row : rows) {
    // A new fixture for each row, so that test mode switched on by one row cannot carry over into
    // the next.
    Offer c;
    c.system.elevated = row.elevated;
    if (row.perUser) c.system.registry = {kTestModeToday.begin(), kTestModeToday.end()};
    if (row.machine) c.system.machineRegistry = {kTestModeToday.begin(), kTestModeToday.end()};
    EXPECT_EQ(row.on, c.agent.CheckTestMode(true)) << row.elevated << row.perUser;
    // The folder is asked for only while test mode is on; otherwise the empty text stands in for
    // it, so one comparison covers both outcomes.
    EXPECT_EQ(row.on ? "T:\\au" : "", c.agent.TestMode() ? c.agent.TestModeFolder() : std::string());
    // The hive is reported in all four rows, also where test mode stays off, so the log shows
    // which key was consulted and not just the result.
    EXPECT_TRUE(Debugged(c.system, std::string("Test mode read from ") + row.hive +
                                       "\\Software\\Halvec\\Kavro\\AutoUpdate"))
        << row.hive;
  }
}

// ---- restarts with the user's token ----

TEST(AgentRestart, TheProgramComesBackWithTheTokenItRanWith) {
  Offer c;
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  const std::vector<std::string> starts = c.system.Events("start");
  // Comparing the whole list also proves that the program is started exactly once.
  EXPECT_EQ(std::vector<std::string>{std::string("start \"") + kApp + "\" shown as user of " + kApp}, starts);
  // The token is taken while the program still runs.
  const std::vector<std::string>& events = c.system.events;
  // If no token was taken, find gives the end of the list, which is not before any position, so
  // the comparison below fails in that case too.
  const auto token = std::find(events.begin(), events.end(), std::string("token ") + kApp);
  const auto close = std::find(events.begin(), events.end(), std::string("close ") + kApp);
  EXPECT_TRUE(token < close);
}

TEST(AgentRestart, WithoutTheUsersTokenNothingIsStarted) {
  Offer c;
  c.system.tokenless.insert(kApp);
  // The update itself still counts as done when the restart is impossible. What must not happen is
  // a start with the agent's own elevated token in place of the user's.
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  EXPECT_TRUE(c.system.Events("start").empty());
  const std::string why = std::string("Not restarted: ") + kApp + ": its user's token could not be had (access denied)";
  EXPECT_TRUE(Debugged(c.system, why));
  EXPECT_TRUE(c.system.Traced(why));
}

TEST(AgentRestart, AQuotedRunningProcessIsTheSameProgram) {
  // The value comes once in quotes and once with blanks around the quotes as well. Both must end
  // as the same path as kApp after the folder placeholder is replaced.
  for (const char* text : {"\"<Application Folder>App.exe\"", "  \"<Application Folder>App.exe\"  "}) {
    Offer c;
    c.Info("NewSetup", "RunningProcess", text);
    EXPECT_TRUE(c.agent.PerformAutoUpdate()) << text;
    // The close event carries the bare path. Had the quotes stayed in it, the text would differ
    // from kApp and the running program would not be matched.
    EXPECT_EQ(std::vector<std::string>{std::string("close ") + kApp}, c.system.Events("close")) << text;
    EXPECT_EQ(std::vector<std::string>{std::string("start \"") + kApp + "\" shown as user of " + kApp},
              c.system.Events("start"))
        << text;
  }
}

TEST(AgentRestart, TheBrowserOpensWithTheShellsToken) {
  // The same inform page is shown twice, once with a shell whose token can be borrowed and once
  // without.
  for (const bool shell : {true, false}) {
    Offer c;
    c.system.shellUser = shell ? "shell" : "";
    c.system.pressInformButton = true;
    c.Info("General", "AutoInform", "1");
    c.Info("AutoInform", "NameOfInformFile", "News.txt");
    c.Info("AutoInform", "DownloadURL_INFORM", "https://kavro.example/get");
    // The page is a record with fields parted by "|", and the product token is the second field.
    // It has to be this product's token for the page to be accepted.
    c.system.web["http://upd.example/pkg/News.txt"] = "NEWS|" + StoredToken() + "|x|y|Version 11.";
    // The announced size is taken from the page itself, so the size check holds however long the
    // token is. This line must therefore come after the page is set.
    c.Info("AutoInform", "SizeOfInformFile", std::to_string(c.system.web["http://upd.example/pkg/News.txt"].size()));
    // Informing succeeds in both rounds: a browser that could not be opened does not make it fail.
    EXPECT_TRUE(c.agent.PerformAutoInform());
    // Without a shell the list of opened addresses stays empty, so there is no second attempt with
    // the agent's own rights.
    EXPECT_EQ(shell ? std::vector<std::string>{"open https://kavro.example/get as shell"} : std::vector<std::string>{},
              c.system.Events("open"));
    // The comparison works both ways: the line must be there without a shell and must be absent
    // with one.
    EXPECT_EQ(!shell, Debugged(c.system, "Not opened: https://kavro.example/get: the user's shell token could not "
                                         "be had (no shell)"));
  }
}

// ---- the download folder ----

// A file that lay in X_Updates before this run is never taken for a fetched one, even when the
// source is empty (nothing is copied) and the leftover has the announced size and the token.
TEST(AgentDownloadFolder, ALeftoverFileIsNeverChecked) {
  Offer c;
  // The agent is elevated, so the switch has to be in the machine's key to count. With it on, the
  // package comes from T:\au instead of the web.
  c.system.machineRegistry = {kTestModeToday.begin(), kTestModeToday.end()};
  c.system.elevated = true;
  ASSERT_TRUE(c.agent.CheckTestMode(true));
  c.system.files["T:\\au\\Setup.exe"] = "";
  c.system.files[kFetched] = std::string(1000, 'L');
  c.system.tokens[kFetched] = StoredToken();
  EXPECT_FALSE(c.agent.PerformAutoUpdate());
  EXPECT_TRUE(c.system.Events("run").empty());
  // Not one token was read, so the leftover was refused before its content was looked at. A
  // refusal after reading would also return false, which is why the counter is checked.
  EXPECT_EQ(0, c.system.tokenReads);
  // The download folder is claimed once for the run, also when the source is a test folder and not
  // the web.
  EXPECT_EQ(std::vector<std::string>{"C:\\Agent\\X_Updates\\"}, c.system.claimed);
}

TEST(AgentDownloadFolder, NoFolderNoDownload) {
  Offer c;
  c.system.claimFails = true;
  EXPECT_FALSE(c.agent.PerformAutoUpdate());
  // The folder comes before the fetch: when it cannot be claimed, not even a download is tried, so
  // nothing can land in a folder that the run does not own.
  EXPECT_TRUE(c.system.downloads.empty());
  EXPECT_TRUE(c.system.Events("run").empty());
  EXPECT_TRUE(TracedPart(c.system, "ERROR: the download folder cannot be made: C:\\Agent\\X_Updates"));
}

// ---- the agent's state ----

// A program holds the ORIGINAL file open: nothing runs, and the next steps wait for the interval
// instead of probing at every step.
TEST(AgentState, AnOriginalFileThatCannotBeWrittenRunsNothingAndProbesNoMore) {
  Offer c;
  // This has to be written before the file is marked unwritable in the next statement, because
  // Original goes through the same Write and would be refused.
  c.Original("OriginalSetup", "ProbeSecondsLast", "0");
  c.ini.unwritable.insert(autoupdatetest::kOriginalFile);
  // A countdown of zero makes the very next timer step a probe.
  c.state.countdown = 0;
  c.agent.AgentTimerStep();
  EXPECT_EQ(1u, c.system.downloads.size()) << "the INFO file only";
  EXPECT_TRUE(c.system.Events("run").empty());
  EXPECT_TRUE(c.system.Events("close").empty());
  EXPECT_TRUE(TracedPart(c.system, "ERROR: the agent's state could not be written (ProbeSecondsLast"));
  EXPECT_TRUE(Debugged(c.system, "ERROR: the agent's state could not be written (ProbeSecondsLast"));
  // The file still says 0 for ProbeSecondsLast, since the write was refused, and 0 + 3600 is long
  // past. The wait must therefore come from what the agent keeps in memory, or each of these steps
  // would download the INFO file again.
  for (int step = 0; step < 5; ++step) c.agent.AgentTimerStep();
  EXPECT_EQ(1u, c.system.downloads.size()) << "no probe before the interval has passed";
  // One second beyond the interval of 3600 seconds set in Offer.
  c.clock.SetSeconds(autoupdatetest::kNow + 3601);
  c.agent.AgentTimerStep();
  EXPECT_EQ(2u, c.system.downloads.size()) << "the next scheduled probe";
}

// The offer's stamp cannot be recorded: the cycle does not start.
TEST(AgentState, AnOfferThatCannotBeRecordedDoesNotStart) {
  Offer c;
  // ProbeSecondsLast and its shadow are written; every later write fails.
  c.ini.writesLeft = 2;
  c.agent.PerformShot();
  // The check is for the package's address alone, because the INFO file has to be fetched before
  // there is an offer to record.
  EXPECT_TRUE(c.system.Events("download " + std::string(kPackageUrl)).empty());
  EXPECT_TRUE(c.system.Events("run").empty());
  EXPECT_TRUE(TracedPart(c.system, "ReAskSecondsLast and Stamp"));
}

// The package ran, but its version cannot be recorded: it is not run a second time.
TEST(AgentState, AnUpdateWhoseEndCannotBeRecordedNeverRunsTwice) {
  Offer c;
  // The file is locked only while the package runs. Everything written before the start is kept,
  // the mark VersionUnderWay among it, and only the record of the end is lost.
  c.system.duringRun = [&c] { c.ini.unwritable.insert(autoupdatetest::kOriginalFile); };
  c.agent.PerformShot();
  EXPECT_EQ(1u, c.system.Events("run").size());
  // The installed version still reads 10, so by version alone the offer of 11 looks new. The mark
  // with 11 is what tells the next shot that this package was already started.
  EXPECT_EQ("10", c.Stored("VersionOriginal"));
  EXPECT_EQ("11", c.Stored("VersionUnderWay"));
  EXPECT_TRUE(TracedPart(c.system, "ERROR: the agent's state could not be written (VersionOriginal"));
  // The reader lets go; a manual check (no re-ask wait) offers the same update again.
  c.system.duringRun = nullptr;
  c.ini.unwritable.clear();
  // The first shot closed the program, so it is put back among the running ones for the next offer
  // to find it.
  c.system.running.insert(kApp);
  c.state.manualCheckCounter = 1;
  c.agent.PerformShot();
  EXPECT_EQ(1u, c.system.Events("run").size());
  EXPECT_TRUE(Debugged(c.system, "The update to version 11 is not run again: version 11 was started before"));
  // A newer offer runs, and its end clears the mark.
  c.Info("NewSetup", "VersionNew", "12");
  // The stamp changes along with the version, since an offer under a stamp already recorded has to
  // wait for the re-ask time.
  c.Info("NewSetup", "Stamp", "3");
  c.agent.PerformShot();
  EXPECT_EQ(2u, c.system.Events("run").size());
  EXPECT_EQ("12", c.Stored("VersionOriginal"));
  EXPECT_EQ("0", c.Stored("VersionUnderWay"));
}

// ---- checks before parsing ----

TEST(AgentChecksFirst, NoPackageIsReadBeforeItsDigestAndSignatureHold) {
  // The last row asks for neither check and expects the token to be read. It shows that the
  // counter does move, so the zeros expected in the first two rows mean something.
  const struct {
    const char* what;
    bool withKey;
    const char* digest;  // SHA256OfUpdateFile
    bool signedPackage;
    bool tokenRead;
  } rows[] = {
      {"digest wrong", false, "0000000000000000000000000000000000000000000000000000000000000000", false, false},
      {"signature missing", true, "", false, false},
      {"both hold", true, "", true, true},
      {"neither asked", false, "", false, true},
  };
  for (const auto& row : rows) {
    Offer c;
    AgentIdentity identity = autoupdatetest::AgentFixture::Identity();
    if (row.withKey) identity.publicKey = "KEY";
    // A second agent over the same state, settings and system, because the fixture's own agent was
    // built with the identity that has no key.
    Agent agent(c.state, c.settings, c.system, identity);
    if (*row.digest) c.Info("NewSetup", "SHA256OfUpdateFile", row.digest);
    if (row.signedPackage)
      c.system.web[std::string(kPackageUrl) + ".sig"] = FakeSystem::SignatureOf(std::string(1000, 'P'), "KEY");
    std::string errorText;
    // The result and the error text are left unchecked here; only whether the package was parsed
    // matters.
    agent.DownloadFileAU("http://upd.example/pkg", "Setup.exe", kUpdateFileKind, errorText);
    EXPECT_EQ(row.tokenRead, c.system.tokenReads > 0) << row.what;
  }
}

// ---- offers of this product ----

TEST(ProductToken, OnlyThisProductsTokenPasses) {
  // An empty answer means that the token is accepted; any other text is the reason for refusing
  // it.
  const std::string own = StoredToken();
  EXPECT_EQ("", ProductTokenProblem(own, own));
  EXPECT_EQ("", ProductTokenProblem("  " + own + " ", own));
  // The same plain token scrambled with another key is the same product.
  EXPECT_EQ("", ProductTokenProblem(testpkg::ScrambleToken(autoupdatetest::kPlainToken, 4, 1, 0x33, 0x17), own));
  EXPECT_TRUE(Contains(ProductTokenProblem("", own), "names no product"));
  EXPECT_TRUE(Contains(ProductTokenProblem("ZZZZ", own), "is no package token"));
  EXPECT_TRUE(Contains(ProductTokenProblem(StoredToken("OTHER-PRODUCT"), own), "another product"));
  // An agent that has no token of its own refuses even a well-formed one, as there is nothing to
  // compare it with.
  EXPECT_TRUE(Contains(ProductTokenProblem(own, ""), "no token"));
}

// ---- small rules ----

TEST(InformPlacement, AnySizeIsCentredWithoutOverflow) {
  // The origin is half of the outer size less the inner one: (800 - 360) / 2 = 220. INT_MAX -
  // INT_MIN is 4294967295, which does not fit in 32 bits, yet its half is INT_MAX again. So the
  // difference has to be taken in a wider type and halved before it is narrowed.
  EXPECT_EQ(220, CentredOrigin(800, 360));
  EXPECT_EQ(INT_MAX, CentredOrigin(INT_MAX, INT_MIN));
  EXPECT_EQ(-1073741823, CentredOrigin(1, INT_MAX));
  EXPECT_EQ(1073742224, CentredOrigin(800, INT_MIN));
}

TEST(RunningProcessPath, QuotesAndBlanksGo) {
  EXPECT_EQ("C:\\App\\App.exe", UnquotedPath("\"C:\\App\\App.exe\""));
  // Blanks go outside the quotes and then inside them, while the blank within the folder name
  // stays.
  EXPECT_EQ("C:\\A p\\App.exe", UnquotedPath("  \" C:\\A p\\App.exe \"  "));
  EXPECT_EQ("C:\\App\\App.exe", UnquotedPath("C:\\App\\App.exe"));
  // A quote without its partner is left in place; only a full pair is removed.
  EXPECT_EQ("\"C:\\App\\App.exe", UnquotedPath("\"C:\\App\\App.exe"));
  EXPECT_EQ("", UnquotedPath("\"\""));
}

TEST(UserShell, TheShellWindowsProcessElseExplorerOfThisSession) {
  const std::vector<ProcessEntry> processes = {
      {10, "explorer.exe", 0}, {20, "App.exe", 1}, {30, "EXPLORER.EXE", 1}, {40, "explorer.exe", 1}};
  // The process of the shell window wins without being looked up: 7 is not in the list at all.
  EXPECT_EQ(7u, UserShellProcess(7, processes, 1));
  // Without a shell window the first match in list order counts, with letter case ignored. That is
  // 30, not 40; 10 is passed over because it belongs to session 0.
  EXPECT_EQ(30u, UserShellProcess(0, processes, 1));
  EXPECT_EQ(10u, UserShellProcess(0, processes, 0));
  EXPECT_EQ(0u, UserShellProcess(0, processes, 2));
  EXPECT_EQ(0u, UserShellProcess(0, {}, 1));
}

TEST(UserShell, TheBrowserCommandTakesOneAddressOnly) {
  EXPECT_EQ("\"C:\\Windows\\system32\\rundll32.exe\" url.dll,FileProtocolHandler https://kavro.example/get?a=1",
            BrowserCommandLine("C:\\Windows\\system32\\", " https://kavro.example/get?a=1 "));
  // An address that holds a quote, a line break or nothing gives an empty command line instead of
  // a repaired one, so no further arguments can follow the address.
  EXPECT_EQ("", BrowserCommandLine("C:\\W\\", "https://x.example/\" & calc"));
  EXPECT_EQ("", BrowserCommandLine("C:\\W\\", "https://x.example/\r\nnext"));
  EXPECT_EQ("", BrowserCommandLine("C:\\W\\", ""));
}

TEST(InformPageToken, TheRecordKeepsItsTokenFieldForTheStrictDecoder) {
  const TokenRecord record = TGFileInfo::ReadTokenRecord("NEWS|" + StoredToken() + "|x|y|text");
  EXPECT_EQ(StoredToken(), record.scrambled);
  // The fallback text turns a failed decoding into a readable mismatch instead of an exception.
  EXPECT_EQ(autoupdatetest::kPlainToken, TryDecodeToken(record.scrambled).value_or("none"));
  const TokenRecord broken = TGFileInfo::ReadTokenRecord("NEWS|12345|x|y|text");
  EXPECT_FALSE(TryDecodeToken(broken.scrambled).has_value());
}

// ---- the accepted INFO file ----

TEST(PinnedInfo, TheAcceptedBytesAreReadNotThePath) {
  autoupdatetest::MemoryIni inner;
  inner.Write("C:\\A\\P.info", "NewSetup", "RunningProcess", "C:\\Evil.exe");
  inner.Write("C:\\A\\P.original", "OriginalSetup", "VersionOriginal", "10");
  PinnedIniStore store(inner);
  // Until a text is pinned, reads of this path go through to the inner store.
  EXPECT_EQ("C:\\Evil.exe", store.Read("C:\\A\\P.info", "NewSetup", "RunningProcess", ""));
  // The pinned text tests the parsing rules together: blanks inside the section brackets and
  // around the key, other letter case, quotes around the value, and a key given twice, of which
  // the first counts. The inner store keeps its old value, so a read that still went to the path
  // would give C:\Evil.exe.
  store.Pin("C:\\A\\P.info", "[General]\r\nAutoInform=0\r\n[ newsetup ]\r\n  runningprocess =  \"C:\\App.exe\" \r\n"
                             "RunningProcess=second\r\nVersionNew=\r\n");
  EXPECT_EQ("C:\\App.exe", store.Read("c:\\a\\p.INFO", "NewSetup", "RunningProcess", "x"));
  EXPECT_EQ("d", store.Read("C:\\A\\P.info", "NewSetup", "VersionNew", "d")) << "an empty value reads as the fallback";
  EXPECT_EQ("d", store.Read("C:\\A\\P.info", "Missing", "Key", "d"));
  EXPECT_EQ("0", store.Read("C:\\A\\P.info", "General", "AutoInform", "d"));
  // Pinning covers one file. Other paths are still read from and written to the inner store, which
  // the agent's own state relies on.
  EXPECT_EQ("10", store.Read("C:\\A\\P.original", "OriginalSetup", "VersionOriginal", ""));
  EXPECT_TRUE(store.Write("C:\\A\\P.original", "OriginalSetup", "Stamp", "3"));
  EXPECT_EQ("3", inner.Stored("C:\\A\\P.original", "OriginalSetup", "Stamp"));
}
