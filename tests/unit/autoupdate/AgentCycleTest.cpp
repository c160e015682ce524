// The agent's cycles against the recording machine: DownloadFileAU for the three kinds and its
// checks, the update cycle with its questions, shut-down methods, package run and restarts, the
// inform cycle, and the pure rules beside them (inform layout, transfer bound).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentTexts.h"
#include "stub/autoupdate/InformLayout.h"
#include "stub/autoupdate/TransferBound.h"
#include "stub/net/TransferRules.h"
#include "tests/unit/autoupdate/AgentFakes.h"

using namespace autoupdate;
using autoupdatetest::kNow;
using autoupdatetest::kPackageUrl;
using autoupdatetest::kFetched;
using autoupdatetest::kApp;
using autoupdatetest::AgentFixture;
using autoupdatetest::StoredToken;

namespace {

// Served both as an INFO file and as a package, to show that a web server's error page is
// recognised in either place.
constexpr const char* kErrorPage =
    "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>404</body>\r\n</html>\r\n";

// An offer that passes the decision: version 10 installed, 11 offered, the program running.
struct Cycle : AgentFixture {
  Cycle() {
    autoupdatetest::OfferUpdateOfTheRunningProgram(*this, system);
    // Each text becomes its own key plus the placeholder. A box reading "[s11 Kavro]" thus proves
    // both which text was chosen and that PROG_NAME was replaced by the ProgramName set below.
    for (const char* key : {"s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20"})
      Original("AutoUpdate", key, std::string("[") + key + " PROG_NAME]");
    Info("NewSetup", "ProgramName", "Kavro");
    Info("NewSetup", "RestartProcess", "1");
    system.web[InfoUrl()] = "[NewSetup]";
  }
  // Reads the stored value rather than anything the agent holds, so it shows whether the new
  // version was really recorded: "10" before an update, "11" after it.
  std::string VersionOriginal() const {
    return ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal");
  }
  // Picks the events that begin with one of the three box kinds, in the order they were shown.
  // Matching at position 0 keeps out events that merely contain such a word.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& event : system.events)
      if (event.rfind("confirm", 0) == 0 || event.rfind("attention", 0) == 0 || event.rfind("error", 0) == 0)
        boxes.push_back(event);
    return boxes;
  }
};

// Download question, install question and finish message are all switched on here, so the log
// holds the longest regular course of the cycle.
TEST(UpdateCycle, EveryStepInOrder) {
  Cycle c;
  c.Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  c.Info("NewSetup", "RequestConfirmationBeforeInstall", "1");
  c.Info("NewSetup", "InformFinish", "1");
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  // The whole log is compared, so an extra, missing or misplaced action fails the test. The order
  // matters: the token is read before the program is closed, the wait comes before the package
  // runs, the package is removed after its run, and the restart is last.
  const std::vector<std::string> expected = {
      "confirm 0 [Confirm] [s11 Kavro][s13 Kavro]",
      "notify 41 1",
      "show",
      "status Downloading UPDATE File...",
      std::string("download ") + kPackageUrl + " -> " + kFetched,
      "hide",
      "notify 41 2",
      "confirm 0 [Confirm] [s14 Kavro]",
      std::string("token ") + kApp,
      std::string("close ") + kApp,
      std::string("wait ") + kApp,
      "notify 42 1",
      std::string("run ") + kFetched + " /OriginalInfoFile=\"C:\\Agent\\Product.info\" foreground",
      "notify 42 2",
      std::string("remove ") + kFetched,
      "confirm 1 [Confirm] [s16 Kavro][s17 Kavro]",
      std::string("start \"") + kApp + "\" shown as user of " + kApp,
  };
  EXPECT_EQ(expected, c.system.events);
  EXPECT_EQ("11", c.VersionOriginal());
  // The busy state is recorded at the moment of the download and of the run, since looking at it
  // after the cycle would miss both values.
  EXPECT_EQ((std::vector<int>{kBusyDownloading}), c.system.busyAtDownload);
  EXPECT_EQ((std::vector<int>{kBusyUpdating}), c.system.busyAtRun);
  // The package is announced with 1000 bytes and the limit lies 100 above that.
  EXPECT_EQ(1100u, c.system.downloads[0].limits.byteLimit) << "an update may bring its announced size";
  // In whole numbers 1000 * 1000 / 16384 is 61, so the deadline is 60061 ms.
  EXPECT_EQ(1000u * 1000 / 16384 + 60000, c.system.downloads[0].limits.overallMs) << "its size at 16 KiB/s, and a minute";
  EXPECT_EQ(60000u, c.system.downloads[0].limits.stallMs);
  EXPECT_TRUE(c.system.Traced("Shut Down Process() - START  (C:\\App\\App.exe)  Method: Using WM_CLOSE"));
  EXPECT_TRUE(c.system.Traced("PerformAutoUpdate() - END    Result=TRUE"));
}

