// Multi-volume packages made by kpack from the demo files, run by the real stub.exe from the
// harness's CD-ROM drive D:. The span launcher on the disc copies itself into the temporary
// folder and starts the copy at level 2; the copy extracts the volumes one after the other, asks
// for a missing one with the disk prompt (after trying to eject the drive), runs the demo engine
// and removes itself and its folder. Every prompt is a real box of the copy, answered by a click.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr const char* kLauncher = "D:\\Setup.exe";
constexpr DWORD kRunTimeoutMs = 120000;
constexpr DWORD kBoxTimeoutMs = 60000;
constexpr std::uint32_t kDemoStamp = 1514887773u;  // the demo manifest's one stamp for every file
constexpr const char* kSpanDiskKey = "Software\\Halvec\\Kavro\\SpanDisk";

std::string SetFile(const std::string& set, const std::string& name) {
  return std::string(VOLUMES_DIR) + "\\" + set + "\\" + name;
}

std::string VolumeName(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "Setup.exe.%03d", number);
  return name;
}

int VolumeCount(const std::string& set) {
  int count = 0;
  while (FileExists(SetFile(set, VolumeName(count + 1)))) ++count;
  return count;
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() &&
         ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(start.size()),
                          start.c_str(), static_cast<int>(start.size())) == CSTR_EQUAL;
}

// Ids of the processes whose program path starts with prefix.
std::vector<DWORD> ProcessesUnder(const std::string& prefix) {
  std::vector<DWORD> found;
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry))
    if (StartsWithNoCase(ImagePathOf(entry.th32ProcessID), prefix)) found.push_back(entry.th32ProcessID);
  return found;
}

void EndProcessesUnder(const std::string& prefix) {
  for (DWORD id : ProcessesUnder(prefix)) {
    win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process && ::TerminateProcess(process.get(), 1)) ::WaitForSingleObject(process.get(), 5000);
  }
}

// Folders of the temporary path whose name starts with "SETUP_".
std::vector<std::string> SetupFolders() {
  std::vector<std::string> folders;
  WIN32_FIND_DATAA data;
  const std::string pattern = TempDir(true) + "SETUP_*";
  win::FindHandle find(::FindFirstFileA(pattern.c_str(), &data));
  if (!find) return folders;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(TempDir(true) + data.cFileName);
  } while (::FindNextFileA(find.get(), &data));
  return folders;
}

// The disc in drive D:, empty before and after each test.
class Disc {
 public:
  Disc() { Empty(); }
  ~Disc() { Empty(); }
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;

  static bool IsCdRom() { return ::GetDriveTypeA("D:\\") == DRIVE_CDROM; }
  // A file of a volume set, with its time (the launcher's time names its copy's folder).
  bool Put(const std::string& set, const std::string& name) { return PutAs(set, name, name); }
  bool PutAs(const std::string& set, const std::string& name, const std::string& discName) {
    return CopyOnto(SetFile(set, name), "D:\\" + discName);
  }
  void PutAll(const std::string& set) {
    Put(set, "Setup.exe");
    for (int v = 1; v <= VolumeCount(set); ++v) Put(set, VolumeName(v));
  }
  void PutBytes(const std::string& name, const std::string& bytes) { handpack::WriteFile("D:\\" + name, bytes); }

 private:
  // A file of the disc that an ended program of the previous test still held is free only once
  // the system has closed that program's handles: the copy is tried until then.
  static bool CopyOnto(const std::string& from, const std::string& to) {
    const DWORD start = ::GetTickCount();
    while (!::CopyFileA(from.c_str(), to.c_str(), FALSE)) {
      const DWORD error = ::GetLastError();
      if (::GetTickCount() - start > 10000) {
        ADD_FAILURE() << "cannot put " << to << " on the disc: error " << error;
        return false;
      }
      testsupport::PumpMessagesFor(50);
    }
    return true;
  }
  static void Empty() {
    WIN32_FIND_DATAA data;
    win::FindHandle find(::FindFirstFileA("D:\\*", &data));
    if (!find) return;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileA((std::string("D:\\") + data.cFileName).c_str());
    } while (::FindNextFileA(find.get(), &data));
  }
};

