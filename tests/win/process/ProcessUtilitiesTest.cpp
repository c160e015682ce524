// The process utilities on real processes under Wine: our window program in its four modes,
// copies of it under other names and folders, two instances at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "stub/util/KSUB.h"
#include "stub/util/Process.h"
#include "stub/util/ProcessViewer.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/Win64.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/process/ProcessTestSupport.h"

using proctest::Child;
using proctest::Scratch;

namespace {

// Runs the process search, messaging and listing functions against live child programs and checks
// the answers against what the tests see for themselves. WindowProgram copies the window child
// into a Scratch folder and starts it; the child reports its id and window through a ready file
// and logs the close and quit messages it gets in a record file. FirstWindowOf and WindowCountOf
// enumerate the top-level windows directly, passing a WindowSearch through the callback's LPARAM,
// and serve as the yardstick. A test declares its Scratch before the programs in it, so the
// children are ended before their folder is removed.
struct WindowSearch {
  std::vector<DWORD> ids;
  HWND window = nullptr;
  DWORD id = 0;
  int count = 0;
};

// Returns TRUE even after a match, because WindowCountOf needs the whole enumeration; stopping
// early would leave its count at 1.
BOOL CALLBACK FindFirstWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD id = 0;
  ::GetWindowThreadProcessId(window, &id);
  if (std::find(search.ids.begin(), search.ids.end(), id) == search.ids.end()) return TRUE;
  // The post-increment lets just the first match store its window and id. With three matching
  // windows the count ends at 3 while window and id still describe the first.
  if (search.count++ == 0) {
    search.window = window;
    search.id = id;
  }
  return TRUE;
}

// The first top-level window (in enumeration order) of any of the processes, and its process.
std::pair<HWND, DWORD> FirstWindowOf(const std::vector<DWORD>& ids) {
  WindowSearch search;
  search.ids = ids;
  ::EnumWindows(FindFirstWindow, reinterpret_cast<LPARAM>(&search));
  // With no matching window this is a null window and id 0, so a caller must rule out 0 before it
  // takes two equal answers as agreement.
  return {search.window, search.id};
}

int WindowCountOf(DWORD id) {
  WindowSearch search;
  search.ids = {id};
  ::EnumWindows(FindFirstWindow, reinterpret_cast<LPARAM>(&search));
  return search.count;
}

constexpr const char* kWindowChild = "au_windowchild.exe";

// A window child placed and started in a scratch folder.
struct WindowProgram {
  // Copies the program and derives the file names, but starts nothing. Both files lie beside the
  // copy, so programs placed at different paths cannot mix up their reports.
  explicit WindowProgram(const Scratch& scratch, const std::string& relativePath) {
    path = scratch.Place(kWindowChild, relativePath);
    ready = path + ".ready";
    record = path + ".record";
  }
  // Removes an old ready file first, since WaitReady would otherwise accept the id and window of
  // an earlier start. True means that the child has already reported, so its id and window can be
  // used.
  bool Start(const std::string& mode, const std::string& extra = std::string()) {
    ::DeleteFileA(ready.c_str());
    return child.Start(path, "/mode=" + mode + " /ready=" + ready + " /record=" + record + " " + extra) &&
           child.WaitReady(ready);
  }
  // Reads the file afresh on each call, so it can be polled while the child runs; the child
  // appends a line and closes the file for each message.
  std::vector<std::string> Received() const { return proctest::Lines(proctest::ReadText(record)); }
  std::string path, ready, record;
  Child child;
};