// The questions follow the four flags; the Force flags tell instead of asking.
TEST(UpdateCycle, QuestionsByFlags) {
  // A Force flag has an effect only together with its own question flag, as the row with both
  // Force flags alone shows no box. The first box also depends on the install flag: s12 or s18
  // when no second box will follow, s13 or s19 when one will.
  const struct {
    const char *download, *downloadForce, *install, *installForce;
    std::vector<std::string> boxes;
  } rows[] = {
      {"1", "0", "0", "0", {"confirm 0 [Confirm] [s11 Kavro][s12 Kavro]"}},
      {"1", "0", "1", "0", {"confirm 0 [Confirm] [s11 Kavro][s13 Kavro]", "confirm 0 [Confirm] [s14 Kavro]"}},
      {"1", "1", "0", "0", {"attention 2 [Attention] [s11 Kavro][s18 Kavro]"}},
      {"1", "1", "1", "1", {"attention 2 [Attention] [s11 Kavro][s19 Kavro]", "attention 2 [Attention] [s20 Kavro]"}},
      {"0", "0", "1", "0", {"confirm 0 [Confirm] [s14 Kavro]"}},
      {"0", "1", "0", "1", {}},
      {"yes", "0", "true", "0", {}},  // only "1" is true
  };
  for (const auto& row : rows) {
    // A fresh Cycle for each row keeps events and recorded versions from leaking into the next
    // one.
    Cycle c;
    c.Info("NewSetup", "RequestConfirmationBeforeDownload", row.download);
    c.Info("NewSetup", "RequestConfirmationBeforeDownloadForce", row.downloadForce);
    c.Info("NewSetup", "RequestConfirmationBeforeInstall", row.install);
    c.Info("NewSetup", "RequestConfirmationBeforeInstallForce", row.installForce);
    EXPECT_TRUE(c.agent.PerformAutoUpdate());
    EXPECT_EQ(row.boxes, c.Boxes()) << row.download << row.downloadForce << row.install << row.installForce;
  }
}

TEST(UpdateCycle, NoToAQuestionEndsTheCycle) {
  for (const char* flag : {"RequestConfirmationBeforeDownload", "RequestConfirmationBeforeInstall"}) {
    Cycle c;
    c.Info("NewSetup", flag, "1");
    // 7 is the No answer. With the first flag it comes before anything is fetched, with the second
    // after the package has arrived, so the check for a leftover file matters in the second round.
    c.system.answers = {7};
    EXPECT_FALSE(c.agent.PerformAutoUpdate()) << flag;
    EXPECT_TRUE(c.system.Events("run").empty()) << flag;
    EXPECT_TRUE(c.system.Events("close").empty()) << flag;
    EXPECT_EQ(0u, c.system.files.count(kFetched)) << "a declined package does not stay behind";
    // The old version stays recorded, since nothing was installed.
    EXPECT_EQ("10", c.VersionOriginal());
  }
}

TEST(UpdateCycle, TransientSettingsWinOverTheInfoFile) {
  Cycle c;
  c.Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  // Each transient value contradicts or adds to the INFO file: 0 silences the question just
  // switched on, the background setting changes the end of the package's command line, and the
  // last 0 overrides the RestartProcess=1 set by Cycle.
  c.transient.Set(TransientSettings::kRequestConfirmationBeforeDownload, 0);
  c.transient.Set(TransientSettings::kBackgroundUpdate, 1);
  c.transient.Set(TransientSettings::kRestartProcess, 0);
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  EXPECT_TRUE(c.Boxes().empty());
  EXPECT_EQ(std::vector<std::string>{std::string("run ") + kFetched +
                                     " /OriginalInfoFile=\"C:\\Agent\\Product.info\" background"},
            c.system.Events("run"));
  EXPECT_TRUE(c.system.Events("start").empty());
}

// Each method does what its name says; the program is restarted only when it ran before and
// no longer runs.
TEST(UpdateCycle, ShutDownMethods) {
  // The fourth row is a program that ignores WM_CLOSE: the agent waits once, runs the package
  // anyway and starts nothing, because the program is still running. Terminate works on such a
  // program. Unknown and empty names send no request but still wait, whereas "Don't Shut Down"
  // skips the wait too.
  const struct {
    const char* method;
    bool ignores;
    const char* action;  // "" for none
    bool waits, restarted;
  } rows[] = {
      {"Using WM_CLOSE", false, "close", true, true},
      {"Using WM_QUIT", false, "quit-program", true, true},
      {"Using Terminate Process", true, "terminate", true, true},
      {"Using WM_CLOSE", true, "close", true, false},
      {"Don't Shut Down", false, "", false, false},
      {"using wm_close", false, "", true, false},  // names are exact
      {"", false, "", true, false},
  };
  for (const auto& row : rows) {
    Cycle c;
    c.Info("NewSetup", "ShutDownMethod", row.method);
    if (row.ignores) c.system.ignoring.insert(kApp);
    EXPECT_TRUE(c.agent.PerformAutoUpdate()) << row.method;
    // All three actions are counted in each row, so a method that did its own action and another
    // one as well would fail. An empty action matches none of them and expects three zeros.
    for (const char* action : {"close", "quit-program", "terminate"})
      EXPECT_EQ(std::string(row.action) == action ? 1u : 0u, c.system.Events(action).size()) << row.method << action;
    EXPECT_EQ(row.waits ? 1u : 0u, c.system.Events("wait").size()) << row.method;
    EXPECT_EQ(row.restarted ? 1u : 0u, c.system.Events("start").size()) << row.method;
    EXPECT_EQ(1u, c.system.Events("run").size()) << row.method;
  }
}

