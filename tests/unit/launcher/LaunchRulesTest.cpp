/*
 * Checks the rules around starting the engine and cleaning up afterwards, each as a function from
 * values to text or a yes or no. The rules cover the engine's command line, the test for a
 * completed run, the batch file that deletes the program, the question about disk space and the
 * refusal of a volume. Nothing is started or deleted here; the expected strings are compared whole
 * in most tests, so blanks, quotes and order count.
 */
#include <gtest/gtest.h>

#include "stub/package/LaunchRules.h"

using namespace launch;

namespace {

// In spec, the part before the star is the file name and the rest holds arguments for the engine.
struct EngineCase {
  const char* spec;
  const char* args;
  bool autoUpdate;
  const char* expected;
};

TEST(EngineCommand, IsBuiltAsTheEngineContractSays) {
  const std::string folder = "C:\\Temp\\SETUP_21213";
  const std::string stub = "C:\\Dl\\Setup.exe";
  const EngineCase cases[] = {
      {"Engine.exe*", "/hide /X=1", false,
       "C:\\Temp\\SETUP_21213\\Engine.exe /hide /X=1 /TH_ID=_4242 /OriginExe=\"C:\\Dl\\Setup.exe\""},
      {"Engine.exe* /silent", "", false, "C:\\Temp\\SETUP_21213\\Engine.exe /silent /TH_ID=_4242 /OriginExe=\"C:\\Dl\\Setup.exe\""},
      {"Engine.exe*", "/OriginExe=C:\\x\\y.exe", false,
       "C:\\Temp\\SETUP_21213\\Engine.exe /OriginExe=C:\\x\\y.exe /TH_ID=_4242"},
      {"Engine.exe*", "/a /SpanCdLvl=2 /SpanDiskFName1=\"D:\\S.exe.001\" /b", false,
       "C:\\Temp\\SETUP_21213\\Engine.exe /a /b /TH_ID=_4242 /OriginExe=\"C:\\Dl\\Setup.exe\""},
      {"Engine.exe*", "", true, "C:\\Temp\\SETUP_21213\\Engine.exe /TH_ID=_4242 /OriginExe=\"C:\\Dl\\Setup.exe\" /AutoUpdateProg"},
      {" Engine.exe *  /Q ", "/x", false, "C:\\Temp\\SETUP_21213\\Engine.exe /x /Q /TH_ID=_4242 /OriginExe=\"C:\\Dl\\Setup.exe\""},
  };
  for (const EngineCase& c : cases) {
    // The order is fixed: program path, arguments from the command line, arguments from the spec,
    // then /TH_ID, /OriginExe and /AutoUpdateProg. An /OriginExe that was passed in is kept and no
    // second one is added, while the /Span arguments are taken out.
    const EngineCommand engine = BuildEngineCommand(c.spec, folder, c.args, ThreadToken(4242), stub, c.autoUpdate);
    EXPECT_EQ("Engine.exe", engine.exeName) << c.spec;
    EXPECT_EQ(c.expected, engine.commandLine) << c.spec << " | " << c.args;
  }
}

// The folder ends in a backslash here, and the path must not get a second one.
TEST(EngineCommand, QuotesAnEnginePathWithABlank) {
  const EngineCommand engine =
      BuildEngineCommand("Engine.exe*", "C:\\Documents and Settings\\u\\Temp\\SETUP_1\\", "", "_1", "C:\\S.exe", false);
  EXPECT_EQ("\"C:\\Documents and Settings\\u\\Temp\\SETUP_1\\Engine.exe\" /TH_ID=_1 /OriginExe=\"C:\\S.exe\"",
            engine.commandLine);
}

// All four combinations are listed. An atom that was not created proves nothing, even if none is
// left afterwards.
TEST(RunCompleted, OnlyAnAtomThatWasCreatedAndThatTheEngineDeleted) {
  struct Case {
    bool created;
    bool left;
    bool completed;
  };
  const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const Case& c : cases) EXPECT_EQ(c.completed, RunCompleted(c.created, c.left)) << c.created << c.left;
}

// Windows does not delete a program file while it runs, so the batch repeats DEL until the file is
// gone. With true it then removes the folder, and its own file comes last.
TEST(SelfDeleteScript, MatchesTheBatchFileByteForByte) {
  EXPECT_EQ(
      ":START\r\nDEL \"C:\\Prog\\X_Upd.exe\"\r\nIF exist \"C:\\Prog\\X_Upd.exe\" GOTO START\r\n"
      "DEL \"C:\\T\\_DEL_ME_.BAT\"\r\n",
      SelfDeleteScript("C:\\Prog\\X_Upd.exe", "C:\\T\\_DEL_ME_.BAT", false));
  EXPECT_EQ(
      ":START\r\nDEL \"C:\\T\\SETUP_5\\Y_S.exe\"\r\nIF exist \"C:\\T\\SETUP_5\\Y_S.exe\" GOTO START\r\n"
      "RD \"C:\\T\\SETUP_5\"\r\nDEL \"C:\\T\\_DEL_ME_.BAT\"\r\n",
      SelfDeleteScript("C:\\T\\SETUP_5\\Y_S.exe", "C:\\T\\_DEL_ME_.BAT", true));
}

