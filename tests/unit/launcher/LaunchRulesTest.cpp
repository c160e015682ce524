#include <gtest/gtest.h>

#include "stub/app/LaunchRules.h"

using namespace launch;

namespace {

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
    const EngineCommand engine = BuildEngineCommand(c.spec, folder, c.args, ThreadToken(4242), stub, c.autoUpdate);
    EXPECT_EQ("Engine.exe", engine.exeName) << c.spec;
    EXPECT_EQ(c.expected, engine.commandLine) << c.spec << " | " << c.args;
  }
}

TEST(EngineCommand, QuotesAnEnginePathWithABlank) {
  const EngineCommand engine =
      BuildEngineCommand("Engine.exe*", "C:\\Documents and Settings\\u\\Temp\\SETUP_1\\", "", "_1", "C:\\S.exe", false);
  EXPECT_EQ("\"C:\\Documents and Settings\\u\\Temp\\SETUP_1\\Engine.exe\" /TH_ID=_1 /OriginExe=\"C:\\S.exe\"",
            engine.commandLine);
}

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

TEST(PlainFileName, RefusesEveryNameThatLeavesItsFolder) {
  for (const char* bad : {"", ".", "..", "..\\x", "C:\\x", "a\\b", "a/b", "C:x", "x:stream", "\\\\srv\\s\\x", "a.txt.",
                          "a ", "CON", "nul.txt", "Lpt1", "a\tb", "a?b", "a*b"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  for (const char* good : {"Engine.exe", "00003#gf.par", "a b.txt", ".hidden", "consent.txt", "x..y"})
    EXPECT_TRUE(IsPlainFileName(good)) << good;
}

TEST(MegabytesText, UsesOneTwoOrThreeDecimals) {
  EXPECT_EQ("4.67", MegabytesText(4898816));
  EXPECT_EQ("0.000", MegabytesText(-5));
  EXPECT_EQ("0.000", MegabytesText(0));
  EXPECT_EQ("0.500", MegabytesText(524288));
  EXPECT_EQ("1.00", MegabytesText(1048576));
  EXPECT_EQ("10.00", MegabytesText(10.0 * 1048576));
  EXPECT_EQ("20.5", MegabytesText(20.5 * 1048576));
}

TEST(SpaceQuestion, AsksOnlyForTheNoticeOrWhenSpaceIsShort) {
  const SpaceTexts texts{"N(<DRIVE>)", "W(<DRIVE>)", "|R=<SPACE_REQ>", "|A=<SPACE_AVAIL>", "|Q"};
  EXPECT_EQ("", SpaceQuestion(texts, false, "C:", 100, 200));
  EXPECT_EQ("N(C:)|R=0.000|A=0.000|Q", SpaceQuestion(texts, true, "C:", 100, 200));
  EXPECT_EQ("W(D:)|R=2.00|A=2.00|Q", SpaceQuestion(texts, false, "D:", 2097152, 2097152));
  EXPECT_EQ("W(D:)|R=3.00|A=2.00|Q", SpaceQuestion(texts, true, "D:", 3145728, 2097152));
}

TEST(StubClassName, IsThePathOrTheAutoUpdateNameAndFitsAClassName) {
  EXPECT_EQ("C:\\Dl\\Setup.exe", StubClassNameFor("C:\\Dl\\Setup.exe", false));
  EXPECT_EQ(".AutoUpdate.Upd", StubClassNameFor("C:\\Prog\\Upd.exe", true));
  EXPECT_EQ(".AutoUpdate.X_Upd", StubClassNameFor("C:\\Prog\\X_Upd.exe", true));
  const std::string deep = "C:\\" + std::string(300, 'd') + "\\Setup.exe";
  const std::string other = "C:\\" + std::string(300, 'e') + "\\Setup.exe";
  const std::string name = StubClassNameFor(deep, false);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(0u, name.find(".Setup."));
  EXPECT_EQ(name, StubClassNameFor("c:\\" + std::string(300, 'D') + "\\SETUP.EXE", false));
  EXPECT_NE(name, StubClassNameFor(other, false));
  EXPECT_EQ(std::string(255, 'x'), StubClassNameFor(std::string(255, 'x'), false));
}

TEST(PrimaryFolderName, UsesTheTimeOfDayHalfOfTheStamp) {
  EXPECT_EQ("SETUP_21213", PrimaryFolderName((0x5A4Bu << 16) | 21213u));
  EXPECT_EQ("SETUP_0", PrimaryFolderName(0xFFFF0000u));
}

}  // namespace
