// Executions 0 to 3 on real files in a temporary folder, called through Selvid.dll's exports.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/win/selvid/SelvidModule.h"

namespace {

// Line ends are compared byte by byte, hence binary mode. A missing file reads as an empty string,
// so tests that expect no file ask Exists instead.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// Also true for a folder, since only the attribute lookup has to succeed.
bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Works depth first, because RemoveDirectoryA takes an empty folder only.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  win::FindHandle search(::FindFirstFileA((folder + "\\*").c_str(), &found));
  if (search) {
    do {
      const std::string name = found.cFileName;
      // Following these two entries would recurse into the same folder again or climb out of the
      // tree.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search.get(), &found));
  }
  // An open search keeps the folder in use, so it is closed before the folder is removed.
  search.reset();
  ::RemoveDirectoryA(folder.c_str());
}

// Gives each test a folder tree of its own and makes its "cwd" subfolder the current directory,
// where executions 2 and 3 put their default target.
class Executions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded());
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time apart.
    root_ = std::string(temp) + "selvid_exec_" + std::to_string(::GetCurrentProcessId());
    // Leftovers of an earlier run with the same id would make CreateDirectoryA fail.
    RemoveTree(root_);
    ASSERT_TRUE(::CreateDirectoryA(root_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((root_ + "\\cwd").c_str(), nullptr));
    char previous[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    previousDirectory_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryA((root_ + "\\cwd").c_str()));
  }
  // The current directory is moved back first, as Windows does not remove a folder that a process
  // is working in.
  void TearDown() override {
    ::SetCurrentDirectoryA(previousDirectory_.c_str());
    RemoveTree(root_);
  }

  // Null and empty texts reach the export as different arguments. The texts are copied because the
  // export takes char*. A missing export gives -1, which matches neither 0 nor 1 in the tests.
  int Run(int index, const char* first, const char* second) {
    auto execution = selvid_.Get<ExecutionFunction>(("SetExecution_" + std::to_string(index)).c_str());
    if (execution == nullptr) return -1;
    std::string firstText = first != nullptr ? first : "";
    std::string secondText = second != nullptr ? second : "";
    return execution(0, 0, first != nullptr ? &firstText[0] : nullptr, second != nullptr ? &secondText[0] : nullptr);
  }
  // A std::string cannot stand for null, so tests that pass nullptr use the pointer form with
  // c_str().
  int Run(int index, const std::string& first, const std::string& second) {
    return Run(index, first.c_str(), second.c_str());
  }

  SelvidModule selvid_;
  std::string root_;
  std::string previousDirectory_;
};

TEST_F(Executions, ExtractFileCopiesInTextMode) {
  // A long line must come through in one piece, without extra line ends.
  const std::string longLine(300, 'x');
  // A bare line feed becomes CR LF, an existing CR LF stays as it is, and 0x1A ends the text. The
  // literal is split after \x1A because the "a" of "after" would otherwise be read as another hex
  // digit.
  WriteBytes(root_ + "\\source.txt", "one\r\ntwo\nthree\r\n" + longLine + "\nlast\x1A" + "after the end");
  EXPECT_EQ(1, Run(0, root_ + "\\source.txt", root_ + "\\copy.txt"));
  EXPECT_EQ("one\r\ntwo\r\nthree\r\n" + longLine + "\r\nlast", ReadBytes(root_ + "\\copy.txt"));

  // The old content has 33 characters and the new one 3, so a destination that was not truncated
  // would keep a tail.
  WriteBytes(root_ + "\\copy.txt", "an older, longer destination file");
  WriteBytes(root_ + "\\source.txt", "new");
  EXPECT_EQ(1, Run(0, root_ + "\\source.txt", root_ + "\\copy.txt"));
  EXPECT_EQ("new", ReadBytes(root_ + "\\copy.txt"));
}

TEST_F(Executions, ExtractFileRefusesUnusableTexts) {
  WriteBytes(root_ + "\\source.txt", "data");
  EXPECT_EQ(0, Run(0, "", (root_ + "\\a.txt").c_str()));
  EXPECT_EQ(0, Run(0, nullptr, (root_ + "\\a.txt").c_str()));
  EXPECT_EQ(0, Run(0, (root_ + "\\source.txt").c_str(), ""));
  EXPECT_EQ(0, Run(0, (root_ + "\\source.txt").c_str(), nullptr));
  // A missing source must not leave an empty destination behind either, which the last check
  // covers.
  EXPECT_EQ(0, Run(0, root_ + "\\missing.txt", root_ + "\\a.txt"));
  EXPECT_FALSE(Exists(root_ + "\\a.txt"));
}