TEST(SpaceQuestion, AsksOnlyForTheNoticeOrWhenSpaceIsShort) {
  // The required bytes come before the available ones. Sizes are shown in units of 1,048,576
  // bytes, so 2097152 gives 2.00 and 100 gives 0.000. Equal numbers already count as short, and
  // the warning takes the place of the notice when both apply.
  const SpaceTexts texts{"N(<DRIVE>)", "W(<DRIVE>)", "|R=<SPACE_REQ>", "|A=<SPACE_AVAIL>", "|Q"};
  EXPECT_EQ("", SpaceQuestion(texts, false, "C:", 100, 200));
  EXPECT_EQ("N(C:)|R=0.000|A=0.000|Q", SpaceQuestion(texts, true, "C:", 100, 200));
  EXPECT_EQ("W(D:)|R=2.00|A=2.00|Q", SpaceQuestion(texts, false, "D:", 2097152, 2097152));
  EXPECT_EQ("W(D:)|R=3.00|A=2.00|Q", SpaceQuestion(texts, true, "D:", 3145728, 2097152));
}

// The low 16 bits make the number: the first stamp keeps 21213, and 0xFFFF0000 leaves 0.
TEST(PrimaryFolderName, UsesTheTimeOfDayHalfOfTheStamp) {
  EXPECT_EQ("SETUP_21213", PrimaryFolderName((0x5A4Bu << 16) | 21213u));
  EXPECT_EQ("SETUP_0", PrimaryFolderName(0xFFFF0000u));
}

TEST(EngineFileName, IsTheTrimmedPartBeforeTheStar) {
  EXPECT_EQ("Engine.exe", EngineFileName("Engine.exe* /q"));
  EXPECT_EQ("Engine.exe", EngineFileName(" Engine.exe *"));
  EXPECT_EQ("Setup.exe", EngineFileName("Setup.exe"));
  EXPECT_EQ("|x|0|..\\calc.exe", EngineFileName("|x|0|..\\calc.exe*|"));
}

// call returns to this command line, and rd runs after it because a folder must be empty to be
// removed. /d keeps cmd from running AutoRun commands.
TEST(SelfDeleteCommand, CallsTheBatchThenRemovesItsFolder) {
  // cmd drops the outer quotes of a /c command that begins with one.
  EXPECT_EQ("\"C:\\W\\cmd.exe\" /d /c \"call \"C:\\T\\_DEL_ME_7\\_DEL_ME_7.BAT\" & rd \"C:\\T\\_DEL_ME_7\"\"",
            SelfDeleteCommand("C:\\W\\cmd.exe", "C:\\T\\_DEL_ME_7\\_DEL_ME_7.BAT", "C:\\T\\_DEL_ME_7"));
}

TEST(SpanVolumeRefusal, RunsOnlyAtLevelTwoAVolumeWithTheLaunchersOwnToken) {
  // own and same are separate strings with equal text, so the tokens must be compared by content,
  // not by address. A null token matches nothing, not even another null.
  const std::string own = "PKG-1", same = "PKG-1", other = "PKG-2";
  struct Case {
    long long level;
    const std::string* ownToken;
    const std::string* volumeToken;
    const char* reason;  // part of the refusal, or empty when the volume runs
  } cases[] = {
      {2, &own, &same, ""},
      {1, &own, &same, "honoured only by the copy that runs at /SpanCdLvl=2"},
      {3, &own, &same, "honoured only by the copy that runs at /SpanCdLvl=2"},
      {2, &own, &other, "D:\\S.exe.001 does not carry this package's token"},
      {2, &own, nullptr, "does not carry this package's token"},
      {2, nullptr, nullptr, "does not carry this package's token"},
  };
  for (const Case& c : cases) {
    const std::string refusal = SpanVolumeRefusal(c.level, "D:\\S.exe.001", c.ownToken, c.volumeToken);
    // An empty reason would be found in any refusal, so these cases compare the whole text.
    if (*c.reason == '\0') {
      EXPECT_EQ("", refusal) << c.level;
    } else {
      EXPECT_NE(std::string::npos, refusal.find(c.reason)) << c.level << ": " << refusal;
    }
  }
  EXPECT_EQ("<B>Setup did not run the package named on its command line.</B><P><P>why", SpanVolumeRefusalText("why"));
}

}  // namespace
