// The folders of a run and the tree removal on a real disk under Wine. Wine makes no junctions
// and keeps no access list of a new folder (only the Unix mode it derives from it), so the
// access list is checked as built and, where Wine keeps its trace, as read back; links are
// Unix symbolic links, which Wine shows as reparse points.
#include "stub/util/PrivateFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"

namespace {

class PrivateFolders : public testing::Test {
 protected:
  void SetUp() override {
    root_ = TempDir(true) + "private_folders_" + std::to_string(::GetCurrentProcessId());
    // Process ids are used again, so a folder of the same name may be left from an earlier run
    // that broke off.
    DeleteTree(root_, true);
    ASSERT_TRUE(ForceFolders(root_));
  }
  void TearDown() override { DeleteTree(root_, true); }
  std::string Path(const std::string& name) const { return root_ + "\\" + name; }
  // The text is added without a line end and without a time of its own; a missing file is created.
  static void Write(const std::string& path, const std::string& text) { AppendText(path, text, false, 0); }

  std::string root_;
};

std::string SidText(PSID sid) {
  char* text = nullptr;
  // The system allocates the text with LocalAlloc, so it is copied into a string and then freed
  // with LocalFree. A failure gives an empty text.
  if (!::ConvertSidToStringSidA(sid, &text)) return std::string();
  std::string result(text);
  ::LocalFree(text);
  return result;
}

std::string TokenOwnerText() {
  win::KernelHandle token;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive());
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
  // The call before this one passes no buffer and serves only to learn the size. The second call
  // then fills a buffer of exactly that length.
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size)) return std::string();
  // Owner points into the buffer, so the text has to be made before the buffer goes out of scope.
  return SidText(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

// The trustees of a folder's access list as read back ("S-1-1-0" is Everyone).
std::vector<std::string> ReadBackTrustees(const std::string& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> trustees;
  // The list pointer refers to memory inside the descriptor. Only the descriptor is freed, and
  // only after the loop has read the entries.
  if (::GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return trustees;
  // A folder without a list gives an empty result, the same as a list that cannot be read, so
  // callers have to check for an empty result before they conclude that someone is absent.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(dacl, i, &ace))
      trustees.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
  }
  ::LocalFree(descriptor);
  return trustees;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
  for (const std::string& each : items)
    if (each == item) return true;
  return false;
}

TEST_F(PrivateFolders, TheAccessListGivesFullControlToOwnerAdministratorsAndSystemAndInheritsNothing) {
  const std::unique_ptr<PrivateFolderSecurity> security = PrivateFolderSecurity::Build();
  ASSERT_NE(nullptr, security);
  PSECURITY_DESCRIPTOR descriptor = security->Descriptor();
  ASSERT_TRUE(::IsValidSecurityDescriptor(descriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PRESENT);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from the parent folder";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);

  // The order matters, since the entries are compared one by one. For a token whose owner is the
  // Administrators group itself, that entry is not repeated: the list is then S-1-5-32-544 and
  // S-1-5-18, two entries instead of three.
  std::vector<std::string> expected = {TokenOwnerText()};
  if (expected[0] != "S-1-5-32-544") expected.push_back("S-1-5-32-544");  // Administrators
  expected.push_back("S-1-5-18");                                          // SYSTEM
  // This has to be a fatal check, because the loop uses the index of each entry for the expected
  // list as well.
  ASSERT_EQ(expected.size(), dacl->AceCount);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &entry));
    const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags) << "passed on to what lies inside";
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), ace->Mask);
    EXPECT_EQ(expected[i], SidText(const_cast<DWORD*>(&ace->SidStart)));
  }
}

TEST_F(PrivateFolders, AClaimedFolderGivesNothingToEveryoneWhereAPlainOneDoes) {
  // The plain folder is the control: only if Everyone shows up here does its absence from the
  // claimed folder mean something.
  const std::string plain = Path("plain");
  ASSERT_TRUE(::CreateDirectoryA(plain.c_str(), nullptr));
  ASSERT_TRUE(Contains(ReadBackTrustees(plain), "S-1-1-0"))
      << "a plain folder reads back without Everyone: this check shows nothing here";
  const FolderClaim claim = ClaimPrivateFolder(Path("private"));
  ASSERT_TRUE(claim.ok()) << claim.error;
  const std::vector<std::string> trustees = ReadBackTrustees(claim.path);
  // An unreadable list would also contain none of the trustees below and would pass unnoticed
  // without this check.
  EXPECT_FALSE(trustees.empty());
  // These are Everyone, the Users group and Authenticated Users.
  for (const char* other : {"S-1-1-0", "S-1-5-32-545", "S-1-5-11"}) EXPECT_FALSE(Contains(trustees, other)) << other;
  EXPECT_TRUE(RemovePrivateFolder(claim.path));
}