// The per-user disk-prompt setting for the length of a test; the earlier value (or none) and
// the key (when this made it) come back however the test ends.
class ForcePrompt {
 public:
  explicit ForcePrompt(const std::string& value) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kSpanDiskKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          &disposition) != ERROR_SUCCESS)
      return;
    key_.reset(key);
    createdKey_ = disposition == REG_CREATED_NEW_KEY;
    char old[256] = {};
    DWORD size = sizeof(old) - 1;
    DWORD type = 0;
    had_ = ::RegQueryValueExA(key, "ForcePrompt", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    if (had_) old_.assign(old, size && old[size - 1] == '\0' ? size - 1 : size);
    set_ = ::RegSetValueExA(key, "ForcePrompt", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }
  ~ForcePrompt() {
    if (!key_) return;
    if (had_)
      ::RegSetValueExA(key_.get(), "ForcePrompt", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                       static_cast<DWORD>(old_.size() + 1));
    else
      ::RegDeleteValueA(key_.get(), "ForcePrompt");
    key_.reset();
    if (createdKey_) ::RegDeleteKeyA(HKEY_CURRENT_USER, kSpanDiskKey);
  }
  ForcePrompt(const ForcePrompt&) = delete;
  ForcePrompt& operator=(const ForcePrompt&) = delete;
  bool set() const { return set_; }

 private:
  win::RegKey key_;
  bool createdKey_ = false;
  bool had_ = false;
  bool set_ = false;
  std::string old_;
};

// One run of the span launcher on the disc. However the test ends, every process that runs from
// a SETUP_ folder of the temporary path (the launcher's copy, the engine) is ended and the
// SETUP_ folders that the run made are removed.
class SpanRun {
 public:
  explicit SpanRun(const std::string& name, const std::string& launcher = kLauncher)
      : files_("volumes_" + name), launcher_(launcher), before_(SetupFolders()) {}
  ~SpanRun() {
    EndProcessesUnder(TempDir(true) + "SETUP_");
    for (const std::string& folder : NewSetupFolders()) DeleteTree(folder, true);
  }
  SpanRun(const SpanRun&) = delete;
  SpanRun& operator=(const SpanRun&) = delete;

  bool Start() {
    return files_.Start(launcher_, "/EngineReport=" + Report()) && files_.WaitForExit(30000) && files_.ExitCode() == 0;
  }
  std::string Report() const { return files_.PathOf("report.txt"); }
  // SETUP_ folders made since the run began (the copy's and the extraction folder).
  std::vector<std::string> NewSetupFolders() const {
    std::vector<std::string> made;
    for (const std::string& folder : SetupFolders())
      if (std::find(before_.begin(), before_.end(), folder) == before_.end()) made.push_back(folder);
    return made;
  }
  std::string CopyFolder() const { return PrimaryFolderFor(launcher_); }
  // A file beside the run's report (outside the disc).
  std::string PathOf(const std::string& name) const { return files_.PathOf(name); }
  std::string CopyPath() const { return CopyFolder() + "\\Y_Setup.exe"; }
  bool CopyRuns() const { return !ProcessesUnder(CopyPath()).empty(); }

  // The next box of the copy once it shows its text and buttons; null when none came in time
  // or the copy ended first.
  HWND WaitForBox(DWORD timeoutMs = kBoxTimeoutMs) const {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
      HWND box = FindWindowOfClassIn("KMsgBox", CopyPath());
      if (box && ::IsWindowVisible(box) && WaitForBoxFilled(box, 10000)) return box;
      testsupport::PumpMessagesFor(100);
    }
    return nullptr;
  }
  // Waits until the box is gone (its answer taken).
  static bool WaitForBoxGone(HWND box, DWORD timeoutMs = 10000) {
    const DWORD start = ::GetTickCount();
    while (::IsWindow(box) && ::GetTickCount() - start < timeoutMs) testsupport::PumpMessagesFor(50);
    return !::IsWindow(box);
  }
  // Waits until the copy has ended and its self-deleting batch removed it and its folder.
  bool WaitForCopyGone(DWORD timeoutMs = kRunTimeoutMs) const {
    const DWORD start = ::GetTickCount();
    while ((CopyRuns() || FolderExists(CopyFolder())) && ::GetTickCount() - start < timeoutMs)
      testsupport::PumpMessagesFor(200);
    return !CopyRuns() && !FolderExists(CopyFolder());
  }
  EngineReport WaitForReport(DWORD timeoutMs = kRunTimeoutMs) const {
    const DWORD start = ::GetTickCount();
    while (!ReadEngineReport(Report()).exists && CopyRuns() && ::GetTickCount() - start < timeoutMs)
      testsupport::PumpMessagesFor(200);
    return ReadEngineReport(Report());
  }

 private:
  StubRun files_;
  std::string launcher_;
  std::vector<std::string> before_;
};

