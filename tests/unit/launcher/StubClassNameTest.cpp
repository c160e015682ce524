#include <gtest/gtest.h>

#include <string>

#include "stub/app/StubClassName.h"

namespace {

using roles::StubClassNameFor;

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


}  // namespace
