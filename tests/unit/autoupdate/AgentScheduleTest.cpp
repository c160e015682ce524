// The agent's schedule: when a probe is due, the test-mode switch with its tick source, the
// timer step's state machine driven step by step, the ask-before-probe question and what a
// manual check tells the user.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "stub/app/AgentCommands.h"
#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentSchedule.h"
#include "stub/autoupdate/AgentTexts.h"
#include "tests/unit/autoupdate/AgentFakes.h"

using namespace autoupdate;
using autoupdatetest::AgentFixture;

namespace {

// The seconds make 43164 days of 86400 plus 50639 for 14:03:59, so day 0 is 30-DEC-1899. Where a
// test sets its clock to kNow, its TestModeDate has to name this same day for test mode to be on.
constexpr std::int64_t kNow = 3729420239;  // 05-MAR-2018 14:03:59

TEST(ShotTime, WhenAProbeIsDue) {
  // An interval of 0 allows one probe while firstProbePending is set, -1 allows none on schedule,
  // and a request overrides both. Test mode replaces a positive interval by 5 seconds, so 3600 is
  // due after 5 and not yet after 4.
  const struct {
    std::int64_t interval, sinceLast;
    bool testMode, firstPending, requested;
    int status;
  } rows[] = {
      {86400, 86401, false, true, false, kShotDue},      // one day and one second ago
      {86400, 86400, false, true, false, kShotDue},      // exactly due
      {86400, 86399, false, true, false, kShotNotDue},
      {0, 1, false, true, false, kShotDueOnce},          // the agent's one probe
      {0, 1, false, false, false, kShotNotDue},          // ... and no other
      {0, 1, false, false, true, kShotDue},              // unless requested
      {-1, 999999, false, true, false, kShotNotDue},     // never on schedule
      {-1, 0, false, true, true, kShotDue},              // command 31 still forces one
      {3600, 5, true, true, false, kShotDue},            // test mode: every 5 seconds
      {3600, 4, true, true, false, kShotNotDue},
      {0, 5, true, true, false, kShotDueOnce},           // 0 keeps its meaning in test mode
      {-1, 5, true, true, false, kShotNotDue},           // so does -1
  };
  for (const auto& row : rows) {
    AgentState state;
    state.firstProbePending = row.firstPending;
    state.updateCycleRequested = row.requested;
    ScheduleInputs inputs{row.interval, kNow - row.sinceLast, kNow, row.testMode};
    EXPECT_EQ(row.status, ShotTimeStatus(state, inputs)) << row.interval << " " << row.sinceLast;
    EXPECT_FALSE(state.updateCycleRequested) << "the request is used up";
  }
}

TEST(ShotTime, ALastProbeAtTheEndOfTimeIsNeverDueAgain) {
  AgentState state;
  // The interval of 10 added to max - 3 would pass the largest value by 7. The due time has to
  // count as beyond the range; a sum wrapped to a negative number would look long overdue.
  const std::int64_t last = std::numeric_limits<std::int64_t>::max() - 3;
  EXPECT_EQ(kShotNotDue, ShotTimeStatus(state, {10, last, kNow, false}));
}

// A negative interval (other than -1, "never") with a last probe at the start of time: the due
// time lies below the range and is reached (the sum is never formed; the sanitizer build would
// report it).
TEST(ShotTime, ADueTimeBelowTheRangeIsReached) {
  AgentState state;
  // With an interval of -5 the due time lies 4 below the smallest value. A wrapped sum would land
  // near the top of the range and read as not due.
  const std::int64_t first = std::numeric_limits<std::int64_t>::min() + 1;
  EXPECT_EQ(kShotDue, ShotTimeStatus(state, {-5, first, kNow, false}));
}

struct Registry {
  std::map<std::string, std::string> values;
  int reads = 0;
  TestModeSwitch::ValueReader Reader() {
    // The lambda keeps a pointer to this Registry, which must therefore outlive the reader. Later
    // changes to values show at the next read, and a missing name gives the fallback but still
    // counts as a read.
    return [this](const std::string& name, const std::string& fallback) {
      ++reads;
      const auto found = values.find(name);
      return found == values.end() ? fallback : found->second;
    };
  }
};

TEST(TestMode, OnlyTheSwitchOfTodayCounts) {
  // Both values are compared exactly: "1 " is not trimmed, a lower-case month is another date, and
  // an empty date matches no day. The switch therefore ends by itself when the day changes.
  const struct {
    const char* mode;
    const char* date;
    bool on;
  } rows[] = {{"1", "05-MAR-2018", true},  {"1", "04-MAR-2018", false}, {"0", "05-MAR-2018", false},
              {"1 ", "05-MAR-2018", false}, {"1", "05-mar-2018", false}, {"1", "", false}};
  for (const auto& row : rows) {
    Registry registry;
    registry.values = {{"TestMode", row.mode}, {"TestModeDate", row.date}, {"TestModeURL", "\\\\srv\\updates"}};
    TestModeSwitch testMode;
    EXPECT_EQ(row.on, testMode.Check(true, 1000, "05-MAR-2018", registry.Reader())) << row.mode << row.date;
    // The folder is filled even in the rows that leave the mode off, so a set folder does not say
    // that test mode applies; only the result of Check does.
    EXPECT_EQ("\\\\srv\\updates", testMode.Folder());
  }
}

TEST(TestMode, AnUnforcedCheckReadsTheRegistryAtMostEveryThirtySeconds) {
  Registry registry;
  registry.values = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}};
  TestModeSwitch testMode;
  const auto check = [&](bool force, std::uint32_t ticks) {
    return testMode.Check(force, ticks, "05-MAR-2018", registry.Reader());
  };
  EXPECT_TRUE(check(true, 1000000));
  const int afterForced = registry.reads;
  registry.values["TestMode"] = "0";
  // Every call counts as a check: calls 20 s apart keep postponing the refresh.
  for (std::uint32_t t = 1020000; t <= 1100000; t += 20000) EXPECT_TRUE(check(false, t)) << t;
  EXPECT_EQ(afterForced, registry.reads);
  // The distance is measured from the last call, at 1100000, and not from the last read. At 30001
  // ms it passes thirty seconds, and the "0" written above is seen at last.
  EXPECT_FALSE(check(false, 1100000 + 30001));
  EXPECT_GT(registry.reads, afterForced);
  registry.values["TestMode"] = "1";
  EXPECT_TRUE(check(true, 1130002)) << "a forced check reads at once";
  // The tick count wraps after 49 days; 8 seconds across the wrap are 8 seconds.
  TestModeSwitch wrapped;
  // From 0xFFFFF000 to 0x00001000 is 0x2000, or 8192 ms, in unsigned 32-bit arithmetic. The second
  // check stays within thirty seconds and answers from the first reading, although the registry
  // has turned to "0" meanwhile.
  wrapped.Check(true, 0xFFFFF000u, "05-MAR-2018", registry.Reader());
  registry.values["TestMode"] = "0";
  EXPECT_TRUE(wrapped.Check(false, 0x00001000u, "05-MAR-2018", registry.Reader()));
}