TEST(UpdateCycle, TheMessageBoxLoopAsksUntilTheProgramIsClosed) {
  Cycle c;
  c.Info("NewSetup", "ShutDownMethod", "Issue a Message Box");
  c.system.programStopsAtBox = 2;  // the user closes it while the second box is open
  c.system.programClosedByUser = kApp;
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  // Two boxes, because the program is gone after the second. The text names the program by its
  // file name, App.exe, not by ProgramName as the other boxes do.
  EXPECT_EQ(std::vector<std::string>(2, "attention 0 [Attention] [s15 App.exe]"), c.Boxes());
  // The program ran before and has stopped, so it is started again although the user closed it by
  // hand.
  EXPECT_EQ(1u, c.system.Events("start").size());
  EXPECT_NE(c.system.debug.end(),
            std::find(c.system.debug.begin(), c.system.debug.end(), "s1=[s15 App.exe]<"));
}

// Escape, the Close command or the agent's end leave the loop; the update does not run over the
// running program.
TEST(UpdateCycle, TheMessageBoxLoopHasAWayOut) {
  // Both rounds must end alike after a single box: either the agent is told to end while the box
  // is open, or the box returns 0. The program stays untouched and the fetched package is deleted.
  for (const bool agentEnds : {false, true}) {
    Cycle c;
    c.Info("NewSetup", "ShutDownMethod", "Issue a Message Box");
    if (agentEnds)
      c.system.endAfterNextBox = true;
    else
      c.system.answers = {0};
    EXPECT_FALSE(c.agent.PerformAutoUpdate());
    EXPECT_EQ(1u, c.system.Events("attention").size());
    EXPECT_TRUE(c.system.Events("run").empty());
    EXPECT_TRUE(c.system.Events("start").empty());
    EXPECT_EQ(0u, c.system.files.count(kFetched));
  }
}

TEST(UpdateCycle, ARunningProcessThatExpandsToNothingShutsNothingDown) {
  Cycle c;
  c.Info("NewSetup", "RunningProcess", "<Nothing>");
  // An expansion made of blanks counts as empty. There is then no program to close, wait for or
  // restart, yet the package still runs.
  c.system.expansions["<Nothing>"] = "  ";
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  for (const char* event : {"close", "wait", "start"}) EXPECT_TRUE(c.system.Events(event).empty()) << event;
  EXPECT_EQ(1u, c.system.Events("run").size());
}

// InformFinish is on, so a finish message would appear if the agent took the run for a success.
// The restart happens without a box, as the question about it belongs to that message.
TEST(UpdateCycle, APackageThatDoesNotCompleteLeavesTheVersion) {
  Cycle c;
  c.Info("NewSetup", "InformFinish", "1");
  c.system.runCompletes = false;
  EXPECT_FALSE(c.agent.PerformAutoUpdate());
  EXPECT_EQ("10", c.VersionOriginal());
  EXPECT_TRUE(c.Boxes().empty()) << "no finish message";
  EXPECT_EQ(1u, c.system.Events("start").size()) << "the stopped program still comes back";
  EXPECT_EQ(0u, c.system.files.count(kFetched));
}

// A manual check overrides both question flags and reports the finish although this test does not
// set InformFinish. With RestartProcess at 0 the message is s16 alone; with a restart pending, the
// tests beside this one see s16 and s17 in a question instead.
TEST(UpdateCycle, AManualCheckAsksNothingShowsTheDownloadAndTheFinish) {
  Cycle c;
  c.Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  c.Info("NewSetup", "RequestConfirmationBeforeInstall", "1");
  c.Info("NewSetup", "RestartProcess", "0");
  c.state.manualCheckCounter = 1;
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  EXPECT_EQ(std::vector<std::string>{"attention 1 [Attention] [s16 Kavro]"}, c.Boxes());
  // In the automatic cycle the window is shown and hidden by separate events; here the request
  // itself carries the flag.
  EXPECT_TRUE(c.system.downloads[0].showWindow);
  EXPECT_TRUE(c.system.Events("show").empty()) << "the download itself shows the window";
}

// No at this point concerns the restart alone: the package has already run, so the cycle still
// returns true.
TEST(UpdateCycle, DecliningTheRestartLeavesTheProgramClosed) {
  Cycle c;
  c.Info("NewSetup", "InformFinish", "1");
  c.system.answers = {7};
  EXPECT_TRUE(c.agent.PerformAutoUpdate());
  EXPECT_EQ(std::vector<std::string>{"confirm 1 [Confirm] [s16 Kavro][s17 Kavro]"}, c.Boxes());
  EXPECT_TRUE(c.system.Events("start").empty());
}

