// The inform cycle end to end: the real agent fetches inform pages (rich text over HTTP, plain
// text over HTTPS) from the loopback nginx and shows them in its "KRichEditBox" window, whose
// button opens the download address through the shell; a recording program stands in for the
// browser as the http scheme's handler of the prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/net/InetHTTP.h"
#include "stub/util/Files.h"
#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/net/NetTestSupport.h"

using namespace agenttest;

namespace {

// One minute, the upper limit for steps that wait on the agent, the server or the shell.
constexpr DWORD kStepMs = 60000;
// Rich text with a bold first sentence. The test looks for the sentence without its control words,
// which tells rendered text from raw source.
constexpr const char* kRichText =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Verdana;}}\\f0\\fs20 {\\b Kavro 2 is here.}\\par "
    "It brings the auto-update agent.\\par}";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The http scheme's open command of the prefix, pointed at the recorder for the life of the
// object and restored afterwards (the test holds the wine_registry lock).
class HttpHandler {
 public:
  // Creates the key if it is missing, remembers its default value and then writes the recorder's
  // command. If the key cannot be opened, ok() stays false and the test stops at its assertion.
  explicit HttpHandler(const std::string& recordFile) {
    win::RegKey key;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) !=
        ERROR_SUCCESS)
      return;
    char value[2048] = {};
    DWORD size = sizeof(value);
    hadValue_ = ::RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS;
    if (hadValue_) saved_ = value;
    // The shell puts the address in place of %1. Quotes around all three parts keep paths with
    // blanks together.
    const std::string command =
        "\"" + testsupport::ThisProgramFolder() + "au_urlrecorder.exe\" \"" + recordFile + "\" \"%1\"";
    ok_ = ::RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
  }
  // Writes the saved command back, or deletes the default value if there was none before; the key
  // itself stays.
  ~HttpHandler() {
    win::RegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) return;
    if (hadValue_)
      ::RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_.c_str()),
                       static_cast<DWORD>(saved_.size() + 1));
    else
      ::RegDeleteValueA(key.get(), nullptr);
  }
  // A copy would restore the registry a second time, perhaps while the other object still relies
  // on the recorder.
  HttpHandler(const HttpHandler&) = delete;
  HttpHandler& operator=(const HttpHandler&) = delete;
  bool ok() const { return ok_; }

 private:
  // The machine-wide class registration, so the change reaches every program in the prefix while
  // the object lives.
  static constexpr const char* kKey = "Software\\Classes\\http\\shell\\open\\command";
  // Set only once the recorder's command has been written.
  bool ok_ = false;
  bool hadValue_ = false;
  std::string saved_;
};

