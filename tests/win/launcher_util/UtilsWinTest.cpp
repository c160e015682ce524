// Registry and INI readers, path helpers, the work-area centre and the short date text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"

namespace {

constexpr const char* kTestKey = "Software\\KavroLauncherTest";

// The test's own key, removed again whatever happens.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &key_, nullptr));
  }
  // The key is closed first and then deleted. RegDeleteKeyA takes the values along but refuses a
  // key that has subkeys, so the tests must not create any below it.
  void TearDown() override {
    ::RegCloseKey(key_);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
  }
  void Set(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryTest, ReadsEachValueTypeAsText) {
  // Sizes given for text count the closing null: "hello" takes 6 bytes.
  Set("Text", REG_SZ, "hello", 6);
  // The number is above 2147483647, so a reader that took it as signed would give -294967296.
  const DWORD number = 4000000000u;
  Set("Number", REG_DWORD, &number, 4);
  // The five bytes are A, null, B, null and the null that ends the list. When read, the separator
  // between the entries becomes "<0>" and the closing nulls are dropped.
  Set("Multi", REG_MULTI_SZ, "A\0B\0\0", 5);
  Set("Prompt", REG_SZ, "1", 2);
  const std::string path = std::string("HKEY_CURRENT_USER\\") + kTestKey;
  EXPECT_EQ("hello", ReadRegString(path, "Text", "d", false));
  // The root may be written in its short form and in lower case.
  EXPECT_EQ("4000000000", ReadRegString("hkcu\\" + std::string(kTestKey), "Number", "d", false));
  EXPECT_EQ("A<0>B", ReadRegString(kTestKey, "Multi", "d", false));  // no root: the current user
  EXPECT_EQ("d", ReadRegString(path, "Absent", "d", false));
  // A missing key gives the default just as a missing value does.
  EXPECT_EQ("d", ReadRegString(path + "\\NoSuchKey", "Text", "d", false));
}

TEST(RegistryPath, SplitsRootAndSubkey) {
  EXPECT_EQ(HKEY_LOCAL_MACHINE, RegistryRoot("hklm"));
  EXPECT_EQ(HKEY_USERS, RegistryRoot("HKEY_USERS"));
  // An unknown root name falls back to the current user instead of failing.
  EXPECT_EQ(HKEY_CURRENT_USER, RegistryRoot("nonsense"));
  const auto plain = SplitRegistryPath("Software\\X");
  EXPECT_EQ(HKEY_CURRENT_USER, plain.first);
  EXPECT_EQ("Software\\X", plain.second);
  // Blanks around the path are removed before it is split, so they end up neither in the root name
  // nor in the subkey.
  const auto rooted = SplitRegistryPath("  HKCR\\.txt ");
  EXPECT_EQ(HKEY_CLASSES_ROOT, rooted.first);
  EXPECT_EQ(".txt", rooted.second);
  EXPECT_EQ("", SplitRegistryPath("HKLM").second);
}

TEST(IniFiles, AnEmptyValueReadsAsTheDefault) {
  const std::string ini = TempDir(true) + "launcher_ini_" + std::to_string(::GetCurrentProcessId()) + ".ini";
  ASSERT_TRUE(WriteFileData(ini, "[S]\r\nKey=\r\nName=Value\r\nNum=-42\r\nBad=12x\r\n", 0, WriteProgress(), false));
  // The key is there but has no value, and that counts as absent. An empty section name gives the
  // default as well.
  EXPECT_EQ("dflt", ReadIniString(ini, "S", "Key", "dflt"));
  EXPECT_EQ("Value", ReadIniString(ini, "S", "Name", "dflt"));
  EXPECT_EQ("dflt", ReadIniString(ini, "", "Name", "dflt"));
  EXPECT_EQ(-42, ReadIniInt(ini, "S", "Num", 7));
  // "12x" is not a number as a whole, so the default is returned and not the leading 12.
  EXPECT_EQ(7, ReadIniInt(ini, "S", "Bad", 7));
  // The value does not fit into 32 bits, so reading it back shows that the full 64 bits are kept.
  // The section T is created by the write.
  EXPECT_TRUE(WriteIniInt(ini, "T", "Big", 9000000000LL));
  EXPECT_EQ(9000000000LL, ReadIniInt(ini, "T", "Big", 0));
  EXPECT_FALSE(WriteIniString(ini, "", "k", "v"));
  ::DeleteFileA(ini.c_str());
}