TEST(ProcessRunning, ByFileNameInAnyFolderAndNotWithoutAWindow) {
  Scratch scratch("au_running");
  WindowProgram running(scratch, "B\\AUPROG.EXE");
  // Nothing is placed at this path. It differs from the running copy in folder and letter case, so
  // a hit on it can come from the file name alone.
  const std::string other = scratch.Path() + "A\\auprog.exe";
  EXPECT_FALSE(IsProcessRunning(running.path));
  EXPECT_FALSE(IsProcessRunning(scratch.Path() + "missing\\nothing_here.exe"));
  EXPECT_FALSE(IsProcessRunning(""));
  ASSERT_TRUE(running.Start("close"));
  EXPECT_TRUE(IsProcessRunning(running.path));
  EXPECT_TRUE(IsProcessRunning("  \"" + running.path + "\" "));  // blanks and quotes go
  EXPECT_TRUE(IsProcessRunning(other)) << "the NT family compares file names only";
  EXPECT_EQ(running.child.Id(), FindProcessIdInList(other, false));

  WindowProgram windowless(scratch, "C\\au_nowindow.exe");
  ASSERT_TRUE(windowless.Start("nowindow"));
  EXPECT_TRUE(windowless.child.Running());
  EXPECT_FALSE(IsProcessRunning(windowless.path)) << "a process without a top-level window is not in the list";
  // The wait goes by the window list, so it may return although this process is alive; the next
  // check makes sure that it was left running.
  WaitForProcessEnd(windowless.path, 0);
  EXPECT_TRUE(windowless.child.Running());
}

// The image-path search sees only the program at that path: a program of the same name in
// another folder, or one that runs without a window, is told apart by its full path.
TEST(ProcessRunning, ByFullImagePathOnly) {
  Scratch scratch("au_image_path");
  WindowProgram first(scratch, "A\\au_same.exe");
  WindowProgram second(scratch, "B\\AU_SAME.EXE");
  WindowProgram windowless(scratch, "C\\au_same.exe");
  ASSERT_TRUE(first.Start("close"));
  // The second copy exists on disk but has not been started, while the first runs under the same
  // name: a search by name would wrongly return the first one's id.
  EXPECT_TRUE(FindProcessIdsByImagePath(second.path).empty()) << "same name, other folder";
  ASSERT_TRUE(second.Start("close"));
  ASSERT_TRUE(windowless.Start("nowindow"));
  EXPECT_EQ(std::vector<DWORD>{first.child.Id()}, FindProcessIdsByImagePath(first.path));
  // The file was placed as B\AU_SAME.EXE; the lower-case spelling, the quotes and the outer blanks
  // must all make no difference.
  EXPECT_EQ(std::vector<DWORD>{second.child.Id()},
            FindProcessIdsByImagePath("  \"" + scratch.Path() + "b\\au_same.exe\" "));
  EXPECT_EQ(std::vector<DWORD>{windowless.child.Id()}, FindProcessIdsByImagePath(windowless.path));
  EXPECT_TRUE(FindProcessIdsByImagePath("").empty());
  EXPECT_EQ(first.child.Window(), ProcessMainWindow(first.child.Id()));
  EXPECT_EQ(nullptr, ProcessMainWindow(windowless.child.Id()));
  EXPECT_EQ(nullptr, ProcessMainWindow(0));
}

TEST(ProcessRunning, WaitForProcessEndWaitsAboutASecondOrUntilTheEnd) {
  Scratch scratch("au_wait");
  WindowProgram program(scratch, "au_wait.exe");
  ASSERT_TRUE(program.Start("quit"));
  const ULONGLONG start = ::GetTickCount64();
  WaitForProcessEnd(program.path, 0);
  // Even a timeout of 0 waits for about a second. Just the lower bound is checked, so a slow
  // machine cannot fail the test.
  EXPECT_GE(::GetTickCount64() - start, 1000u);
  EXPECT_TRUE(program.child.Running());

  // In quit mode the child ignores WM_CLOSE, so WM_QUIT is what ends it. It is posted before the
  // wait begins, which then has an end to notice.
  ASSERT_TRUE(::PostMessageA(program.child.Window(), WM_QUIT, 0, 0));
  WaitForProcessEnd(program.path, 20000);
  // A window can vanish shortly before its process does, so the end is awaited on the child itself
  // as well.
  EXPECT_TRUE(program.child.WaitForEnd(5000));
  EXPECT_FALSE(IsProcessRunning(program.path));
}