// Only the file-name part of the INFO file's name counts, and only a plain file name is fetched.
TEST(UpdateCycle, UpdateFileNames) {
  // Folders before the last slash or backslash are dropped, so the first two names lead to the
  // same address and local file. A device name, a wildcard and a name that ends in a backslash
  // leave nothing that may be fetched, and the cycle fails without a download.
  const struct {
    const char* name;
    const char* url;  // "" when nothing may be fetched
    const char* local;
  } rows[] = {
      {"updates/Setup.exe", kPackageUrl, kFetched},
      {"..\\..\\Windows\\Setup.exe", kPackageUrl, kFetched},
      {"CON", "", ""},
      {"Set*.exe", "", ""},
      {"dir\\", "", ""},
  };
  for (const auto& row : rows) {
    Cycle c;
    c.Info("NewSetup", "NameOfUpdateFile", row.name);
    // A row's first URL character tells whether a fetch is expected; an empty URL starts with the
    // terminating zero.
    EXPECT_EQ(*row.url != 0, c.agent.PerformAutoUpdate()) << row.name;
    if (*row.url) {
      EXPECT_EQ(std::string(row.url), c.system.downloads.at(0).url);
      EXPECT_EQ(std::string(row.local), c.system.downloads.at(0).destFile);
      EXPECT_EQ(std::string("run ") + row.local + " /OriginalInfoFile=\"C:\\Agent\\Product.info\" foreground",
                c.system.Events("run").at(0));
      EXPECT_EQ(0u, c.system.files.count(row.local));
    } else {
      EXPECT_TRUE(c.system.downloads.empty()) << row.name;
      EXPECT_TRUE(c.system.Events("run").empty()) << row.name;
    }
  }
}

TEST(UpdateCycle, TheAgentRestartsItselfUnlessItIsToEnd) {
  Cycle c;
  c.transient.Set(TransientSettings::kAskBeforeProbe, 1);
  c.agent.ReStartAutoUpdateExe();
  // The new agent is started before the old one is destroyed. The one transient setting made here
  // is handed over as the leading 1 of the list, and the settings left alone appear as 255.
  EXPECT_EQ((std::vector<std::string>{"start \"C:\\Agent\\Product.exe\" /_ZZ=99 /WAIT=10 "
                                      "/TRANSIENT=|1|255|255|255|255|255|255|255| hidden",
                                      "destroy"}),
            c.system.events);
  Cycle counting;
  // With a shut-down count of 2 the method neither starts nor destroys anything, but it still runs
  // to its end and traces it.
  counting.state.shutdownCount = 2;
  counting.agent.ReStartAutoUpdateExe();
  EXPECT_TRUE(counting.system.events.empty());
  EXPECT_TRUE(counting.system.Traced(".. ReStartAutoUpdateExe() - End"));
}

// A probe that finds the offer records it, updates and hands over to a fresh agent.
TEST(UpdateCycle, AProbeThatUpdatesRestartsTheAgent) {
  Cycle c;
  // The stored stamp differs from the offered 2, and the probe must replace it and note the time
  // of asking before the update follows.
  c.Original("OriginalSetup", "Stamp", "1");
  c.agent.PerformShot();
  EXPECT_EQ("2", c.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "Stamp"));
  EXPECT_EQ(std::to_string(kNow), c.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "ReAskSecondsLast"));
  EXPECT_EQ("11", c.VersionOriginal());
  // Must stop the test when the log is empty, because calling back() on an empty vector is
  // undefined.
  ASSERT_FALSE(c.system.events.empty());
  EXPECT_EQ("destroy", c.system.events.back());
  EXPECT_TRUE(c.system.Traced("GetOkToPerformAU = 6 - OK"));
}

// ---- DownloadFileAU ----

TEST(DownloadFile, AnInfoErrorPageIsAFailureAndStillTheLocalInfoFile) {
  Cycle c;
  // The server answers normally, but with an error page as the body. The call fails, and the page
  // is nevertheless stored under the local INFO name.
  c.system.web[c.InfoUrl()] = kErrorPage;
  std::string errorText;
  EXPECT_FALSE(c.agent.DownloadFileAU(c.Identity().infoUrl, autoupdatetest::kInfoFile, kInfoFileKind, errorText));
  EXPECT_EQ(std::string("<B>404 File Not Found...</B><P><P>URL:  ") + c.InfoUrl() +
                ".<P><P>Please make sure the file is available and access is allowed to this file.",
            errorText);
  EXPECT_EQ(kErrorPage, c.system.files[autoupdatetest::kInfoFile]);
  // 1 << 20 is 1048576 bytes, a fixed bound for INFO files that does not depend on an announced
  // size.
  EXPECT_EQ(1u << 20, c.system.downloads.at(0).limits.byteLimit);
  EXPECT_EQ(60000u, c.system.downloads.at(0).limits.overallMs);
  EXPECT_TRUE(c.system.downloads.at(0).destFile.empty()) << "an INFO file comes into memory";
}