// Turns the child's screen rectangle into client coordinates of the frame. A RECT is mapped as two
// points, hence the count of 2.
RECT ChildRect(HWND frame, HWND child) {
  RECT rect = {};
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Searches only direct children and returns null when there is none, which the layout check uses
// to tell whether a button exists.
HWND Child(HWND frame, const char* className) {
  return ::FindWindowExA(frame, nullptr, className, nullptr);
}

// The page fills the client area from x = 3, 43 pixels short of the bottom with a button, the
// button 160 x 25 centred 33 pixels above the bottom.
void ExpectLayout(HWND frame, bool withButton) {
  RECT client = {};
  ::GetClientRect(frame, &client);
  HWND text = Child(frame, "RICHEDIT");
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_NE(nullptr, text);
  const RECT textRect = ChildRect(frame, text);
  EXPECT_EQ(3, textRect.left);
  EXPECT_EQ(0, textRect.top);
  EXPECT_EQ(client.right, textRect.right);
  // The strip of 43 pixels leaves 10 between page and button, and with a button height of 25
  // another 8 below it.
  EXPECT_EQ(client.bottom - (withButton ? 43 : 0), textRect.bottom);
  HWND button = Child(frame, "Button");
  ASSERT_EQ(withButton, button != nullptr);
  if (!button) return;
  const RECT buttonRect = ChildRect(frame, button);
  // In a client area 470 wide, for example, the button starts at (470 - 160) / 2 = 155.
  EXPECT_EQ((client.right - 160) / 2, buttonRect.left);
  EXPECT_EQ(client.bottom - 33, buttonRect.top);
  EXPECT_EQ(160, buttonRect.right - buttonRect.left);
  EXPECT_EQ(25, buttonRect.bottom - buttonRect.top);
}

// Bundles one installation with what each round of the test repeats: offer a version, make the
// agent probe, wait for the end of the cycle.
class InformScenario {
 public:
  InformScenario() : install_("AuInform", 12) {}
  Installation& install() { return install_; }

  // Serves an inform page and the INFO file that offers it as version `version`.
  void Offer(int version, const std::string& base, const std::string& pageName, const std::string& page,
             const std::string& downloadUrl, std::int64_t pageSize = -1) {
    // An empty page writes no file, which is how the test offers a name the server cannot find.
    if (!page.empty()) handpack::WriteFile(ServedFolder("AuInform") + pageName, page);
    // The announced size is that of the page unless the caller passes one; -1 means not passed.
    const std::int64_t size = pageSize >= 0 ? pageSize : static_cast<std::int64_t>(page.size());
    install_.Serve({{"NewSetup",
                     {{"DownloadURL_UPDATE", base},
                      {"VersionNew", std::to_string(version)},
                      {"Stamp", std::to_string(version)},
                      {"ProgramName", "AuInform Suite"}}},
                    {"General", {{"AutoInform", "1"}}},
                    {"AutoInform",
                     {{"DownloadURL_INFORM", downloadUrl},
                      {"NameOfInformFile", pageName},
                      {"SizeOfInformFile", std::to_string(size)},
                      {"AutoInformW", "480"},
                      {"AutoInformH", "360"}}}});
  }
  // A page is a header of fields divided by bars, followed by the text. Passing another token
  // makes it a page of some other product, and an empty text leaves only the header.
  static std::string Page(const std::string& text, const std::string& token = ProductToken()) {
    return "NEWS|" + token + "|a|b|" + text;
  }
  // True only says that the agent answered the command with 0; the window and the end of the cycle
  // are awaited separately.
  bool Probe(HWND agent) { return install_.Command(agent, 31, 1) == 0; }
  // The count is a running total over the whole trace, so the calls go from 1 to 5 in this test.
  // The blank after END lets both TRUE and FALSE match.
  bool CycleEnded(int count) { return install_.WaitForTrace("PerformAutoInform() - END ", count, kStepMs); }

 private:
  Installation install_;
};

// One agent serves all five rounds, so state carries over: versions rise from 2 to 6, and the
// recorded addresses and trace counts add up. The order of the rounds matters to the expected
// values.
TEST(AgentInform, PagesAreShownTheButtonOpensTheAddressAndTheVersionCountsAsInformed) {
  ASSERT_TRUE(ServersRunning());
  // The root must stay in place until the HTTPS round below, so it is held for the whole test.
  nettest::TrustedRoot root(handpack::ReadFile(nettest::ServerStateFolder() + "ca.der"));
  ASSERT_TRUE(root.ok());
  InformScenario scenario;
  Installation& install = scenario.install();
  const std::string opened = install.Path("opened.txt");
  HttpHandler handler(opened);
  ASSERT_TRUE(handler.ok());
  install.WriteOriginal(-1);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);

  // Rich text over HTTP, with a download address: page, strip and button.
  const std::string address = HttpBase("AuInform") + "/get-version-2";
  scenario.Offer(2, HttpBase("AuInform"), "News2.rtf", InformScenario::Page(kRichText), address);
  ASSERT_TRUE(scenario.Probe(agent));
  HWND frame = install.WaitForWindow("KRichEditBox", kStepMs);
  ASSERT_NE(nullptr, frame) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ("New Version", e2e::WindowTextOf(frame));
  RECT outer = {};
  ::GetWindowRect(frame, &outer);
  // The outer size, frame included, equals the AutoInformW and AutoInformH of the INFO file.
  EXPECT_EQ(480, outer.right - outer.left);
  EXPECT_EQ(360, outer.bottom - outer.top);
  // The window can be found before its text is in place, so the content is polled.
  EXPECT_TRUE(WaitUntil([&] { return Contains(e2e::WindowTextOf(Child(frame, "RICHEDIT")), "Kavro 2 is here."); },
                        5000));
  EXPECT_FALSE(Contains(e2e::WindowTextOf(Child(frame, "RICHEDIT")), "\\rtf")) << "shown as rich text";
  EXPECT_EQ("Download", e2e::WindowTextOf(Child(frame, "Button")));
  ExpectLayout(frame, true);
  testsupport::PumpMessagesFor(300);
  testsupport::SaveScreenshot(frame, "agent_inform_window");
  ::SetWindowPos(frame, nullptr, 0, 0, 640, 470, SWP_NOMOVE | SWP_NOZORDER);
  // The agent arranges its children in its own process, so the button's new place is awaited
  // before the full layout is checked.
  EXPECT_TRUE(WaitUntil(
      [&] {
        RECT client = {};
        ::GetClientRect(frame, &client);
        return ChildRect(frame, Child(frame, "Button")).top == client.bottom - 33;
      },
      5000));
  ExpectLayout(frame, true);
  testsupport::SaveScreenshot(frame, "agent_inform_window_resized");
  // The click is posted as the button's own notification, which needs neither mouse nor focus and
  // does not block the test while the agent reacts.
  HWND button = Child(frame, "Button");
  ::PostMessageA(frame, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(frame); }, kStepMs));
  // The recorder leaves one line per address, and comparing the whole file also shows that the
  // address was opened only once.
  EXPECT_TRUE(WaitUntil([&] { return handpack::ReadFile(opened) == address + "\n"; }, kStepMs))
      << handpack::ReadFile(opened);
  ASSERT_TRUE(scenario.CycleEnded(1));
  EXPECT_EQ(1, install.CountInTrace("PerformAutoInform() - END TRUE"));
  EXPECT_EQ("2", install.Original("OriginalSetup", "VersionOriginal"));

  // Plain text over HTTPS without a download address: the page fills the window.
  scenario.Offer(3, HttpsBase("AuInform"), "News3.txt", InformScenario::Page("Version 3.\r\nNothing to get."), "");
  ASSERT_TRUE(scenario.Probe(agent));
  frame = install.WaitForWindow("KRichEditBox", kStepMs);
  ASSERT_NE(nullptr, frame) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(WaitUntil([&] { return Contains(e2e::WindowTextOf(Child(frame, "RICHEDIT")), "Nothing to get."); },
                        5000));
  ExpectLayout(frame, false);
  testsupport::SaveScreenshot(frame, "agent_inform_window_no_button");
  ::PostMessageA(frame, WM_CLOSE, 0, 0);
  ASSERT_TRUE(scenario.CycleEnded(2));
  EXPECT_EQ("3", install.Original("OriginalSetup", "VersionOriginal"));
  // Shows that the page really came from the HTTPS address; the trace joins address and name with
  // a backslash.
  EXPECT_EQ(1, install.CountInTrace("Download START: " + HttpsBase("AuInform") + "\\News3.txt"));

  // A page without text: the address is opened at once, and the version counts as informed.
  const std::string direct = HttpBase("AuInform") + "/get-version-4";
  // The header is valid but nothing follows it, so no window is due and the cycle ends without a
  // click.
  scenario.Offer(4, HttpBase("AuInform"), "News4.txt", InformScenario::Page(""), direct);
  ASSERT_TRUE(scenario.Probe(agent));
  ASSERT_TRUE(scenario.CycleEnded(3));
  EXPECT_TRUE(WaitUntil([&] { return handpack::ReadFile(opened) == address + "\n" + direct + "\n"; }, kStepMs))
      << handpack::ReadFile(opened);
  EXPECT_EQ("4", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_TRUE(WindowsInFolder(install.Folder(), "KRichEditBox").empty());

  // Another product's page, and a page the server does not have: never shown.
  scenario.Offer(5, HttpBase("AuInform"), "News5.txt", InformScenario::Page("Buy this!", "NOTATOKEN"), direct);
  ASSERT_TRUE(scenario.Probe(agent));
  // The refusal appears as a message box that must be answered before the cycle can be seen to
  // end.
  EXPECT_TRUE(install.AnswerBox("Bad Secret Token!", 'O', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(scenario.CycleEnded(4));
  // The size of the server's error page is announced as the page size, so a mismatch in size
  // cannot be the reason for the refusal; the agent has to recognise the content.
  const std::int64_t errorPage = HTTP_GetFileSize(HttpBase("AuInform") + "/News6.txt");
  ASSERT_GT(errorPage, 0) << "nginx's 404 page";
  scenario.Offer(6, HttpBase("AuInform"), "News6.txt", std::string(), direct, errorPage);
  ASSERT_TRUE(scenario.Probe(agent));
  EXPECT_TRUE(install.AnswerBox("404 File Not Found...", 'O', "agent_error_inform_404", kStepMs)) << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(scenario.CycleEnded(5));
  // The refused versions 5 and 6 do not count as informed, so 4 remains and exactly two cycles
  // ended with FALSE.
  EXPECT_EQ("4", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ(2, install.CountInTrace("PerformAutoInform() - END FALSE"));
  EXPECT_EQ(address + "\n" + direct + "\n", handpack::ReadFile(opened)) << "nothing else was opened";
}

}  // namespace