TEST_F(PrivateFolders, AStaleFolderIsReplacedAFolderInUseGetsAFreshNameAndAProbeRemovesNothing) {
  const std::string stale = Path("SETUP_1");
  ASSERT_TRUE(ForceFolders(stale));
  Write(stale + "\\old.txt", "left by a run that ended");
  // The folder exists but nobody holds it, so the claim clears it and gives back the same path.
  const FolderClaim replaced = ClaimPrivateFolder(stale);
  ASSERT_TRUE(replaced.ok()) << replaced.error;
  EXPECT_EQ(stale, replaced.path);
  EXPECT_FALSE(FileExists(stale + "\\old.txt"));
  EXPECT_TRUE(HoldsPrivateFolder(stale));
  EXPECT_FALSE(::RemoveDirectoryA(stale.c_str())) << "a held folder cannot be removed under the run";

  const FolderClaim again = ClaimPrivateFolder(stale);
  ASSERT_TRUE(again.ok());
  // rfind with position 0 looks only at the start of the text, so 0 means that the path begins
  // with the old name and an underscore, and npos means that it does not.
  EXPECT_EQ(0u, again.path.rfind(stale + "_", 0)) << again.path << ": a folder this run holds is not taken twice";

  const std::string busy = Path("SETUP_2");
  ASSERT_TRUE(ForceFolders(busy));
  Write(busy + "\\Engine.exe", "in use");
  // The handle does not share deletion, so Engine.exe cannot be removed while it is open, and that
  // makes the folder count as in use. It is closed when the test body ends, before TearDown
  // removes the tree.
  win::FileHandle inUse(::CreateFileA((busy + "\\Engine.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(inUse);
  const FolderClaim fresh = ClaimPrivateFolder(busy);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(0u, fresh.path.rfind(busy + "_", 0)) << fresh.path;
  // The attempt to take the folder must leave the file in use where it was.
  EXPECT_TRUE(FileExists(busy + "\\Engine.exe"));

  const std::string shared = Path("TEMP");
  ASSERT_TRUE(ForceFolders(shared));
  Write(shared + "\\someone.txt", "not ours");
  // With kNewOnly a folder that exists is a plain failure with ERROR_ALREADY_EXISTS. The default
  // mode used above would have tried to replace it.
  const FolderClaim probe = ClaimPrivateFolder(shared, ClaimMode::kNewOnly);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), probe.error);
  EXPECT_TRUE(FileExists(shared + "\\someone.txt")) << "a probe never removes what it finds";
  EXPECT_FALSE(RemovePrivateFolder(shared)) << "a folder the run does not hold is left alone";
  EXPECT_TRUE(FileExists(shared + "\\someone.txt"));

  // A held folder resists removal, so all three are given back here; otherwise TearDown could not
  // clear the root folder. Each removal also has to end the hold, not just delete the folder.
  for (const std::string& held : {replaced.path, again.path, fresh.path}) {
    EXPECT_TRUE(RemovePrivateFolder(held)) << held;
    EXPECT_FALSE(HoldsPrivateFolder(held)) << held;
    EXPECT_FALSE(FolderExists(held)) << held;
  }
}

TEST_F(PrivateFolders, DeleteTreeNeverEntersALinkAtTheTopOrInside) {
  const std::string elsewhere = Path("elsewhere");
  ASSERT_TRUE(ForceFolders(elsewhere));
  Write(elsewhere + "\\precious.txt", "keep");
  // "removed" is the path handed to DeleteTree and "link" is where the link lies. When they are
  // equal, the link itself is the top of the tree.
  struct Case {
    const char* what;
    std::string removed;
    std::string link;
  } cases[] = {
      {"the folder is a link", Path("top"), Path("top")},
      {"a link inside", Path("outer"), Path("outer\\sub\\link")},
  };
  for (const Case& c : cases) {
    // In the first case the path must stay free, because the link is made under that very name. In
    // the second the link needs its parent folders, and own.txt gives the removal something real
    // to delete.
    if (c.link != c.removed) {
      ASSERT_TRUE(ForceFolders(textbits::FolderPart(c.link)));
      Write(c.removed + "\\own.txt", "mine");
    }
    testsupport::FolderLink link(c.link, elsewhere);
    ASSERT_TRUE(link.made()) << c.what;
    DeleteTree(c.removed, true);
    EXPECT_TRUE(FileExists(elsewhere + "\\precious.txt")) << c.what << ": the removal went through the link";
    // In the second case this shows that the removal did its work, so precious.txt did not survive
    // merely because nothing was deleted.
    EXPECT_FALSE(FileExists(c.removed + "\\own.txt")) << c.what;
  }
}

}  // namespace