TEST(DownloadFile, InfoFileOutcomes) {
  // An empty body and an unreachable server both fail and leave an empty local file. The last row
  // is one byte above the limit of 1048576 and comes from a folder, so the bound holds for copied
  // files as well as for downloads.
  const struct {
    const char* body;     // nullptr: the server is not reached
    bool fromFolder;      // the base is a folder holding the file
    std::size_t bigFile;  // a folder file of that size instead
    bool ok;
    const char* localInfo;
  } rows[] = {
      {"[NewSetup]\r\nVersionNew=11\r\n", false, 0, true, "[NewSetup]\r\nVersionNew=11\r\n"},
      {"", false, 0, false, ""},
      {nullptr, false, 0, false, ""},
      {"[NewSetup]", true, 0, true, "[NewSetup]"},
      {"", true, (1 << 20) + 1, false, ""},
  };
  for (const auto& row : rows) {
    Cycle c;
    std::string base = c.Identity().infoUrl;
    // Removes the page that Cycle serves, or the row without a server would still find one.
    c.system.web.clear();
    if (row.fromFolder) {
      base = "D:\\au";
      c.system.files["D:\\au\\Product.info"] = row.bigFile ? std::string(row.bigFile, 'x') : row.body;
    } else if (row.body) {
      c.system.web[c.InfoUrl()] = row.body;
    }
    std::string errorText;
    const std::string what = row.body ? row.body : "(no server)";
    EXPECT_EQ(row.ok, c.agent.DownloadFileAU(base, autoupdatetest::kInfoFile, kInfoFileKind, errorText)) << what;
    // Indexing gives an empty string for an absent file too, so an expected "" covers both a
    // missing and an empty local file.
    EXPECT_EQ(row.localInfo, c.system.files[autoupdatetest::kInfoFile]);
    if (row.fromFolder) {
      EXPECT_TRUE(c.system.downloads.empty());
    }
    if (row.bigFile) {
      EXPECT_EQ(kTooLargeText, errorText);
    }
    EXPECT_EQ("status Downloading INFO File...", c.system.Events("status").at(0));
  }
}

TEST(DownloadFile, AnInfoFileLargerThanAnyInfoFileIsNotKept) {
  Cycle c;
  // One byte above the limit, this time from the web. Here the address stands before the text,
  // while the folder case above reports the text alone.
  c.system.web[c.InfoUrl()] = std::string((1 << 20) + 1, 'x');
  std::string errorText;
  EXPECT_FALSE(c.agent.DownloadFileAU(c.Identity().infoUrl, autoupdatetest::kInfoFile, kInfoFileKind, errorText));
  EXPECT_EQ(c.InfoUrl() + " --- " + kTooLargeText, errorText);
  EXPECT_EQ("", c.system.files[autoupdatetest::kInfoFile]);
}

// The fetched package is accepted only when it is there, has the announced size and carries
// this product's token; otherwise it is deleted and the user told.
TEST(DownloadFile, TheChecksOfAFetchedPackage) {
  // With 1000 bytes announced, 1099 still pass and 1100 do not, so the size check is stricter by
  // one byte than the transfer limit of 1100 seen in EveryStepInOrder. The last row has a wrong
  // size and no token as well, yet the page's own 404 message is the one shown.
  const struct {
    std::string body;
    std::string token;
    std::string box;
  } rows[] = {
      {std::string(1000, 'P'), StoredToken(), ""},
      {std::string(1099, 'P'), StoredToken(), ""},
      {std::string(1000, 'P'), StoredToken("OTHER-PRODUCT"), "error 0 [Error] Bad Secret Token!"},
      {std::string(1000, 'P'), "", "error 0 [Error] Bad Secret Token!"},
      {std::string(1100, 'P'), StoredToken(), "error 0 [Error] Download file size error"},
      {kErrorPage, "", std::string("error 0 [Error] <B>404 File Not Found...</B><P><P>URL:  ") + kPackageUrl +
                           ".<P><P>Please make sure the file is available and access is allowed to this file."},
  };
  for (const auto& row : rows) {
    Cycle c;
    c.system.web[kPackageUrl] = row.body;
    c.system.webTokens[kPackageUrl] = row.token;
    std::string errorText;
    const bool ok = c.agent.DownloadFileAU("http://upd.example/pkg", "Setup.exe", kUpdateFileKind, errorText);
    EXPECT_EQ(row.box.empty(), ok) << row.box;
    // A refused package is reported by its box; the error text stays empty and is kept for failed
    // transfers.
    EXPECT_EQ("", errorText);
    EXPECT_EQ(row.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.box}, c.Boxes());
    EXPECT_EQ(ok ? 1u : 0u, c.system.files.count(kFetched)) << row.box;
  }
}

TEST(DownloadFile, APackageThatNeverArrivedFailsItsCheck) {
  Cycle c;
  c.system.web.erase(kPackageUrl);
  // The transfer itself reports no failure, so the refusal has to come from the check: a file that
  // is not there has no token to match.
  c.system.webErrors[kPackageUrl] = "";  // no error text, no file: a server without Content-Length
  std::string errorText;
  EXPECT_FALSE(c.agent.DownloadFileAU("http://upd.example/pkg", "Setup.exe", kUpdateFileKind, errorText));
  EXPECT_EQ(std::vector<std::string>{"error 0 [Error] Bad Secret Token!"}, c.Boxes());
}