// The agent driven step by step, as its timer drives it.
struct Steps : AgentFixture {
  Steps() {
    clock.SetSeconds(kNow);
    // The served bytes only let the download succeed. The versions that the decision compares come
    // from the values set through Original and Info, here 10 against 10, so a probe shows up as a
    // single download.
    system.web[InfoUrl()] = "[NewSetup]";
    Original("OriginalSetup", "VersionOriginal", "10");
    Info("NewSetup", "VersionNew", "10");  // nothing to do: the probes end at the decision
  }
  int Probes() const { return static_cast<int>(system.downloads.size()); }
  // Runs steps until a probe happened; the number of the step that probed, 0 if none did.
  int StepOfFirstProbe(int steps) {
    // Any earlier download would make the first step look like the probing one, so this needs a
    // fixture that has not probed yet.
    for (int step = 1; step <= steps; ++step) {
      agent.AgentTimerStep();
      if (Probes() > 0) return step;
    }
    return 0;
  }
  std::intptr_t Command(int command, std::intptr_t value) {
    agent::AgentSettings none;
    return agent::RunAgentCommand(state, none, command, value);
  }
};

TEST(AgentStep, UnderIntervalZeroTheOneProbeComesAtTheFourthStep) {
  Steps s;
  EXPECT_EQ(4, s.StepOfFirstProbe(10));
  for (int step = 0; step < 20; ++step) s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes());
  EXPECT_FALSE(s.state.firstProbePending);
  EXPECT_TRUE(s.system.Events("quit").empty()) << "the agent keeps running";
}

