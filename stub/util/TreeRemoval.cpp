#include "stub/util/TreeRemoval.h"

namespace tree {
namespace {

std::string Join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

void EmptyAndRemove(FileTree& files, const std::string& folder, bool clearAttributes) {
  for (const Entry& entry : files.List(folder))
    if (entry.kind == Kind::File) files.RemoveFile(Join(folder, entry.name), clearAttributes);
  // A second look: what the first pass could not delete stays, and only folders and links
  // are handled here, each followed by the pause.
  for (const Entry& entry : files.List(folder)) {
    const std::string path = Join(folder, entry.name);
    if (entry.kind == Kind::Folder) EmptyAndRemove(files, path, clearAttributes);
    if (entry.kind == Kind::Folder || entry.kind == Kind::Link) files.RemoveFolder(path);
    files.Pause();
  }
  files.RemoveFolder(folder);
}

}  // namespace

bool RemoveTree(FileTree& files, const std::string& folder, bool clearAttributes) {
  if (folder.empty()) return false;
  const Kind kind = files.KindOf(folder);
  if (kind == Kind::Link) {
    files.RemoveFolder(folder);
  } else if (kind == Kind::Folder) {
    EmptyAndRemove(files, folder, clearAttributes);
  }
  const bool existed = kind == Kind::Folder || kind == Kind::Link;
  return existed && files.KindOf(folder) == Kind::Missing;
}

}  // namespace tree