// Download errors are shown only when the user was asked before the download.
TEST(DownloadFile, ErrorMessages) {
  // The wording follows the base: a full drive or UNC path is "not Found", while web addresses and
  // relative paths are "Unable to Download". An abort replaces either text and leaves out the
  // address. The last row repeats the first without the question flag and shows no box.
  const struct {
    const char* base;
    bool confirm, aborted;
    const char* box;
  } rows[] = {
      {"http://upd.example/pkg", true, false,
       "attention 0 [Attention] http://upd.example/pkg/Setup.exe<P><P>Unable to Download File!"},
      // A drive or UNC path is never asked of a web server.
      {"E:\\missing", true, false, "attention 0 [Attention] E:\\missing\\Setup.exe<P><P>File not Found!"},
      {"\\\\srv\\missing", true, false, "attention 0 [Attention] \\\\srv\\missing\\Setup.exe<P><P>File not Found!"},
      {"updates\\sub", true, false, "attention 0 [Attention] updates\\sub\\Setup.exe<P><P>Unable to Download File!"},
      {"http://upd.example/pkg", true, true, "attention 0 [Attention] File Download Aborted!"},
      {"http://upd.example/pkg", false, false, nullptr},
  };
  for (const auto& row : rows) {
    Cycle c;
    c.Info("NewSetup", "RequestConfirmationBeforeDownload", row.confirm ? "1" : "0");
    c.system.web.clear();
    if (row.aborted) {
      c.system.web[kPackageUrl] = "partial";
      c.system.webErrors[kPackageUrl] = "Download Aborted";
      c.system.abortDuringDownload = true;
    }
    std::string errorText;
    EXPECT_FALSE(c.agent.DownloadFileAU(row.base, "Setup.exe", kUpdateFileKind, errorText)) << row.base;
    // Holds in the silent row too: the caller learns of the error whether or not the user was
    // told.
    EXPECT_FALSE(errorText.empty());
    EXPECT_EQ(row.box ? std::vector<std::string>{row.box} : std::vector<std::string>{}, c.Boxes()) << row.base;
  }
}

TEST(DownloadFile, APackageOnADrivePathIsCopiedNotDownloaded) {
  Cycle c;
  c.Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  // The size matches the announcement and the token fits, because a copied package goes through
  // the same checks as a downloaded one.
  c.system.files["E:\\updates\\Setup.exe"] = std::string(1000, 'P');
  c.system.tokens["E:\\updates\\Setup.exe"] = StoredToken();
  std::string errorText;
  EXPECT_TRUE(c.agent.DownloadFileAU("E:\\updates", "Setup.exe", kUpdateFileKind, errorText));
  EXPECT_TRUE(c.system.downloads.empty());
  EXPECT_EQ(std::vector<std::string>{std::string("copy E:\\updates\\Setup.exe -> ") + kFetched},
            c.system.Events("copy"));
  EXPECT_EQ(10, c.system.bars[1]) << "ten steps between a reset and the end";
  EXPECT_EQ(2, c.system.bars[0]);
}

// A copy that fails (the old copy read-only, the disk full) leaves an older package under the
// name: it is a failed fetch, and the older file is neither checked nor kept.
TEST(DownloadFile, ACopyThatFailsIsAFailureAndTheOldFileGoes) {
  Cycle c;
  c.system.files["E:\\updates\\Setup.exe"] = std::string(1000, 'P');
  c.system.tokens["E:\\updates\\Setup.exe"] = StoredToken();
  // The older file has the right size and a matching token, so it would pass the checks if the
  // agent went on after the failed copy. The false result therefore shows that the failure of the
  // copy itself is noticed.
  c.system.files[kFetched] = std::string(1000, 'O');
  c.system.tokens[kFetched] = StoredToken();
  c.system.failingCopies.insert(kFetched);
  std::string errorText;
  EXPECT_FALSE(c.agent.DownloadFileAU("E:\\updates", "Setup.exe", kUpdateFileKind, errorText));
  EXPECT_EQ(std::string("E:\\updates\\Setup.exe --- Unable to copy the file to ") + kFetched, errorText);
  EXPECT_EQ(0u, c.system.files.count(kFetched));
  EXPECT_EQ(std::vector<std::string>{}, c.system.readUnheld) << "nothing of the old file was read";
}

// A relative path names no file on disk, whatever lies in the working folder: a plain word is a
// host's name, a path with a backslash no source at all.
TEST(DownloadFile, ARelativePathIsNeverReadFromDisk) {
  const struct {
    const char* base;
    const char* url;  // what is asked of a web server, if anything
  } rows[] = {{"updates", "updates/Setup.exe"}, {"updates\\sub", nullptr}, {"..\\updates", nullptr},
              {"C:updates", nullptr}, {"\\updates", nullptr}};
  for (const auto& row : rows) {
    Cycle c;
    // A fitting package is placed exactly where the relative path would lead. If the agent tried
    // the disk, it would find the file and succeed, and the expectations below would show it.
    const std::string besides = std::string(row.base) + "\\Setup.exe";
    c.system.files[besides] = std::string(1000, 'P');
    c.system.tokens[besides] = StoredToken();
    std::string errorText;
    // The call fails for the plain word as well: the agent asks a web server for
    // updates/Setup.exe, and that address offers no package.
    EXPECT_FALSE(c.agent.DownloadFileAU(row.base, "Setup.exe", kUpdateFileKind, errorText)) << row.base;
    EXPECT_TRUE(c.system.Events("copy").empty()) << row.base;
    EXPECT_EQ(0u, c.system.files.count(kFetched)) << row.base;
    EXPECT_EQ(std::vector<std::string>{}, c.system.readUnheld) << row.base;
    std::vector<std::string> asked;
    for (const auto& download : c.system.downloads) asked.push_back(download.url);
    EXPECT_EQ(row.url ? std::vector<std::string>{row.url} : std::vector<std::string>{}, asked) << row.base;
  }
}

