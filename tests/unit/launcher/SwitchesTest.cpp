/*
 * These table tests fix the command-line grammar. ArgumentsTextOf strips the program path, the
 * SwitchValueIn, SwitchIntIn and HasSwitchIn functions read switches from the remaining text, and
 * RemoveSwitch cuts one out of a whole command line. Lookups ignore letter case, while the removal
 * needs the exact spelling.
 */
#include <gtest/gtest.h>

#include "stub/util/Switches.h"

using namespace switches;

namespace {

struct ArgumentsCase {
  const char* commandLine;
  const char* exePath;
  const char* expected;
};

TEST(ArgumentsText, DropsTheProgramPathHoweverItIsWritten) {
  const ArgumentsCase cases[] = {
      {"\"C:\\Dl\\Setup.exe\" /hide", "C:\\Dl\\Setup.exe", "/hide"},
      {"C:\\Dl\\Setup.exe", "C:\\Dl\\Setup.exe", ""},
      {"C:\\Dl\\Setup.exe   /a  /b=1 ", "C:\\Dl\\Setup.exe", "/a  /b=1"},
      {"setup.EXE /x", "C:\\Dl\\Setup.exe", "/x"},          // name only, other case
      {"\"C:\\Dl\\Setup.exe\" x", "C:\\Dl\\Setup.exe", ""},  // a single character left is nothing
      {"\"C:\\Dl\\Setup.exe\"", "C:\\Dl\\Setup.exe", ""},
      {"Other.exe /q", "C:\\Dl\\Setup.exe", "Other.exe /q"},  // neither name nor path: all of it
  };
  // The command line is streamed on failure because several cases share the same expected text.
  for (const ArgumentsCase& c : cases) EXPECT_EQ(c.expected, ArgumentsTextOf(c.commandLine, c.exePath)) << c.commandLine;
}

struct ValueCase {
  const char* arguments;
  const char* name;
  const char* fallback;
  const char* expected;
};

TEST(SwitchValue, ReadsValuesAsTheSwitchGrammarSays) {
  // Blanks around "=" are skipped, and a value runs on through single blanks until a blank
  // followed by "/", so "C:\My Disk\S.exe.001" stays whole. A name given with "/" does not match a
  // switch written with "-".
  const ValueCase cases[] = {
      {"/SpanCdLvl = 2", "/SpanCdLvl=", "", "2"},
      {"\"/spandiskfname1=C:\\My Disk\\S.exe.001\" /hide", "/SpanDiskFName1=", "", "C:\\My Disk\\S.exe.001"},
      {"/X=a /Y", "/Y=", "d", "d"},
      {"/X=a /Y", "/X=", "d", "a"},
      {"-debug=1", "-debug=", "", "1"},
      {"-debug=1", "/debug=", "zz", "zz"},
      {"/E= /F=2", "/E=", "d", ""},            // present with an empty value
      {"/A=1 /a=2", "/a=", "", "1"},           // the first one wins, any case
      {"/hide", "/hide", "d", "d"},            // a presence switch has no "=" to match
      {"/hide= yes", "hide", "d", "yes"},      // the name's switch character is optional
      {"/P=x=y", "/P=", "", "x=y"},
      {"/Path=C:/a/b /n", "/Path=", "", "C:/a/b"},  // only a blank and "/" end a value
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(c.expected, SwitchValueIn(c.arguments, c.name, c.fallback)) << c.arguments << " | " << c.name;
}

TEST(SwitchInt, ReadsSignedDecimalOrTheDefault) {
  EXPECT_EQ(2, SwitchIntIn("/SpanCdLvl = 2", "/SpanCdLvl=", 1));
  EXPECT_EQ(1, SwitchIntIn("/other=5", "/SpanCdLvl=", 1));
  EXPECT_EQ(-1, SwitchIntIn("/STOP=abc", "/STOP=", -1));
  EXPECT_EQ(-7, SwitchIntIn("/STOP=-7", "/STOP=", -1));
  // 9000000000 does not fit in 32 bits, so the result has to be 64-bit. The 20-digit number in the
  // next check exceeds even that range and yields the default instead of a wrapped or clamped
  // value.
  EXPECT_EQ(9000000000LL, SwitchIntIn("/W=9000000000", "/W=", 0));
  EXPECT_EQ(3, SwitchIntIn("/W=99999999999999999999", "/W=", 3));
}

TEST(HasSwitch, IsAWholeWordTestAtAnyPosition) {
  EXPECT_TRUE(HasSwitchIn("/hide", "/hide"));
  EXPECT_TRUE(HasSwitchIn("/a /HIDE /b", "/hide"));
  // "/hide" is a prefix of "/hidden", so a plain substring search would wrongly report it.
  EXPECT_FALSE(HasSwitchIn("/hidden", "/hide"));
  EXPECT_FALSE(HasSwitchIn("", "/hide"));
}

TEST(RemoveSwitch, CutsFromItsSlashToTheNextSlash) {
  // The cut takes "/SpanCdLvl=2 " with its trailing blank, which leaves a single blank between
  // "/a" and "/b". For a last switch the cut runs to the end, and the blank before it stays.
  EXPECT_EQ("E.exe /a /b", RemoveSwitch("E.exe /a /SpanCdLvl=2 /b", "/SpanCdLvl="));
  EXPECT_EQ("E.exe ", RemoveSwitch("E.exe /SpanCdLvl=2", "/SpanCdLvl="));
  EXPECT_EQ("E.exe /spancdlvl=2", RemoveSwitch("E.exe /spancdlvl=2", "/SpanCdLvl="));
  // One call removes the first occurrence and leaves a later one in place.
  EXPECT_EQ("E.exe /x /SpanCdLvl=3", RemoveSwitch("E.exe /SpanCdLvl=2 /x /SpanCdLvl=3", "/SpanCdLvl="));
}

}  // namespace