TEST(ProcessMessages, CloseAndQuitCarryFifteenAnd255) {
  Scratch scratch("au_messages");
  WindowProgram closing(scratch, "au_closing.exe");
  ASSERT_TRUE(closing.Start("close"));
  EXPECT_EQ(closing.child.Window(), FindProcessMainWindow(closing.path, true));
  EXPECT_TRUE(CloseProcessWindow(closing.path, true, 10000));
  EXPECT_TRUE(closing.child.WaitForEnd(10000));
  // One line is expected, wParam before lParam. The quit message that the child posts to itself
  // after destroying its window is deliberately not recorded.
  EXPECT_EQ(std::vector<std::string>{"WM_CLOSE 15 255"}, closing.Received());
  EXPECT_FALSE(CloseProcessWindow(closing.path, true, 0)) << "no window is left to post to";

  WindowProgram quitting(scratch, "au_quitting.exe");
  ASSERT_TRUE(quitting.Start("quit"));
  EXPECT_TRUE(CloseProcessWindow(quitting.path, true, 0));
  // The message is posted and handled later by the child, so the record is polled; reading it at
  // once could find it still empty.
  EXPECT_TRUE(proctest::WaitUntil([&] { return quitting.Received().size() == 1; }, 10000));
  EXPECT_TRUE(quitting.child.Running()) << "this mode ignores WM_CLOSE";
  EXPECT_TRUE(QuitProcess(quitting.path, true));
  EXPECT_TRUE(quitting.child.WaitForEnd(10000));
  EXPECT_EQ((std::vector<std::string>{"WM_CLOSE 15 255", "WM_QUIT 15 255"}), quitting.Received());
  EXPECT_EQ(0u, quitting.child.ExitCode());
}

TEST(ProcessMessages, OnlyTerminationEndsAProgramThatIgnoresBoth) {
  Scratch scratch("au_terminate");
  WindowProgram stubborn(scratch, "au_stubborn.exe");
  ASSERT_TRUE(stubborn.Start("ignore"));
  EXPECT_TRUE(CloseProcessWindow(stubborn.path, false, 0));
  EXPECT_TRUE(QuitProcess(stubborn.path, false));
  // Both lines must have arrived before the next check, or the child might be found running merely
  // because it had not yet got to the messages.
  EXPECT_TRUE(proctest::WaitUntil([&] { return stubborn.Received().size() == 2; }, 10000));
  EXPECT_TRUE(stubborn.child.Running());
  EXPECT_TRUE(TerminateProcessByPath(stubborn.path, false));
  EXPECT_TRUE(stubborn.child.WaitForEnd(10000));
  // For a terminated process this is the code handed to the termination, so TerminateProcessByPath
  // has to pass 0.
  EXPECT_EQ(0u, stubborn.child.ExitCode());
  EXPECT_FALSE(TerminateProcessByPath(stubborn.path, false));
  EXPECT_FALSE(PostProcessMessage(scratch.Path() + "never_started.exe", false, WM_CLOSE, 0, 0));
}

// The main window is the one that owns the most windows, whatever order they come in.
TEST(ProcessMessages, TheMainWindowOwnsTheOthers) {
  Scratch scratch("au_owner");
  WindowProgram program(scratch, "au_owner.exe");
  ASSERT_TRUE(program.Start("close", "/owned=3 /title=Owner"));
  // Owned windows lie above their owner, so a search that simply took the first window would tend
  // to return one of the three popups.
  HWND main = FindProcessMainWindow(program.path, true);
  EXPECT_EQ(program.child.Window(), main);
  TProcessData all = EnumWindowProcesses(true, "", -1);
  int ownedSeen = 0;
  const std::vector<std::string> handles = SUB::Items(all.windowHandles);
  for (const std::string& handle : handles) {
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(handle)));
    // The class name keeps the count exact: a window of another class that the main one happens to
    // own would otherwise raise it above 3.
    if (window != main && TopOwner(window) == main && WindowClassName(window) == "AuWindowChild") ++ownedSeen;
  }
  EXPECT_EQ(3, ownedSeen);
}