TEST(AgentStep, SleepDelaysTheFirstEvaluation) {
  for (const std::int64_t sleep : {0, 1, 5}) {
    Steps s;
    // A countdown below zero is the number of steps still to wait: -5 lets five steps pass and the
    // sixth probes, 0 probes in the first. A new state starts at -3, hence the fourth step in the
    // other tests.
    s.state.countdown = -sleep;  // "/SleepX=" n
    EXPECT_EQ(sleep + 1, s.StepOfFirstProbe(20)) << sleep;
  }
}

TEST(AgentStep, IntervalMinusOneWaitsForCommand31) {
  Steps s;
  s.Original("OriginalSetup", "ProbeSecondsInterval", "-1");
  EXPECT_EQ(0, s.StepOfFirstProbe(15));
  // The value 1 requests a probe without making it a manual check, as 2 would. One probe uses the
  // request up, so the five steps after it bring no other.
  s.Command(agent::kPerformUpdateCycle, 1);
  s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes());
  for (int step = 0; step < 5; ++step) s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes());
  EXPECT_TRUE(s.system.Events("confirm").empty()) << "a requested probe that is no manual check asks nothing";
}

TEST(AgentStep, APositiveIntervalProbesWhenItIsDue) {
  Steps s;
  s.Original("OriginalSetup", "ProbeSecondsInterval", "86400");
  s.Original("OriginalSetup", "ProbeSecondsLast", std::to_string(kNow - 86401));
  EXPECT_EQ(4, s.StepOfFirstProbe(10));
  EXPECT_EQ(std::to_string(kNow), s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "ProbeSecondsLast"));
  // The clock stands still at kNow, which is now the last probe too, so 0 of 86400 seconds have
  // passed however many steps run.
  for (int step = 0; step < 10; ++step) s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes()) << "the next one is a day away";
}

TEST(AgentStep, ShutDownThreeQuitsAtTheFourthStep) {
  Steps s;
  s.Original("OriginalSetup", "ProbeSecondsInterval", "-1");
  // The value is the number of steps let through first: 3 quits in the fourth step, 0 in the very
  // first. The count then stays negative, which must not match again, or later steps would quit
  // repeatedly.
  s.Command(30, 3);
  for (int step = 1; step <= 3; ++step) {
    s.agent.AgentTimerStep();
    EXPECT_TRUE(s.system.Events("quit").empty()) << step;
  }
  s.agent.AgentTimerStep();
  EXPECT_EQ(1u, s.system.Events("quit").size());
  for (int step = 0; step < 5; ++step) s.agent.AgentTimerStep();
  EXPECT_EQ(1u, s.system.Events("quit").size()) << "a negative count never ends the agent again";
}

TEST(AgentStep, TheStepThatEndsTheAgentProbesNoMore) {
  Steps s;
  s.Command(30, 0);
  // Both commands are waiting when the step begins. Ending is handled first, so the requested
  // probe cannot start a download in an agent that is about to quit.
  s.Command(agent::kPerformUpdateCycle, 1);
  s.agent.AgentTimerStep();
  EXPECT_EQ(1u, s.system.Events("quit").size());
  EXPECT_EQ(0, s.Probes());
}