TEST(DownloadFile, TestModeNeverAsksTheWeb) {
  Cycle c;
  // TestModeURL takes the place of the base passed to the call. Nothing lies in T:\au, so the
  // fetch fails, and the valid package at the original address must not be used instead.
  c.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
  EXPECT_TRUE(c.agent.CheckTestMode(true));
  std::string errorText;
  EXPECT_FALSE(c.agent.DownloadFileAU("http://upd.example/pkg", "Setup.exe", kUpdateFileKind, errorText));
  EXPECT_TRUE(c.system.downloads.empty());
  EXPECT_TRUE(c.system.Traced("Download START: T:\\au\\Setup.exe"));
  EXPECT_TRUE(c.system.Traced("TestMode=TRUE"));
}

// ---- The inform cycle ----

struct Inform : Cycle {
  // The announced size of 40 is only a starting value, which Page replaces at the end. The blanks
  // around the download address are there to be trimmed.
  Inform() {
    Info("General", "AutoInform", "1");
    Info("AutoInform", "NameOfInformFile", "News.txt");
    Info("AutoInform", "SizeOfInformFile", "40");
    Info("AutoInform", "DownloadURL_INFORM", "  https://kavro.example/get  ");
    Page("Version 11 is out.");
  }
  // The page has four fields before its text, the second of which is the token. The announced size
  // is recomputed from the finished page, so a test can change text or token without failing the
  // size check by accident.
  void Page(const std::string& text, const std::string& token = StoredToken()) {
    system.web["http://upd.example/pkg/News.txt"] = "NEWS|" + token + "|x|y|" + text;
    Info("AutoInform", "SizeOfInformFile", std::to_string(system.web["http://upd.example/pkg/News.txt"].size()));
  }
};

TEST(InformCycle, ThePageIsShownAndTheVersionCountsAsInformed) {
  Inform c;
  // Width is set and height is not: the request must show 500 for the one and the standing value
  // of 360 for the other.
  c.Info("AutoInform", "AutoInformW", "500");
  c.Original("MsgBox", "FontName", "Arial");
  EXPECT_TRUE(c.agent.PerformAutoInform());
  ASSERT_EQ(1u, c.system.informs.size());
  const InformRequest& shown = c.system.informs[0];
  EXPECT_EQ("New Version", shown.title);
  EXPECT_EQ("Download", shown.buttonCaption);
  EXPECT_EQ("https://kavro.example/get", shown.downloadUrl);
  // The four leading fields, token included, are cut off before the text is shown.
  EXPECT_EQ("Version 11 is out.", shown.text);
  EXPECT_EQ(500, shown.width);
  EXPECT_EQ(360, shown.height);
  EXPECT_EQ("Arial", shown.fontName);
  // For an inform cycle, showing the page is what records the new version; no package is involved.
  // The fetched page is deleted afterwards.
  EXPECT_EQ("11", c.VersionOriginal());
  EXPECT_EQ(0u, c.system.files.count("C:\\Agent\\X_Updates\\News.txt"));
  EXPECT_EQ("status Downloading INFORM File...", c.system.Events("status").at(0));
}

TEST(InformCycle, APageWithoutTextOpensTheAddressItself) {
  // With an empty text the address is all there is to present. A web address is opened, no address
  // at all means a failed cycle that leaves version 10, and a local program path is not opened
  // although the version still counts as informed.
  const struct {
    const char* url;
    const char* opened;  // nullptr: nothing
    bool informed;
  } rows[] = {
      {"  https://kavro.example/get  ", "open https://kavro.example/get as shell", true},
      {"", nullptr, false},
      {"C:\\Windows\\System32\\calc.exe", nullptr, true},  // shown as news, never started
  };
  for (const auto& row : rows) {
    Inform c;
    c.Info("AutoInform", "DownloadURL_INFORM", row.url);
    c.Page("");
    EXPECT_EQ(row.informed, c.agent.PerformAutoInform()) << row.url;
    EXPECT_TRUE(c.system.informs.empty());
    EXPECT_EQ(row.opened ? std::vector<std::string>{row.opened} : std::vector<std::string>{},
              c.system.Events("open"));
    EXPECT_EQ(row.informed ? "11" : "10", c.VersionOriginal()) << row.url;
  }
}

TEST(InformCycle, APageOfAnotherProductIsNeverShown) {
  Inform c;
  // Page adjusts the announced size to this text, so the foreign token is the one thing left to
  // refuse. The version stays at 10.
  c.Page("Buy this!", StoredToken("OTHER-PRODUCT"));
  EXPECT_FALSE(c.agent.PerformAutoInform());
  EXPECT_TRUE(c.system.informs.empty());
  EXPECT_EQ(std::vector<std::string>{"error 0 [Error] Bad Secret Token!"}, c.Boxes());
  EXPECT_EQ("10", c.VersionOriginal());
}

// ---- Rules ----