TEST(ProcessList, TheWindowListRecordsEachExecutableOnce) {
  Scratch scratch("au_list");
  WindowProgram program(scratch, "au_listed.exe");
  ASSERT_TRUE(program.Start("close", "/owned=2 /title=Listed"));
  const std::string id = std::to_string(program.child.Id());

  // The entry describes the process's first window in enumeration order (compared with an
  // order that stayed the same around the enumeration; on a busy machine the program's windows
  // may take a while to settle).
  TProcessData once;
  HWND firstWindow = nullptr;
  bool orderHeld = false;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms. The loop gives up after 30 seconds.
  for (const DWORD start = ::GetTickCount(); !orderHeld && ::GetTickCount() - start < 30000;) {
    firstWindow = FirstWindowOf({program.child.Id()}).first;
    once = EnumWindowProcesses(false, "*", -1);
    // The order is read again after the enumeration. If the first window is still the same, the
    // entry can fairly be compared with it; otherwise the round is repeated.
    orderHeld = firstWindow == FirstWindowOf({program.child.Id()}).first;
    if (!orderHeld) testsupport::PumpMessagesFor(100);
  }
  ASSERT_TRUE(orderHeld) << "the window order never held still around an enumeration";
  const std::vector<std::string> names = SUB::Items(once.exeNames);
  EXPECT_EQ(1, std::count(names.begin(), names.end(), "au_listed.exe"));
  // The lists run in parallel: the item at this index in each of them describes the same window,
  // which the following checks rely on.
  const int at = SUB::IndexOf(once.exeNames, "au_listed.exe");
  ASSERT_GE(at, 0);
  EXPECT_EQ(id, SUB::Item(once.processIds, at));
  EXPECT_EQ(std::to_string(reinterpret_cast<std::uintptr_t>(firstWindow)), SUB::Item(once.windowHandles, at));
  EXPECT_EQ(WindowClassName(firstWindow), SUB::Item(once.classNames, at));
  EXPECT_EQ(::IsWindowVisible(firstWindow) ? "1" : "0", SUB::Item(once.visibleFlags, at));
  EXPECT_EQ(std::to_string(::GetWindowThreadProcessId(firstWindow, nullptr)), SUB::Item(once.threadIds, at));
  // A window without a title must still take up an item, or the titles after it would shift
  // against the names.
  EXPECT_EQ(SUB::Count(once.exeNames), SUB::Count(once.titles));
  EXPECT_EQ(SUB::Count(once.exeNames), SUB::Count(once.threadIds));

  const TProcessData every = EnumWindowProcesses(true, "", -1);
  const std::vector<std::string> everyName = SUB::Items(every.exeNames);
  EXPECT_EQ(WindowCountOf(program.child.Id()), std::count(everyName.begin(), everyName.end(), "au_listed.exe"));
  // The main window and its two owned ones make three; the bound is open upwards because the
  // process may have further top-level windows.
  EXPECT_GE(WindowCountOf(program.child.Id()), 3);
  // Looked up by handle, because the executable's name now occurs once per window and would not
  // single out the main one.
  const int main = SUB::IndexOf(every.windowHandles,
                                std::to_string(reinterpret_cast<std::uintptr_t>(program.child.Window())));
  ASSERT_GE(main, 0);
  EXPECT_EQ("Listed", SUB::Item(every.titles, main));
  EXPECT_EQ("AuWindowChild", SUB::Item(every.classNames, main));
  EXPECT_EQ("1", SUB::Item(every.visibleFlags, main));

  // The enumeration stops at the first window of the named executable.
  const TProcessData stopped = EnumWindowProcesses(false, "au_listed.exe", -1);
  // Index -1 takes the last item. As the enumeration stops at the match, the match has to be the
  // last entry.
  EXPECT_EQ("au_listed.exe", SUB::Item(stopped.exeNames, -1));
  const TProcessData stoppedById = EnumWindowProcesses(false, "", program.child.Id());
  EXPECT_EQ(id, SUB::Item(stoppedById.processIds, -1));

  // The bars on both sides make this a whole-item match: "|au_listed.exe=123|" is not found in an
  // entry whose id is 1234.
  EXPECT_NE(std::string::npos, GetWindowProcessList(true).find("|au_listed.exe=" + id + "|"));
  EXPECT_NE(std::string::npos, GetPsapiProcessList(false, true).find("|au_listed.exe=" + id + "|"));
  EXPECT_NE(std::string::npos, GetPsapiProcessList(true, false).find("\\au_listed.exe|"));
}

