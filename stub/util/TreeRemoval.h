#pragma once
// Removing a folder with everything in it, as the file helpers' DeleteTree does, with the
// file system behind an interface. A reparse point (a junction or a symbolic link) is only ever
// unlinked, never entered, at every level including the folder it is given: what a link points
// to is not part of the tree, however the link came to be there.
#include <string>
#include <vector>

namespace tree {

enum class Kind { Missing, File, Folder, Link };

struct Entry {
  std::string name;
  Kind kind = Kind::File;
};

// The file system as the removal sees it. Paths are joined with a backslash.
class FileTree {
 public:
  virtual ~FileTree() = default;
  // What path is, without following it when it is a link.
  virtual Kind KindOf(const std::string& path) = 0;
  // The entries directly inside a folder (no "." or ".."). Never called for a link.
  virtual std::vector<Entry> List(const std::string& folder) = 0;
  // Deletes a file (after setting its attributes to normal when asked); failures are ignored.
  virtual void RemoveFile(const std::string& path, bool clearAttributes) = 0;
  // Removes an empty folder, or unlinks a link (the link only); failures are ignored.
  virtual void RemoveFolder(const std::string& path) = 0;
  // The pause after each directory entry of the folder pass (window messages stay live).
  virtual void Pause() = 0;
};

// Files directly inside first, then each subfolder recursively (a link is unlinked), then the
// folder itself. True only when the folder (or link) existed and is gone at the end.
bool RemoveTree(FileTree& files, const std::string& folder, bool clearAttributes);

}  // namespace tree