TEST(AgentStep, Command32FetchesTheInfoFileOnly) {
  Steps s;
  s.Original("OriginalSetup", "ProbeSecondsInterval", "-1");
  // Command 32 is no scheduled probe, so this time must survive it; overwriting it would put off
  // the next regular one.
  s.Original("OriginalSetup", "ProbeSecondsLast", "1234");
  s.Command(32, 0);
  s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes());
  EXPECT_EQ("[NewSetup]", s.system.files[autoupdatetest::kInfoFile]);
  EXPECT_EQ("1234", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "ProbeSecondsLast"));
  EXPECT_FALSE(s.state.justDownloadInfoFile);
  for (const std::string& line : s.system.trace) EXPECT_EQ(std::string::npos, line.find("GetOkToPerformAU")) << line;
  EXPECT_EQ((std::vector<std::string>{"notify 40 1", "notify 40 2"}), s.system.Events("notify"));
  EXPECT_EQ(-3, s.state.countdown) << "the step that fetched the INFO file counts nothing";
}

TEST(AgentStep, ANestedTimerMessageReturnsAtOnce) {
  Steps s;
  // Set as if an outer step were still at work. The inner call may neither count nor clear the
  // guard, because the outer step still relies on it.
  s.state.stepGuard = true;
  s.agent.AgentTimerStep();
  EXPECT_EQ(-3, s.state.countdown);
  EXPECT_TRUE(s.state.stepGuard);
}

TEST(AgentStep, TheBusyValueFollowsTheProbe) {
  Steps s;
  // The odd starting value shows that the probe sets busy itself and leaves 0 behind instead of
  // restoring the 7.
  s.state.busy = 7;
  s.StepOfFirstProbe(10);
  EXPECT_EQ((std::vector<int>{kBusyProbing}), s.system.busyAtDownload);
  EXPECT_EQ(0, s.state.busy);
  EXPECT_FALSE(s.state.stepGuard);
  EXPECT_EQ("Tahoma/8/0", s.system.font) << "each step sets the ORIGINAL file's box font";
}

TEST(AgentStep, AManualCheckAsksFirstAndTellsWhyNothingHappened) {
  Steps s;
  s.Original("OriginalSetup", "ProbeSecondsInterval", "-1");
  s.Original("AutoUpdate", "s21", "Nothing new.");
  s.Original("AutoUpdate", "s22", "Look for PROG_NAME updates?");
  s.Original("OriginalSetup", "ProgramName", "Product");
  // The value 2 makes this a manual check. It is served in the very next step, without waiting for
  // the countdown from -3.
  s.Command(agent::kPerformUpdateCycle, 2);
  s.agent.AgentTimerStep();
  EXPECT_EQ(1, s.Probes());
  const std::vector<std::string> boxes = s.system.Events("confirm");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("confirm 1 [Confirm] Look for Product updates?", boxes[0]);
  EXPECT_EQ((std::vector<std::string>{"attention 1 [Attention] Nothing new."}), s.system.Events("attention"));
  EXPECT_EQ(0, s.state.manualCheckCounter);
  EXPECT_TRUE(s.system.downloads[0].showWindow) << "a manual check shows the download";
}

TEST(AgentStep, DecliningTheProbeQuestionSkipsTheProbe) {
  Steps s;
  s.transient.Set(TransientSettings::kAskBeforeProbe, 1);
  s.system.answers = {7};  // No
  // Four steps reach just the first evaluation, so the question comes once. A declined probe must
  // not be recorded as the last one, which is why ProbeSecondsLast stays missing.
  EXPECT_EQ(0, s.StepOfFirstProbe(4));
  EXPECT_EQ(1u, s.system.Events("confirm").size());
  EXPECT_EQ("<missing>", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "ProbeSecondsLast"));
}

TEST(ProbeQuestion, PartsNoteAndProgramName) {
  AgentFixture f;
  // The parts are joined in the order s22, s23, s24 without separators, so the blanks at their
  // ends belong to the texts. s23 goes in for a drive path; a web address or a network share
  // leaves it out.
  f.Original("AutoUpdate", "s22", "Check PROG_NAME? ");
  f.Original("AutoUpdate", "s23", "(from disk) ");
  f.Original("AutoUpdate", "s24", "Go.");
  f.Original("OriginalSetup", "ProgramName", "Kavro");
  EXPECT_EQ("Check Kavro? Go.", ProbeQuestion(f.settings, "http://upd.example/info", false));
  EXPECT_EQ("Check Kavro? (from disk) Go.", ProbeQuestion(f.settings, "D:\\updates", false));
  EXPECT_EQ("Check Kavro? Go.", ProbeQuestion(f.settings, "\\\\srv\\updates", false)) << "only a drive path";
  EXPECT_EQ("Check Kavro? (from disk) Go.<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!",
            ProbeQuestion(f.settings, "D:\\updates", true));
}

