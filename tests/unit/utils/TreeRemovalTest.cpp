// The tree removal's decisions over a file system in memory: a link (junction or symbolic
// link) is unlinked and never entered, at the top as deep inside.
#include "stub/util/TreeRemoval.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Paths map to kinds; a link's target is another path whose contents must survive.
class MemoryTree : public tree::FileTree {
 public:
  void Add(const std::string& path, tree::Kind kind) { entries_[path] = kind; }
  bool Has(const std::string& path) const { return entries_.count(path) != 0; }

  // A path that was never added, or was already erased, reports Missing; that is the state the
  // second removal of "T" meets.
  tree::Kind KindOf(const std::string& path) override {
    const auto found = entries_.find(path);
    return found == entries_.end() ? tree::Kind::Missing : found->second;
  }
  // Notes the folder first, so a test can tell which paths were entered, then returns copies of
  // the direct children with names relative to the folder. For "T", "T\sub" qualifies, while
  // "T\sub\b.txt" drops out because another backslash follows the prefix. Since the result is a
  // copy, entries may be erased while a caller walks it.
  std::vector<tree::Entry> List(const std::string& folder) override {
    listed.push_back(folder);
    std::vector<tree::Entry> children;
    const std::string prefix = folder + "\\";
    for (const auto& [path, kind] : entries_)
      if (path.compare(0, prefix.size(), prefix) == 0 && path.find('\\', prefix.size()) == std::string::npos)
        children.push_back({path.substr(prefix.size()), kind});
    return children;
  }
  // An undeletable file stays without any signal, as the method returns nothing; a caller learns
  // of it only by looking at the tree again. The flag is ignored here.
  void RemoveFile(const std::string& path, bool) override {
    if (!undeletable.count(path)) entries_.erase(path);
  }
  void RemoveFolder(const std::string& path) override {
    // The trailing backslash keeps a sibling such as "T2" from counting as a child of "T".
    const std::string prefix = path + "\\";
    // Only an empty folder goes; a link goes as the link alone.
    if (KindOf(path) == tree::Kind::Folder)
      for (const auto& entry : entries_)
        if (entry.first.compare(0, prefix.size(), prefix) == 0) return;
    // Reached for an empty folder, for a link and for any other kind. A plain file handed in would
    // be erased too, so the check on "F" further down notices a removal that treats a file as a
    // folder.
    entries_.erase(path);
  }
  void Pause() override { ++pauses; }

  // Folders in the order they were listed.
  std::vector<std::string> listed;
  // Only the presence of a key counts; the mapped bool is never read.
  std::map<std::string, bool> undeletable;
  int pauses = 0;

 private:
  std::map<std::string, tree::Kind> entries_;
};

TEST(RemoveTree, RemovesFilesAndFoldersAndSaysWhetherTheFolderWent) {
  MemoryTree files;
  files.Add("T", tree::Kind::Folder);
  files.Add("T\\a.txt", tree::Kind::File);
  files.Add("T\\sub", tree::Kind::Folder);
  files.Add("T\\sub\\b.txt", tree::Kind::File);
  EXPECT_TRUE(tree::RemoveTree(files, "T", false));
  EXPECT_FALSE(files.Has("T") || files.Has("T\\a.txt") || files.Has("T\\sub") || files.Has("T\\sub\\b.txt"));
  EXPECT_EQ(1, files.pauses) << "one pause after the subfolder entry of the folder pass";
  EXPECT_FALSE(tree::RemoveTree(files, "T", false)) << "gone already";
  EXPECT_FALSE(tree::RemoveTree(files, "", false));
}

// MemoryTree does not resolve links, so entering one would show as its path in the listed folders.
// The two rows place the link at the removed path itself and two levels below it.
TEST(RemoveTree, NeverEntersALinkAtTheTopOrInside) {
  struct Case {
    const char* what;
    std::string link;    // where the link lies
    std::string folder;  // what is removed
    bool folderGone;
  };
  const Case cases[] = {
      {"the folder itself is a link", "T", "T", true},
      {"a link inside", "T\\sub\\link", "T", true},
  };
  for (const Case& c : cases) {
    MemoryTree files;
    files.Add("Elsewhere", tree::Kind::Folder);
    files.Add("Elsewhere\\precious.txt", tree::Kind::File);
    // Only the nested link needs parent folders; in the other row "T" is the link itself.
    if (c.link != "T") {
      files.Add("T", tree::Kind::Folder);
      files.Add("T\\sub", tree::Kind::Folder);
    }
    files.Add(c.link, tree::Kind::Link);
    EXPECT_EQ(c.folderGone, tree::RemoveTree(files, c.folder, true)) << c.what;
    EXPECT_FALSE(files.Has(c.link)) << c.what << ": the link is unlinked";
    EXPECT_TRUE(files.Has("Elsewhere\\precious.txt")) << c.what;
    for (const std::string& listed : files.listed) EXPECT_NE(c.link, listed) << c.what << ": a link is never listed";
  }
}

TEST(RemoveTree, AFileThatStaysKeepsTheFolderAndAFileIsNoFolder) {
  MemoryTree files;
  files.Add("T", tree::Kind::Folder);
  files.Add("T\\busy.exe", tree::Kind::File);
  files.undeletable["T\\busy.exe"] = true;
  // The busy file survives RemoveFile, so RemoveFolder finds a child under "T\" and leaves the
  // folder, and the result is false.
  EXPECT_FALSE(tree::RemoveTree(files, "T", false));
  EXPECT_TRUE(files.Has("T\\busy.exe"));
  EXPECT_EQ(1, files.pauses) << "the entry left over is paused after in the folder pass";

  MemoryTree plainFile;
  plainFile.Add("F", tree::Kind::File);
  EXPECT_FALSE(tree::RemoveTree(plainFile, "F", false));
  EXPECT_TRUE(plainFile.Has("F")) << "a file of the name is not removed as a tree";
}

}  // namespace