TEST(InformLayoutRules, ControlsFollowTheClientArea) {
  // The expected numbers follow from the client size: text width 344 - 3 = 341, text height 322 -
  // 43 = 279, button centred at (344 - 160) / 2 = 92 and placed at 322 - 33 = 289. The strip under
  // the text begins where the text ends.
  const InformLayout withButton = LayOutInform(344, 322, true);
  EXPECT_EQ(3, withButton.text.x);
  EXPECT_EQ(0, withButton.text.y);
  EXPECT_EQ(341, withButton.text.width);
  EXPECT_EQ(279, withButton.text.height);
  EXPECT_EQ(92, withButton.button.x);
  EXPECT_EQ(289, withButton.button.y);
  EXPECT_EQ(160, withButton.button.width);
  EXPECT_EQ(25, withButton.button.height);
  EXPECT_EQ(279, withButton.stripTop);
  // The distances to the lower edge stay fixed as the window grows: at height 500 the button sits
  // at 467 and the text is 457 high.
  const InformLayout bigger = LayOutInform(600, 500, true);
  EXPECT_EQ(500 - 33, bigger.button.y);
  EXPECT_EQ(500 - 43, bigger.text.height);
  // Without a button nothing is reserved below, so the text takes the full height.
  const InformLayout alone = LayOutInform(344, 322, false);
  EXPECT_FALSE(alone.hasButton);
  EXPECT_EQ(322, alone.text.height);
  EXPECT_EQ(0, alone.stripTop);
}

TEST(InformLayoutRules, FontPageTextAndAddresses) {
  // Tahoma is replaced whatever its case or surrounding blanks, and so is an empty name; other
  // faces pass unchanged.
  EXPECT_EQ("Verdana", InformFontFace("Tahoma"));
  EXPECT_EQ("Verdana", InformFontFace(" tahoma "));
  EXPECT_EQ("Verdana", InformFontFace(""));
  EXPECT_EQ("MS PGothic", InformFontFace("MS PGothic"));
  EXPECT_EQ("", InformPageText("no bars at all"));
  // Two bars are too few: the text begins after the fourth bar, and later bars belong to it.
  EXPECT_EQ("", InformPageText("a|b|c"));
  EXPECT_EQ("rest|with|bars", InformPageText("a|t|f|g|rest|with|bars"));
  // Case and leading blanks do not matter, but something must follow the two slashes, and other
  // schemes do not count.
  for (const char* web : {"http://x.example", "HTTPS://x.example/a b", " https://x "}) EXPECT_TRUE(IsWebAddress(web)) << web;
  for (const char* other : {"http://", "file:///C:/x.exe", "C:\\x.exe", "mailto:a@b", "javascript:x", ""})
    EXPECT_FALSE(IsWebAddress(other)) << other;
}

TEST(ShutDownMethodRules, TheFiveNamesExactly) {
  EXPECT_EQ(ShutDownMethod::kMessageBox, ShutDownMethodOf("Issue a Message Box"));
  EXPECT_EQ(ShutDownMethod::kClose, ShutDownMethodOf("Using WM_CLOSE"));
  EXPECT_EQ(ShutDownMethod::kQuit, ShutDownMethodOf("Using WM_QUIT"));
  EXPECT_EQ(ShutDownMethod::kTerminate, ShutDownMethodOf("Using Terminate Process"));
  EXPECT_EQ(ShutDownMethod::kDontShutDown, ShutDownMethodOf("Don't Shut Down"));
  // A trailing blank, another case or a part of a name gives kNone instead of the nearest method.
  // ShutDownMethods above shows the effect in the cycle: no request is sent.
  for (const char* other : {"", "Using WM_CLOSE ", "Issue a message box", "Terminate"})
    EXPECT_EQ(ShutDownMethod::kNone, ShutDownMethodOf(other)) << other;
}

TEST(TransferBoundRules, EachKindHasItsDeadlineAndExactBound) {
  struct Row {
    int kind;
    // Signed, because the last row announces a negative size, which must count as zero and not
    // turn into a huge bound.
    std::int64_t announced;
    std::uint64_t overallMs, stallMs, byteLimit;
  };
  // An inform page of 5000 bytes may bring 5100 but gets no extra time. An update of 1638400 bytes
  // needs 100 seconds at 16 KiB/s, which with the extra minute makes 160000 ms, and may bring
  // 1638500 bytes. With nothing announced, one minute and 100 bytes remain.
  const Row rows[] = {
      {kInfoFileKind, 5000, 60000, 60000, 1 << 20},  // the INFO file's announcement is not its own
      {kInformFileKind, 5000, 60000, 60000, 5100},
      {kUpdateFileKind, 16384 * 100, 160000, 60000, 16384 * 100 + 100},
      {kUpdateFileKind, 0, 60000, 60000, 100},
      {kUpdateFileKind, -7, 60000, 60000, 100},
  };
  for (const Row& row : rows) {
    const TransferLimits limits = TransferLimitsFor(row.kind, row.announced);
    EXPECT_EQ(row.overallMs, limits.overallMs) << row.kind << " " << row.announced;
    EXPECT_EQ(row.stallMs, limits.stallMs) << row.kind << " " << row.announced;
    EXPECT_EQ(row.byteLimit, limits.byteLimit) << row.kind << " " << row.announced;
  }
  EXPECT_EQ(60000u, SignatureTransferLimits().overallMs);
  EXPECT_EQ(60000u, SizeQueryLimits().overallMs);
}

}  // namespace
