// The portable rules of the process utilities: path comparison, the tasklist report, the
// process list search, console command lines and the main-window scoring.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "stub/util/ProcessRules.h"

using namespace processrules;

namespace {

// Blanks around a path and letter case do not count in the comparison. Enclosing quotes are taken
// off as whole runs, so two opening marks against one closing mark still leave the bare path, and
// a text of quotes alone becomes empty.
TEST(ProcessPaths, CompareTrimmedAndUpperCased) {
  EXPECT_TRUE(SamePath(" C:\\App\\prog.exe ", "c:\\app\\PROG.EXE"));
  EXPECT_FALSE(SamePath("C:\\App\\prog.exe", "C:\\App2\\prog.exe"));
  EXPECT_FALSE(SamePath("*XX*", ""));
  EXPECT_EQ("C:\\My App\\p.exe", WithoutEnclosingQuotes("  \"C:\\My App\\p.exe\" "));
  EXPECT_EQ("C:\\a.exe", WithoutEnclosingQuotes("\"\"C:\\a.exe\""));
  EXPECT_EQ("", WithoutEnclosingQuotes("\"\""));
}

// Three lines share one name in different letter case, with the ids 0, 4242 and 77 in that order,
// so a result shows which line was taken. The sizes hold commas inside quotes, as the csv format
// allows.
const char kReport[] =
    "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"Prog.exe\",\"0\",\"Console\",\"1\",\"1,000 K\"\r\n"
    "\"prog.EXE\",\"4242\",\"Console\",\"1\",\"12,345 K\"\r\n"
    "\"Prog.exe\",\"77\",\"Console\",\"1\",\"10 K\"\r\n"
    "\"other.exe\",\"abc\",\"Console\",\"1\",\"10 K\"\r\n";

// For prog.exe the line with id 0 is passed over, 4242 is taken and 77 is not reached. A result of
// 0 stands for not found, whether the name is missing or its id is no number.
TEST(Tasklist, FirstLineWithTheNameAndAnIdAboveZero) {
  const struct {
    const char* name;
    std::uint32_t id;
  } cases[] = {
      {"prog.exe", 4242},  // the line with id 0 does not stop the search; letter case ignored
      {" PROG.EXE ", 4242},
      {"other.exe", 0},    // an id that is no number
      {"missing.exe", 0},
      {"Image Name", 0},   // the header's second field is no id
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, ProcessIdFromTasklist(kReport, c.name)) << c.name;
  EXPECT_EQ(0u, ProcessIdFromTasklist("", "prog.exe"));
  EXPECT_EQ(9u, ProcessIdFromTasklist("\"a.exe\",\"9\"", "a.exe"));  // one line without CR LF
  // Empty fields at the front are skipped, so a.exe counts as the first field and 5 as the second;
  // quotes are not required either.
  EXPECT_EQ(5u, ProcessIdFromTasklist(",,a.exe,5,,\r\n", "a.exe"));   // commas at the ends
}

// The list holds name=id items between bars. Searching from the end makes the later of two equal
// names win: prog.exe has 20 and 40, and 40 is returned.
TEST(ProcessList, SearchedFromTheLastItemByNameOrShortName) {
  const std::string list = "|first.exe=10|prog.exe=20|LONGNAME.EXE=30|prog.exe=40|a=b.exe=50|bad.exe=x|";
  const auto noShort = [](const std::string&) { return std::string(); };
  EXPECT_EQ(40u, FindIdInProcessList(list, "PROG.EXE", kNoShortPath, noShort));
  EXPECT_EQ(10u, FindIdInProcessList(list, "first.exe", kNoShortPath, noShort));
  EXPECT_EQ(50u, FindIdInProcessList(list, "a=b.exe", kNoShortPath, noShort));  // split at the last "="
  EXPECT_EQ(0u, FindIdInProcessList(list, "bad.exe", kNoShortPath, noShort));
  EXPECT_EQ(0u, FindIdInProcessList(list, "none.exe", kNoShortPath, noShort));
  const std::map<std::string, std::string> shortForms = {{"LONGNAME.EXE", "LONGNA~1.EXE"}};
  const auto shortOf = [&](const std::string& name) {
    const auto found = shortForms.find(name);
    return found == shortForms.end() ? std::string() : found->second;
  };
  // No item is called longna~1.exe, so the match comes from the short form: shortOf turns
  // LONGNAME.EXE into LONGNA~1.EXE, which equals the short name passed in, and its id 30 is
  // returned.
  EXPECT_EQ(30u, FindIdInProcessList(list, "longna~1.exe", "LONGNA~1.EXE", shortOf));
  // The other names have an empty short form here, and that must not be taken for a match when the
  // caller has no short name.
  EXPECT_EQ(0u, FindIdInProcessList(list, "x.exe", kNoShortPath, shortOf));
  EXPECT_EQ(0u, FindIdInProcessList("|", "prog.exe", kNoShortPath, noShort));
}

// A program path with a blank gets quotes once, even if it came quoted, and empty arguments leave
// no blank at the end.
TEST(ExecRules, CommandLineQuotingAndFailureTexts) {
  EXPECT_EQ("tasklist.exe /FO csv", ExecCommandLine("tasklist.exe", "/FO csv"));
  EXPECT_EQ("\"C:\\My Tools\\t.exe\" -a", ExecCommandLine("C:\\My Tools\\t.exe", "-a"));
  EXPECT_EQ("\"C:\\My Tools\\t.exe\"", ExecCommandLine("C:\\My Tools\\t.exe", ""));
  EXPECT_EQ("\"C:\\My Tools\\t.exe\" -a", ExecCommandLine("\"C:\\My Tools\\t.exe\"", "-a"));  // already quoted

  EXPECT_EQ("x.exe --- The system cannot find the file specified.",
            ExecStartFailureText("x.exe", "The system cannot find the file specified."));
  // Exactly the limit is still accepted, and then the failure text shows the first 256 characters
  // of the command line. One character more gives the fixed text instead, without the reason.
  const std::string longest(kMaxCommandLine, 'a');
  EXPECT_EQ(std::string(256, 'a') + " --- why", ExecStartFailureText(longest, "why"));
  EXPECT_EQ("Command line is too long", ExecStartFailureText(longest + "a", "why"));
  EXPECT_EQ("Command line is too long", ExecStartFailureText(std::string(40000, 'b'), "why"));
  EXPECT_EQ(21u, kStartFailedExitCode);
}

// A wait slice stays as it is while no output has come and shrinks in steps once some has, for
// example from 25 to 15.
TEST(ExecRules, SlicesShrinkOnceOutputHasArrived) {
  EXPECT_EQ(1u, FirstWaitSlice(true));
  EXPECT_EQ(100u, FirstWaitSlice(false));
  std::uint32_t slice = FirstWaitSlice(false);
  slice = NextWaitSlice(slice, false);
  EXPECT_EQ(100u, slice);
  // Steps of 10 bring 100 down to 10 in nine rounds; the rounds beyond that show that the slice
  // stops there instead of reaching 0.
  for (int round = 0; round < 20; ++round) slice = NextWaitSlice(slice, true);
  EXPECT_EQ(10u, slice);
  EXPECT_EQ(15u, NextWaitSlice(25, true));
  EXPECT_EQ(1u, NextWaitSlice(1, true));
}

// Windows as integers; owners map a window to its owner.
struct Desk {
  std::map<std::uintptr_t, std::uintptr_t> owner;
  std::map<std::uintptr_t, bool> text, visible;
  // The functions capture this Desk by pointer, so it must outlive the returned facts and must not
  // be moved meanwhile.
  TAnalizer::WindowFacts Facts() {
    TAnalizer::WindowFacts facts;
    // Follows the owners up to a window that has none, so the map must not contain a cycle. The
    // count check also keeps the lookup from adding entries.
    facts.topOwner = [this](std::uintptr_t w) {
      while (owner.count(w)) w = owner[w];
      return w;
    };
    // Indexing a map adds a missing window as false, so a window not listed has no text and is not
    // visible.
    facts.hasText = [this](std::uintptr_t w) { return text[w]; };
    facts.visible = [this](std::uintptr_t w) { return visible[w]; };
    return facts;
  }
};

TEST(TAnalizer, TheOwnerOfMostWindowsWinsThenTextThenVisibility) {
  struct Case {
    const char* what;
    std::vector<std::uintptr_t> windows;
    std::map<std::uintptr_t, std::uintptr_t> owner;
    std::vector<std::uintptr_t> withText, shown;
    std::uintptr_t winner;
  };
  // In the row with two dialogs, window 1 is top owner of itself, 2 and 3 and scores 3 * 4 = 12,
  // against 4 + 2 + 1 = 7 for window 4. At equal ownership text gives 6 and visibility 5. Owner 50
  // was not collected, so 1 and 2 score 3 each and the first one wins.
  const Case cases[] = {
      {"no windows", {}, {}, {}, {}, 0},
      {"one bare window scores for itself", {5}, {}, {}, {}, 5},
      {"owner of two dialogs beats a visible titled window", {1, 2, 3, 4}, {{2, 1}, {3, 1}}, {4}, {4}, 1},
      {"text beats visibility at equal ownership", {7, 8}, {}, {7}, {8}, 7},
      {"visibility breaks the tie", {7, 8}, {}, {}, {8}, 8},
      {"the first collected wins a tie", {9, 3}, {}, {9, 3}, {9, 3}, 9},
      {"an owner outside the process scores nothing", {1, 2}, {{1, 50}, {2, 50}}, {1, 2}, {1, 2}, 1},
      {"chains lead to the topmost owner", {1, 2, 3}, {{3, 2}, {2, 1}}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    Desk desk;
    desk.owner = c.owner;
    for (auto w : c.withText) desk.text[w] = true;
    for (auto w : c.shown) desk.visible[w] = true;
    TAnalizer analizer(42);
    for (auto w : c.windows) EXPECT_TRUE(analizer.Add(w));
    EXPECT_EQ(c.winner, analizer.MainWindow(desk.Facts())) << c.what;
  }
  // Scores: ownership shifted by two, plus 2 for text and 1 for visibility.
  Desk desk;
  desk.owner = {{2, 1}, {3, 1}};
  desk.text[1] = desk.visible[1] = true;
  TAnalizer analizer(42);
  for (std::uintptr_t w : {1, 2, 3}) analizer.Add(w);
  analizer.MainWindow(desk.Facts());
  // Score takes the position in the order of Add, not the window, and its values come from the
  // MainWindow call before it, which is where the facts are handed over. Window 1 gets 15; window
  // 2 counts for its owner and keeps 0.
  EXPECT_EQ(3 * 4 + 2 + 1, analizer.Score(0));
  EXPECT_EQ(0, analizer.Score(1));
}

TEST(TAnalizer, CollectsAtMost2001Windows) {
  TAnalizer analizer(1);
  // Handles equal their position plus one, so handle 2001 is the last one that fits.
  for (std::uintptr_t w = 1; w <= TAnalizer::kMaxWindows; ++w) ASSERT_TRUE(analizer.Add(w));
  EXPECT_FALSE(analizer.Add(5000));
  EXPECT_EQ(2001u, analizer.Count());
  Desk desk;
  desk.visible[5000] = desk.text[5000] = true;  // beyond the limit: never a candidate
  // Visibility lifts this window to 5 against 4 for the others, which shows that the last place is
  // scored too. Window 5000 would have reached 7 had it been stored.
  desk.visible[2001] = true;
  EXPECT_EQ(2001u, analizer.MainWindow(desk.Facts()));
}

}  // namespace