TEST(ProbeQuestion, InTestModeTheQuestionNamesTheFolderAndCarriesTheNote) {
  AgentFixture f;
  f.clock.SetSeconds(kNow);
  f.Original("AutoUpdate", "s23", "[disk]");
  f.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
  // The status is changed in place: consent leaves kShotDue, a No (7) turns it into kShotNotDue.
  // The s23 text appears because the test-mode folder on drive T: replaces the web address as the
  // source.
  int status = kShotDue;
  f.agent.ConfirmProbe(status);
  ASSERT_EQ(1u, f.system.Events("confirm").size());
  EXPECT_EQ(std::string("confirm 1 [Confirm] [disk]") + kTestModeNote, f.system.Events("confirm")[0]);
  EXPECT_EQ(kShotDue, status);
  f.system.answers = {7};
  f.agent.ConfirmProbe(status);
  EXPECT_EQ(kShotNotDue, status);
}

// A manual check that performed nothing says why: no connection, the INFO download's error, or
// nothing to do (with the decision's code and reason in developer mode).
TEST(ManualCheck, WhatTheUserIsTold) {
  // The last row has neither a connection nor a web file and still reaches the decision, because
  // test mode takes the INFO file from the folder. The 3 in developer mode is the decision's code
  // for version 10 against 10.
  const struct {
    bool connected, infoServed, developer, testMode;
    const char* box;
  } rows[] = {
      {false, true, false, false, "error 0 [Error] No connection.<P><P>The system says no."},
      {true, false, false, false, "error 0 [Error] Unable to open Internet Connection: http://upd.example/info/Product.info"},
      {true, true, false, false, "attention 1 [Attention] Nothing new."},
      {true, true, true, false, "attention 1 [Attention] Nothing new.<P><P>(3 - New version is not higher then old version)   "},
      {false, false, false, true, "attention 1 [Attention] Nothing new."},
  };
  for (const auto& row : rows) {
    Steps s;
    s.Original("AutoUpdate", "s2", "No connection.");
    s.Original("AutoUpdate", "s21", "Nothing new.");
    s.system.connected = row.connected;
    s.system.connectionError = "The system says no.";
    s.system.developer = row.developer;
    if (!row.infoServed) s.system.web.clear();
    if (row.testMode) {
      s.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
      s.system.files["T:\\au\\Product.info"] = "[NewSetup]";
    }
    // PerformShot is called directly, past the timer step and its question, so the counter that
    // marks a manual check has to be set by hand.
    s.state.manualCheckCounter = 1;
    s.agent.PerformShot();
    std::vector<std::string> boxes = s.system.Events("error");
    for (const std::string& box : s.system.Events("attention")) boxes.push_back(box);
    EXPECT_EQ(std::vector<std::string>{row.box}, boxes);
    EXPECT_EQ(std::to_string(kNow), s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "ProbeSecondsLast"))
        << "written whatever the download gave";
    EXPECT_FALSE(s.system.Events("hide").empty());
  }
}

TEST(Probe, TestModeTakesTheInfoFileFromTheFolderOnly) {
  Steps s;
  s.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
  s.system.files["T:\\au\\Product.info"] = "[NewSetup]";
  s.Info("NewSetup", "Stamp", "2");
  s.agent.PerformShot();
  EXPECT_TRUE(s.system.downloads.empty()) << "never the web";
  EXPECT_TRUE(s.system.Traced("Download START: T:\\au\\Product.info"));
  EXPECT_TRUE(s.system.Traced("GetOkToPerformAU = 3 - New version is not higher then old version"));
}

}  // namespace