struct ButtonSearch {
  std::string caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchCaption(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ButtonSearch*>(data);
  std::string text = WindowTextOf(child);
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  if (text != search->caption) return TRUE;
  search->found = child;
  return FALSE;
}

// The box's button whose caption, without its access-key "&", is caption; clicked.
bool Press(HWND box, const std::string& caption) {
  ButtonSearch search{caption};
  ::EnumChildWindows(box, MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found && ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(search.found), BN_CLICKED),
                                        reinterpret_cast<LPARAM>(search.found));
}

std::string BoxText(HWND box) { return WindowTextOf(box) + "\n" + MessageBoxText(box); }

// The engine saw every demo file, whole, with its stored time.
void ExpectEveryDemoFile(const EngineReport& engine) {
  std::vector<std::string> names;
  for (const std::string& file : engine.All("File")) {
    const std::string name = file.substr(0, file.find('|'));
    names.push_back(name);
    EXPECT_EQ(std::to_string(kDemoStamp), file.substr(file.rfind('|') + 1)) << file;
    // The two largest files lie in blocks on more than one volume.
    for (const char* whole : {"Engine.exe", "Trelwyn.dll"}) {
      if (name != whole) continue;
      EXPECT_EQ(name + "|" + std::to_string(FileSizeByName(BinFolder() + "\\" + whole)) + "|" + std::to_string(kDemoStamp),
                file);
    }
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"Engine.exe", "Selvid.dll",  "Trelwyn.dll", "engine.script",
                                             "license.txt", "logo.bmp", "readme.txt", "settings.ini"};
  EXPECT_EQ(expected, names);
}

class Volumes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Disc::IsCdRom()) << "the harness declares D: a CD-ROM drive (tests/wine/harness)";
    ASSERT_EQ(3, VolumeCount("three"));
    ASSERT_GE(VolumeCount("ten"), 10);
  }
  testsupport::DebugViewer viewer_;
  Disc disc_;
};

TEST_F(Volumes, AllVolumesOnTheDiscRunTheEngineWithoutAPromptAndTheCopyRemovesItself) {
  disc_.PutAll("three");
  SpanRun run("all");
  ASSERT_TRUE(run.Start()) << "the launcher starts its copy and ends with 0";
  const EngineReport engine = run.WaitForReport();
  ASSERT_TRUE(engine.exists) << viewer_.Text();
  ExpectEveryDemoFile(engine);
  EXPECT_EQ(kLauncher, engine.Get("OriginExe"));
  EXPECT_EQ(std::string::npos, engine.Get("CommandLine").find("/SpanCdLvl")) << engine.Get("CommandLine");
  ASSERT_TRUE(run.WaitForCopyGone()) << "Y_Setup.exe and its folder are removed";
  EXPECT_FALSE(FolderExists(engine.Get("EngineFolder")));
  EXPECT_EQ(std::vector<std::string>(), run.NewSetupFolders());
  const std::string debug = viewer_.Text();
  EXPECT_EQ(std::string::npos, debug.find("Disk prompt")) << debug;
  EXPECT_EQ(std::string::npos, debug.find("EjectCD")) << debug;
}

