#pragma once
// Folders of this run: every folder the stub extracts into, starts a program from or writes a
// batch file into is created by the run itself (creating it, never finding it), with an access
// list of its own (full control for the owner, Administrators and SYSTEM, passed on to what is
// created inside, nothing taken over from the parent), and held until the run gives it up. A
// name is claimed machine-wide for the life of the hold, so two runs never share a folder: an
// existing folder of the name that no run holds is removed first, and when the name cannot be
// had a fresh one (the name + "_" + a number) is taken and written to the debug channel.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The security descriptor of a private folder. Built for the process's token owner.
class PrivateFolderSecurity {
 public:
  // Null when the token or the access list cannot be read or built.
  static std::unique_ptr<PrivateFolderSecurity> Build();
  PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
  PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;

  PSECURITY_DESCRIPTOR Descriptor() { return &descriptor_; }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }
  // The SIDs that get full control, in the order of the access list.
  const std::vector<std::vector<BYTE>>& Trustees() const { return trustees_; }

 private:
  PrivateFolderSecurity() = default;

  std::vector<std::vector<BYTE>> trustees_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

struct FolderClaim {
  std::string path;   // the folder taken (a fresh name when the one asked for could not be had)
  DWORD error = 0;    // 0, or the error of the failed creation when no name could be had
  bool ok() const { return error == 0; }
};

enum class ClaimMode {
  // An old folder of the name (or a link there) that no run holds is removed first; when the
  // name still cannot be had, fresh names are tried.
  kReplaceOrFreshName,
  // Only a name under which nothing exists yet is taken; nothing is removed and no other
  // name is tried (a probe in a folder that others use).
  kNewOnly,
};

// Claims and creates path (missing parents are created as ordinary folders).
FolderClaim ClaimPrivateFolder(const std::string& path, ClaimMode mode = ClaimMode::kReplaceOrFreshName);
// Whether this process holds the folder (claimed and not yet given up).
bool HoldsPrivateFolder(const std::string& path);
// Gives the folder up and leaves it in place (for a batch file that removes it later).
void ReleasePrivateFolder(const std::string& path);
// Gives the folder up and removes it with its contents; true when it is gone. A folder this
// process does not hold is left alone.
bool RemovePrivateFolder(const std::string& path);