// With two instances the window list keeps the one whose window comes first.
TEST(ProcessList, OfTwoInstancesTheOneWhoseWindowComesFirst) {
  Scratch scratch("au_twice");
  WindowProgram first(scratch, "au_twice.exe");
  ASSERT_TRUE(first.Start("close"));
  // A bare Child, because a WindowProgram would place the file again and share the first one's
  // ready file. It gets a ready file of its own.
  Child second;
  ASSERT_TRUE(second.Start(first.path, "/mode=close /ready=" + first.path + ".second"));
  ASSERT_TRUE(second.WaitReady(first.path + ".second"));

  // Wine activates a new window a moment after it appears, which reorders the windows; the
  // answer is compared with an order that stayed the same around the search.
  bool compared = false;
  // At most 50 rounds with 100 ms of pumping each, so an order that never settles fails after
  // roughly five seconds instead of hanging.
  for (int attempt = 0; attempt < 50 && !compared; ++attempt) {
    const DWORD before = FirstWindowOf({first.child.Id(), second.Id()}).second;
    const DWORD found = FindProcessIdInList(first.path, false);
    const DWORD after = FirstWindowOf({first.child.Id(), second.Id()}).second;
    if (before != after) {
      testsupport::PumpMessagesFor(100);
      continue;
    }
    // Two zeros would also count as a settled order, but they mean that neither instance has a
    // window.
    ASSERT_NE(0u, before);
    EXPECT_EQ(before, found);
    compared = true;
  }
  EXPECT_TRUE(compared) << "the window order never settled";
}

TEST(ProcessSearches, ByFullPathNameOrShortPath) {
  Scratch scratch("au_search");
  WindowProgram program(scratch, "Long Folder Name\\au_searched_program.exe");
  ASSERT_TRUE(program.Start("close"));
  const DWORD id = program.child.Id();
  const std::string name = "au_searched_program.exe";
  EXPECT_EQ(id, FindProcessIdByPsapi(program.path, true));
  EXPECT_EQ(id, FindProcessIdByPsapi(name, false));
  EXPECT_EQ(0u, FindProcessIdByPsapi(name, true)) << "a full-path search never compares file names";
  EXPECT_EQ(0u, FindProcessIdByPsapi("", false));
  // On the NT family a snapshot entry carries the file name only (the full path on Windows 9x).
  EXPECT_EQ(id, FindProcessIdByToolHelp(name, false));
  // The running program's full path finds nothing, since it is compared whole with entries that
  // hold a bare file name.
  EXPECT_EQ(0u, FindProcessIdByToolHelp(program.path, false));
  EXPECT_EQ(0u, FindProcessIdByToolHelp("", false));
  EXPECT_EQ(id, FindProcessIdByTasklist(program.path, proctest::BinFolder() + "au_tasklist.exe"));
  EXPECT_EQ(0u, FindProcessIdByTasklist(scratch.Path() + "nothing.exe", proctest::BinFolder() + "au_tasklist.exe"));
  const std::string shortPath = ShortPathOf(program.path);
  // An empty result would turn the next search into one for an empty path, whose failure would say
  // nothing about short paths.
  ASSERT_FALSE(shortPath.empty());
  EXPECT_EQ(id, FindProcessIdByPsapi(shortPath, true));
  EXPECT_EQ("", ShortPathOf(scratch.Path() + "does_not_exist.exe"));
  EXPECT_EQ(SystemDir(true) + "tasklist.exe", SystemTasklistProgram());
}

TEST(ProcessSearches, WaitWhileWindowExistsEndsWithTheWindow) {
  Scratch scratch("au_windowwait");
  WindowProgram program(scratch, "au_windowwait.exe");
  // The title is unlike the child's default one, so another window child on the desktop cannot
  // keep the wait going.
  ASSERT_TRUE(program.Start("close", "/title=AuWindowWaitTitle"));
  ASSERT_TRUE(::PostMessageA(program.child.Window(), WM_CLOSE, 0, 0));
  WaitWhileWindowExists("AuWindowChild", "AuWindowWaitTitle");
  EXPECT_EQ(nullptr, ::FindWindowA("AuWindowChild", "AuWindowWaitTitle"));
}

}  // namespace