TEST_F(Volumes, AMissingVolumeIsAskedForUntilItIsOnTheDisc) {
  disc_.Put("three", "Setup.exe");
  disc_.Put("three", "Setup.exe.001");
  disc_.Put("three", "Setup.exe.003");
  SpanRun run("missing");
  ASSERT_TRUE(run.Start());
  HWND prompt = run.WaitForBox();
  ASSERT_NE(nullptr, prompt) << viewer_.Text();
  testsupport::SaveScreenshot(prompt, "volumes_disk_prompt");
  const std::string text = BoxText(prompt);
  EXPECT_NE(std::string::npos, text.find("Attention")) << text;
  EXPECT_NE(std::string::npos, text.find("Please insert DISK #2 and press OK to continue")) << text;
  // The drive is a CD-ROM drive: the eject was tried (Wine's drive refuses it) before the prompt.
  const std::string debug = viewer_.Text();
  EXPECT_NE(std::string::npos, debug.find("EjectCD-2: \\\\.\\D:")) << debug;
  EXPECT_NE(std::string::npos, debug.find("EjectCD-3: \\\\.\\D:")) << debug;
  EXPECT_NE(std::string::npos, debug.find("EjectCD: \\\\.\\D: was not ejected")) << debug;
  // AutoPlay is kept away from the inserted disk by the copy's window and by the box.
  const UINT queryCancelAutoPlay = ::RegisterWindowMessageA("QueryCancelAutoPlay");
  HWND main = FindWindowOfClassIn(run.CopyPath(), run.CopyPath());
  ASSERT_NE(nullptr, main);
  DWORD_PTR answer = 0;
  EXPECT_TRUE(::SendMessageTimeoutA(main, queryCancelAutoPlay, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
  EXPECT_EQ(1u, answer);
  answer = 0;
  EXPECT_TRUE(::SendMessageTimeoutA(prompt, queryCancelAutoPlay, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
  EXPECT_EQ(1u, answer);

  // OK without the disk: the prompt comes back.
  ASSERT_TRUE(Press(prompt, "OK"));
  ASSERT_TRUE(SpanRun::WaitForBoxGone(prompt));
  prompt = run.WaitForBox();
  ASSERT_NE(nullptr, prompt);
  EXPECT_NE(std::string::npos, BoxText(prompt).find("DISK #2"));

  ASSERT_TRUE(disc_.Put("three", "Setup.exe.002"));
  ASSERT_TRUE(Press(prompt, "OK"));
  const EngineReport engine = run.WaitForReport();
  ASSERT_TRUE(engine.exists) << viewer_.Text();
  ExpectEveryDemoFile(engine);
  EXPECT_TRUE(run.WaitForCopyGone());
}

TEST_F(Volumes, CancelAtTheDiskPromptStartsNothingAndRemovesTheFolders) {
  disc_.Put("three", "Setup.exe");
  disc_.Put("three", "Setup.exe.001");
  SpanRun run("cancel");
  ASSERT_TRUE(run.Start());
  HWND prompt = run.WaitForBox();
  ASSERT_NE(nullptr, prompt) << viewer_.Text();
  ASSERT_TRUE(Press(prompt, "Cancel"));
  ASSERT_TRUE(run.WaitForCopyGone()) << viewer_.Text();
  EXPECT_EQ(std::vector<std::string>(), run.NewSetupFolders()) << "the extraction folder is removed too";
  EXPECT_FALSE(ReadEngineReport(run.Report()).exists) << "no engine after a Cancel";
  EXPECT_EQ(nullptr, FindWindowOfClassIn("KMsgBox", run.CopyPath())) << "nothing is reported";
  EXPECT_NE(std::string::npos, viewer_.Text().find("Extraction cancelled"));
}

TEST_F(Volumes, ForcePromptAsksForEveryVolumeAndTriesToEjectAlthoughTheFilesAreThere) {
  const ForcePrompt setting("1");
  ASSERT_TRUE(setting.set());
  disc_.PutAll("three");
  SpanRun run("force");
  ASSERT_TRUE(run.Start());
  for (int volume = 2; volume <= 3; ++volume) {
    HWND prompt = run.WaitForBox();
    ASSERT_NE(nullptr, prompt) << "volume " << volume << "\n" << viewer_.Text();
    EXPECT_NE(std::string::npos, BoxText(prompt).find("DISK #" + std::to_string(volume))) << BoxText(prompt);
    ASSERT_TRUE(Press(prompt, "OK"));
    ASSERT_TRUE(SpanRun::WaitForBoxGone(prompt));
  }
  const EngineReport engine = run.WaitForReport();
  ASSERT_TRUE(engine.exists) << viewer_.Text();
  ExpectEveryDemoFile(engine);
  const std::string debug = viewer_.Text();
  std::size_t ejects = 0;
  for (std::size_t at = debug.find("EjectCD-2: "); at != std::string::npos; at = debug.find("EjectCD-2: ", at + 1)) ++ejects;
  EXPECT_EQ(2u, ejects) << debug;
  EXPECT_TRUE(run.WaitForCopyGone());
}

TEST_F(Volumes, ForcePromptOnAHardDiskAsksWithoutAnEject) {
  const ForcePrompt setting("1");
  ASSERT_TRUE(setting.set());
  const StubRun folder("volumes_harddisk_files");  // on C:, a fixed drive
  for (const std::string& name : {std::string("Setup.exe"), VolumeName(1), VolumeName(2), VolumeName(3)})
    ASSERT_TRUE(::CopyFileA(SetFile("three", name).c_str(), folder.PathOf(name).c_str(), FALSE)) << name;
  SpanRun onDisk("harddisk", folder.PathOf("Setup.exe"));
  ASSERT_TRUE(onDisk.Start());
  HWND prompt = onDisk.WaitForBox();
  ASSERT_NE(nullptr, prompt) << viewer_.Text();
  EXPECT_NE(std::string::npos, BoxText(prompt).find("DISK #2")) << BoxText(prompt);
  ASSERT_TRUE(Press(prompt, "Cancel"));
  ASSERT_TRUE(onDisk.WaitForCopyGone());
  EXPECT_EQ(std::string::npos, viewer_.Text().find("EjectCD")) << "C: is no CD-ROM drive\n" << viewer_.Text();
  EXPECT_FALSE(ReadEngineReport(onDisk.Report()).exists);
}

TEST_F(Volumes, TheTenthVolumeIsLookedForAsDotZeroOneZeroAndAskedForAsDiskTen) {
  disc_.Put("ten", "Setup.exe");
  for (int v = 1; v <= 9; ++v) disc_.Put("ten", VolumeName(v));
  SpanRun run("ten");
  ASSERT_TRUE(run.Start());
  HWND prompt = run.WaitForBox();
  ASSERT_NE(nullptr, prompt) << viewer_.Text();
  EXPECT_NE(std::string::npos, BoxText(prompt).find("Please insert DISK #10 and press OK")) << BoxText(prompt);
  EXPECT_NE(std::string::npos, viewer_.Text().find("D:\\Setup.exe.010")) << viewer_.Text();
  for (int v = 10; v <= VolumeCount("ten"); ++v) disc_.Put("ten", VolumeName(v));
  ASSERT_TRUE(Press(prompt, "OK"));
  const EngineReport engine = run.WaitForReport();
  ASSERT_TRUE(engine.exists) << viewer_.Text();
  ExpectEveryDemoFile(engine);
  EXPECT_TRUE(run.WaitForCopyGone());
}

TEST_F(Volumes, APromptTextWithoutADiskNumberIsShownAsItIs) {
  disc_.Put("plain", "Setup.exe");
  disc_.Put("plain", "Setup.exe.001");
  SpanRun run("plain");
  ASSERT_TRUE(run.Start());
  HWND prompt = run.WaitForBox();
  ASSERT_NE(nullptr, prompt) << viewer_.Text();
  testsupport::SaveScreenshot(prompt, "volumes_disk_prompt_plain");
  EXPECT_NE(std::string::npos, MessageBoxText(prompt).find("Insert the next disc of the Kavro demo, then press OK."))
      << BoxText(prompt);
  ASSERT_TRUE(Press(prompt, "Cancel"));
  EXPECT_TRUE(run.WaitForCopyGone());
}

// A volume that is not this package's, or a damaged one: nothing is started, the box says why.
TEST_F(Volumes, AForeignDamagedOrEndlessVolumeStartsNothing) {
  const std::string volume2 = handpack::ReadFile(SetFile("three", "Setup.exe.002"));
  ASSERT_GT(volume2.size(), 1000u);
  std::string corruptLength = volume2;
  corruptLength[3] = '\x7F';  // the first block's length runs past the trailer
  std::string endless = handpack::ReadFile(SetFile("three", "Setup.exe.003"));
  endless[endless.size() - 74 + 65] |= 2;  // the last volume says another follows
  struct Case {
    const char* name;
    std::string volume2;  // empty: the set's own
    std::string volume3;  // empty: the set's own
    const char* box;      // what the box says
  } cases[] = {
      {"foreign", handpack::ReadFile(SetFile("ten", "Setup.exe.002")), "", "it belongs to another package"},
      {"foreign first", "", "", "Setup.exe.001: it belongs to another package"},
      {"cut short", volume2.substr(0, volume2.size() / 2), "", "it is no volume of a package"},
      {"renumbered", handpack::ReadFile(SetFile("three", "Setup.exe.003")), "", "it is volume 3, not volume 2"},
      {"corrupt block", corruptLength, "", "Bad CRC!"},
      {"endless", "", endless, "Please insert DISK #4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disc_.PutAll("three");
    if (!c.volume2.empty()) disc_.PutBytes("Setup.exe.002", c.volume2);
    if (!c.volume3.empty()) disc_.PutBytes("Setup.exe.003", c.volume3);
    // The first volume of another build of the same product (the same token, another set).
    if (std::string(c.name) == "foreign first") disc_.Put("ten", "Setup.exe.001");
    SpanRun run(std::string("bad_") + c.name);
    ASSERT_TRUE(run.Start());
    HWND box = run.WaitForBox();
    ASSERT_NE(nullptr, box) << viewer_.Text();
    const std::string text = BoxText(box);
    EXPECT_NE(std::string::npos, text.find(c.box)) << text;
    if (std::string(c.name) == "foreign") testsupport::SaveScreenshot(box, "volumes_foreign_volume");
    ASSERT_TRUE(Press(box, std::string(c.name) == "endless" ? "Cancel" : "OK"));
    ASSERT_TRUE(run.WaitForCopyGone()) << viewer_.Text();
    EXPECT_EQ(std::vector<std::string>(), run.NewSetupFolders()) << "nothing is left in the temporary folder";
    EXPECT_FALSE(ReadEngineReport(run.Report()).exists) << "no engine";
  }
}

}  // namespace