TEST_F(Executions, CreateArgFilePicksThe64BitSourceUnderARelativeFolder) {
  ASSERT_TRUE(::CreateDirectoryA((root_ + "\\args").c_str(), nullptr));
  WriteBytes(root_ + "\\args\\X64_gf.arg", "64-bit arguments");
  WriteBytes(root_ + "\\args\\X86_gf.arg", "32-bit arguments");
  // An older target is overwritten, not kept.
  WriteBytes(root_ + "\\args\\gf.arg", "stale");

  // The relative folder is resolved against the second text, not the current directory, since
  // "cwd" has no "args" folder. The result lands beside its source.
  EXPECT_EQ(1, Run(1, ".\\args", root_));
  EXPECT_EQ("64-bit arguments", ReadBytes(root_ + "\\args\\gf.arg"));

  ::DeleteFileA((root_ + "\\args\\gf.arg").c_str());
  // Blanks, tabs and the quotes around the base folder all have to go before the path can be
  // found. The target was deleted just before, so the content proves a new copy.
  EXPECT_EQ(1, Run(1, "  .\\args\t ", " \"" + root_ + "\"  "));  // both trimmed
  EXPECT_EQ("64-bit arguments", ReadBytes(root_ + "\\args\\gf.arg"));

  ::DeleteFileA((root_ + "\\args\\gf.arg").c_str());
  EXPECT_EQ(1, Run(1, root_ + "\\args  ", "anything"));  // absolute: the second text is ignored
  EXPECT_EQ("64-bit arguments", ReadBytes(root_ + "\\args\\gf.arg"));
}

TEST_F(Executions, CreateArgFileAnswersOneEvenWithoutASource) {
  ASSERT_TRUE(::CreateDirectoryA((root_ + "\\empty").c_str(), nullptr));
  // The answer 1 means that the texts were usable, not that a file was written; a caller has to
  // look for gf.arg itself.
  EXPECT_EQ(1, Run(1, ".\\empty", root_));
  EXPECT_FALSE(Exists(root_ + "\\empty\\gf.arg"));
  EXPECT_EQ(0, Run(1, "", root_.c_str()));
  // A relative folder needs a base, so an empty second text is refused here, although an absolute
  // folder works with any second text.
  EXPECT_EQ(0, Run(1, ".\\empty", ""));
  EXPECT_EQ(0, Run(1, nullptr, root_.c_str()));
}

TEST_F(Executions, ExtractParFileFindsTheFirstMatchAndHonoursThePlaceholder) {
  ASSERT_TRUE(::CreateDirectoryA((root_ + "\\pkg").c_str(), nullptr));
  // The name only ends in "gf.par", and that is enough for a match.
  WriteBytes(root_ + "\\pkg\\D1234#gf.par", "parameters of D1234");
  WriteBytes(root_ + "\\pkg\\readme.txt", "not a parameter file");
  const std::string cwdTarget = root_ + "\\cwd\\gf.par";

  // The placeholder counts as no target given, so the file goes to the current directory under the
  // name gf.par.
  EXPECT_EQ(1, Run(2, root_ + "\\pkg", "<TargetParFilePath>"));
  EXPECT_EQ("parameters of D1234", ReadBytes(cwdTarget));
  ::DeleteFileA(cwdTarget.c_str());

  // A null target leads to the same default. The earlier copy is gone, so this call has to write
  // its own.
  EXPECT_EQ(1, Run(2, (root_ + "\\pkg").c_str(), nullptr));
  EXPECT_EQ("parameters of D1234", ReadBytes(cwdTarget));
  ::DeleteFileA(cwdTarget.c_str());

  // Both texts are trimmed, and a real target replaces the default instead of adding to it.
  EXPECT_EQ(1, Run(2, "  " + root_ + "\\pkg ", " " + root_ + "\\elsewhere.par\t"));
  EXPECT_EQ("parameters of D1234", ReadBytes(root_ + "\\elsewhere.par"));
  EXPECT_FALSE(Exists(cwdTarget));
}

TEST_F(Executions, ExtractParFileWithoutAMatchCopiesNothing) {
  ASSERT_TRUE(::CreateDirectoryA((root_ + "\\pkg").c_str(), nullptr));
  // "gf.par" inside the name is not enough: this one ends in ".txt".
  WriteBytes(root_ + "\\pkg\\gf.par.txt", "no");
  // Unlike execution 1, a missing source is reported as 0.
  EXPECT_EQ(0, Run(2, root_ + "\\pkg", "<TargetParFilePath>"));
  EXPECT_EQ(0, Run(2, "", "<TargetParFilePath>"));
  EXPECT_FALSE(Exists(root_ + "\\cwd\\gf.par"));
}

TEST_F(Executions, ExtractReleaseNotesCopiesTheExactName) {
  ASSERT_TRUE(::CreateDirectoryA((root_ + "\\pkg").c_str(), nullptr));
  const std::string cwdTarget = root_ + "\\cwd\\rel_note.txt";
  // The folder exists but holds no notes yet, so the answer is 0 and no empty target appears.
  EXPECT_EQ(0, Run(3, root_ + "\\pkg", ""));
  EXPECT_FALSE(Exists(cwdTarget));

  WriteBytes(root_ + "\\pkg\\rel_note.txt", "release notes\r\n");
  // An empty second text selects the default target, just as the placeholder does below.
  EXPECT_EQ(1, Run(3, root_ + "\\pkg", ""));
  EXPECT_EQ("release notes\r\n", ReadBytes(cwdTarget));
  ::DeleteFileA(cwdTarget.c_str());

  EXPECT_EQ(1, Run(3, root_ + "\\pkg", "<TargetReleaseNotesPath>"));
  EXPECT_TRUE(Exists(cwdTarget));
  EXPECT_EQ(1, Run(3, root_ + "\\pkg", root_ + "\\notes.txt"));
  EXPECT_EQ("release notes\r\n", ReadBytes(root_ + "\\notes.txt"));
  // The source folder has no default, so null is refused.
  EXPECT_EQ(0, Run(3, nullptr, "<TargetReleaseNotesPath>"));
}

}  // namespace