TEST(Paths, TrailingBackslashRules) {
  // A drive root gets no special treatment: without its backslash "C:\" becomes "C:", and a lone
  // backslash becomes an empty text.
  EXPECT_EQ("C:", SetTrailingBackslash("C:\\", false));
  EXPECT_EQ("C:\\", SetTrailingBackslash("C:\\", true));
  EXPECT_EQ("C:\\x\\", SetTrailingBackslash("C:\\x", true));
  EXPECT_EQ("", RemoveTrailingBackslash("\\"));
  EXPECT_EQ("C:\\x", RemoveTrailingBackslash("C:\\x\\"));
  const std::string exe = ExePath(false);
  // The test depends on the name of its own program file. ExePath(true) leaves out both the folder
  // and the extension.
  EXPECT_EQ(ExeDir(true) + "win.launcher_files.exe", exe);
  EXPECT_EQ("win.launcher_files", ExePath(true));
  EXPECT_EQ('\\', TempDir(true).back());
  EXPECT_NE('\\', TempDir(false).back());
  EXPECT_TRUE(FolderExists(SystemDir(false)));
}

TEST(WorkArea, TheWindowIsCentredInIt) {
  RECT work;
  ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  const POINT at = CenterInWorkArea(492, 110);
  // The work area need not start at 0, since a taskbar may lie at the left or top, so its origin
  // is added. An area from 0 to 1024 puts a window 492 wide at (1024 - 492) / 2 = 266.
  EXPECT_EQ(work.left + (work.right - work.left - 492) / 2, at.x);
  EXPECT_EQ(work.top + (work.bottom - work.top - 110) / 2, at.y);
}

TEST(DateText, ShortTextOfAKnownMoment) {
  // 2018-03-05 14:03:59 is 3729420239 seconds on the day-count scale.
  const double moment = 3729420239.0 / 86400.0;
  EXPECT_EQ("05/03/18 14:03:59", LocalShortDateTimeText(false, moment));
  EXPECT_EQ("05/03/2018 14:03:59", LocalShortDateTimeText(true, moment));
  // Zero is the start of the scale itself.
  EXPECT_EQ("30/12/99 00:00:00", LocalShortDateTimeText(false, 0));
}

TEST(DateText, TheWholeMomentIsRoundedToTheSecond) {
  // 2018-03-05 23:59:59 on the day-count scale, plus a fraction of a second.
  const double lastSecond = 3729455999.0;
  struct Case {
    double fraction;
    const char* text;
  };
  // Half a second after 23:59:59 rounds up and carries into the next day. Rounding the seconds
  // alone would leave the date behind. Going back 0.6 gives 23:59:58.4, which rounds down to 58.
  const Case cases[] = {{0.0, "05/03/18 23:59:59"},
                        {0.4, "05/03/18 23:59:59"},
                        {0.5, "06/03/18 00:00:00"},
                        {0.9, "06/03/18 00:00:00"},
                        {-0.6, "05/03/18 23:59:58"}};
  for (const Case& c : cases)
    EXPECT_EQ(c.text, LocalShortDateTimeText(false, (lastSecond + c.fraction) / 86400.0)) << c.fraction;
}

TEST(Versions, AProgramWithoutVersionResourceHasNone) { EXPECT_EQ("", GetExeVersion(std::string(), 1, 4)); }

TEST(ErrorTexts, LastErrorTextIsTheSystemMessage) {
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  // The text is fetched right after the code is set, because other system calls may replace the
  // last error.
  std::string text = LastErrorText();
  // Case is ignored and only a part is compared, since the full wording is up to the system. The
  // cast is needed because tolower is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(std::string::npos, text.find("not found")) << text;
}

}  // namespace
