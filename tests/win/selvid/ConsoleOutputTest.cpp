// Executions 4 and 5 write onto a console: a child host without a console of its own attaches
// to ours, so what it writes is read back from our screen buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/selvid/ChildProcess.h"

namespace {

constexpr SHORT kScreenWidth = 80;
constexpr SHORT kScreenHeight = 200;

// A fresh console for this test process, released at the end.
class OwnConsole {
 public:
  OwnConsole() {
    ::FreeConsole();
    allocated_ = ::AllocConsole() != FALSE;
    if (!allocated_) return;
    output_.reset(::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ::SetConsoleScreenBufferSize(output_.get(), COORD{kScreenWidth, kScreenHeight});
  }
  ~OwnConsole() {
    output_.reset();
    if (allocated_) ::FreeConsole();
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool Ready() const { return allocated_ && static_cast<bool>(output_); }

  // The screen's rows up to the cursor, each without its trailing blanks.
  std::vector<std::string> Rows() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::vector<std::string> rows;
    if (!::GetConsoleScreenBufferInfo(output_.get(), &info)) return rows;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
      DWORD read = 0;
      ::ReadConsoleOutputCharacterA(output_.get(), &row[0], static_cast<DWORD>(row.size()), COORD{0, y}, &read);
      row.resize(read);
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    return rows;
  }

 private:
  bool allocated_ = false;
  win::FileHandle output_;
};

// Starts the host without a console of its own and waits for its answer.
int RunHostDetached(const std::string& arguments) {
  return selviddtest::RunToEnd("\"" + testsupport::ThisProgramFolder() + "selvid_host.exe\" " + arguments,
                               DETACHED_PROCESS);
}

// What a console shows for a text: tabs to the next multiple of 8, rows wrapped at the width.
std::vector<std::string> RenderOnScreen(const std::string& text) {
  std::vector<std::string> rows(1);
  for (char c : text) {
    if (c == '\n') {
      rows.emplace_back();
      continue;
    }
    std::string& row = rows.back();
    if (c == '\t') {
      row.append(8 - row.size() % 8, ' ');
    } else {
      row.push_back(c);
    }
    if (row.size() >= static_cast<std::size_t>(kScreenWidth)) {
      std::string rest = row.substr(kScreenWidth);
      row.resize(kScreenWidth);
      rows.push_back(rest);
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

std::string ExpectedUsage(const std::string& program, const std::string& version) {
  return "\n\n\n\n" + program + " V" + version + " Usage: " + program + " [option] ... [option]" +
         "\n\nPossible options:"
         "\n\n/silent\tThe Setup program will run without intervention of the user."
         "\n/hide\tThe Setup program will run completely in the background, presenting no dialog during the process."
         "\n/InstallDir=\"Destination Directory\"\tDefine the default Destination directory for the setup."
         "\n/[Extract]=yes/no\t\tExtract data into destination directory."
         "\n/[NoSystemCheck]=yes/no\tNo system check will be executed."
         "\n/[Update]=yes/no\t\tUpdate."
         "\n/[Force]=yes/no\t\tForce installation (default)."
         "\n\nExample:\t" + program + "\t/silent\t/hide\t/[Update]=yes" + "\n\n\n";
}

TEST(ConsoleOutput, ShowHelpWritesTheUsageOntoTheParentsConsole) {
  OwnConsole console;
  ASSERT_TRUE(console.Ready());
  EXPECT_EQ(1, RunHostDetached("execution 5 Setup.exe 1.0"));
  const std::vector<std::string> rows = console.Rows();
  EXPECT_EQ(RenderOnScreen(ExpectedUsage("Setup.exe", "1.0")), rows);
  ASSERT_GT(rows.size(), 4u);
  EXPECT_EQ("Setup.exe V1.0 Usage: Setup.exe [option] ... [option]", rows[4]);
  HWND window = ::GetConsoleWindow();
  if (window != nullptr) testsupport::SaveScreenshot(window, "selvid_show_help");
}

TEST(ConsoleOutput, DisplayStringWritesTheTextUnchangedAndTitlesTheConsole) {
  OwnConsole console;
  ASSERT_TRUE(console.Ready());
  EXPECT_EQ(1, RunHostDetached("execution 4 \"Package 7.2\tready\" <null>"));
  EXPECT_EQ((std::vector<std::string>{"Package 7.2     ready"}), console.Rows());
  char title[256] = {};
  ::GetConsoleTitleA(title, sizeof(title));
  EXPECT_STREQ("Ostrel Usage", title);
}

TEST(ConsoleOutput, EmptyTextsWriteNothing) {
  OwnConsole console;
  ASSERT_TRUE(console.Ready());
  EXPECT_EQ(0, RunHostDetached("execution 5 \"\" 1.0"));
  EXPECT_EQ(0, RunHostDetached("execution 5 Setup.exe <null>"));
  EXPECT_EQ(0, RunHostDetached("execution 4 \"\" x"));
  EXPECT_EQ(0, RunHostDetached("execution 4 <null> x"));
  EXPECT_EQ((std::vector<std::string>{""}), console.Rows());
}

TEST(ConsoleOutput, WithoutAnyConsoleShowHelpStillAnswersOne) {
  ::FreeConsole();
  EXPECT_EQ(1, RunHostDetached("execution 5 Setup.exe 1.0"));
  // Display String makes a console of its own and releases it again.
  EXPECT_EQ(1, RunHostDetached("execution 4 text <null>"));
}

}  // namespace
