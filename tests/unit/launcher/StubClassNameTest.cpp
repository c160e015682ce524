/*
 * These tests pin down the window class name that a running copy is found by. A name that fits in
 * 255 characters is the path itself, or ".AutoUpdate." plus the bare file name; a longer one is
 * replaced by a hashed form starting with ".Setup.". The second test ties the two functions
 * together: the name worked out from a file name must equal the one the agent builds from its full
 * path.
 */
#include <gtest/gtest.h>

#include <string>

#include "stub/app/StubClassName.h"
#include "stub/util/TextBits.h"

namespace {

using roles::StubClassNameFor;

TEST(StubClassName, IsThePathOrTheAutoUpdateNameAndFitsAClassName) {
  EXPECT_EQ("C:\\Dl\\Setup.exe", StubClassNameFor("C:\\Dl\\Setup.exe", false));
  EXPECT_EQ(".AutoUpdate.Upd", StubClassNameFor("C:\\Prog\\Upd.exe", true));
  EXPECT_EQ(".AutoUpdate.X_Upd", StubClassNameFor("C:\\Prog\\X_Upd.exe", true));
  // 3 + 300 + 10 = 313 characters, too long for a class name, so both paths take the hashed form.
  const std::string deep = "C:\\" + std::string(300, 'd') + "\\Setup.exe";
  const std::string other = "C:\\" + std::string(300, 'e') + "\\Setup.exe";
  const std::string name = StubClassNameFor(deep, false);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(0u, name.find(".Setup."));
  // The hash ignores letter case, as Windows paths do; otherwise one program started under two
  // spellings would get two names.
  EXPECT_EQ(name, StubClassNameFor("c:\\" + std::string(300, 'D') + "\\SETUP.EXE", false));
  EXPECT_NE(name, StubClassNameFor(other, false));
  // Exactly 255 characters still fit and come back unchanged.
  EXPECT_EQ(std::string(255, 'x'), StubClassNameFor(std::string(255, 'x'), false));
}

// Other copies look for the running agent by the class that the agent's window registers from
// its own path, short or hashed.
TEST(StubClassName, TheAgentIsFoundByTheNameItsWindowRegisters) {
  using roles::AgentClassNameFor;
  EXPECT_EQ(".AutoUpdate.X_Upd", AgentClassNameFor("Upd.exe"));
  EXPECT_EQ(".AutoUpdate.X_Upd", AgentClassNameFor(" Upd.exe "));
  const std::string fits(241, 'n');  // ".AutoUpdate.X_" + 241 letters: 255 characters
  const std::string hashed(242, 'n');
  // The dotted name shows that just the last extension is dropped; 241 and 242 letters lie on
  // either side of the limit.
  for (const std::string& base : {std::string("Upd"), std::string("My.Tool.v2"), fits, hashed}) {
    const std::string agentPath = "C:\\Program Files\\Kavro\\X_" + base + ".exe";
    EXPECT_EQ(StubClassNameFor(agentPath, true), AgentClassNameFor(base + ".exe")) << base.size();
    EXPECT_LE(AgentClassNameFor(base + ".exe").size(), 255u);
  }
  EXPECT_EQ(".AutoUpdate.X_" + fits, AgentClassNameFor(fits + ".exe"));
  EXPECT_EQ(0u, AgentClassNameFor(hashed + ".exe").find(".Setup."));
  EXPECT_EQ(AgentClassNameFor(hashed + ".exe"), AgentClassNameFor(UpperAscii(hashed) + ".EXE"));
}


}  // namespace
