/*
 * Creates folders with their own access list and keeps them held in a process-wide map until they
 * are given up. ClaimPrivateFolder builds the access list once and lets TryName claim a name,
 * create the folder and open it; success moves the mutex and the folder handle into the map. The
 * release and removal functions find that entry by path and end the hold. A mutex can be released
 * only by the thread that owns it and the map has no lock, so these calls belong on one thread.
 */
#include "stub/util/PrivateFolder.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr int kFreshNameAttempts = 20;
constexpr DWORD kFullControl = FILE_ALL_ACCESS;
constexpr BYTE kPassedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The SID inside a token buffer dies with that buffer, so callers keep this copy of its bytes.
std::vector<BYTE> CopySid(PSID sid) {
  const DWORD length = ::GetLengthSid(sid);
  std::vector<BYTE> copy(length);
  ::CopySid(length, copy.data(), sid);
  return copy;
}

// The buffer starts at the largest SID size and is cut to the length written. Without the cut,
// spare bytes would make equal SIDs compare as different in Build and would enlarge the access
// list.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD length = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &length)) return {};
  sid.resize(length);
  return sid;
}

// The first GetTokenInformation call has no buffer and serves only to learn the size; a size of 0
// means that the query failed. An empty result tells Build to give up.
std::vector<BYTE> TokenOwnerSid() {
  win::KernelHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size)) return {};
  return CopySid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

// A named mutex per folder path claims the name machine-wide; a run that ended (or crashed)
// leaves it abandoned, which the next claim takes over.
std::string ClaimName(const std::string& path) {
  // The path is hashed because a mutex name may hold no backslash after its prefix. Upper-casing
  // first makes "Run" and "RUN" claim the same name; the caller must already have removed a
  // trailing backslash.
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : UpperAscii(path)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof(name), "Local\\Kavro.Folder.%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Owns the mutex from construction until destruction. When another owner has it, the object still
// exists but owned() is false, so callers must test that before they rely on the name.
class NameClaim {
 public:
  NameClaim() = default;
  // Initial ownership is not requested, since Windows ignores that request for a mutex that
  // already exists. The wait of 0 ms decides instead: it returns at once, and an abandoned mutex
  // also counts as obtained.
  explicit NameClaim(const std::string& path) : mutex_(::CreateMutexA(nullptr, FALSE, ClaimName(path).c_str())) {
    if (!mutex_) return;
    const DWORD waited = ::WaitForSingleObject(mutex_.get(), 0);
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  // Clearing the source's flag keeps its destructor from releasing a mutex that now belongs to the
  // new object.
  NameClaim(NameClaim&& other) noexcept : mutex_(std::move(other.mutex_)), owned_(std::exchange(other.owned_, false)) {}
  NameClaim& operator=(NameClaim&& other) noexcept {
    Release();
    mutex_ = std::move(other.mutex_);
    owned_ = std::exchange(other.owned_, false);
    return *this;
  }
  ~NameClaim() { Release(); }
  bool owned() const { return owned_; }

 private:
  void Release() {
    // Release comes before the handle is closed: closing alone does not give up ownership, and
    // another process with a handle would go on waiting.
    if (owned_) ::ReleaseMutex(mutex_.get());
    owned_ = false;
    mutex_.reset();
  }
  win::KernelHandle mutex_;
  bool owned_ = false;
};

// The order of the members matters. They are destroyed in reverse, so the folder handle closes
// before the name is free for another claim.
struct HeldFolder {
  NameClaim claim;
  // Open without delete sharing: the folder cannot be removed or renamed under the run.
  win::FileHandle hold;
};

std::map<std::string, HeldFolder>& Held() {
  static std::map<std::string, HeldFolder> held;
  return held;
}

std::string Key(const std::string& path) { return UpperAscii(RemoveTrailingBackslash(path)); }

int FreshNumber() { return 10000 + static_cast<int>(RandomBelow(90000)); }

// A junction carries the directory attribute too, so the reparse attribute must be tested as well.
// Asking through the handle describes the object actually opened, whatever the path leads to
// later.
bool IsPlainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One name: claimed, cleared of an old folder or link, created with the access list, held.
DWORD TryName(const std::string& path, PrivateFolderSecurity& security, ClaimMode mode) {
  // The claim is per thread: a folder this process holds already is not to be taken again.
  if (Held().count(Key(path)) != 0) return ERROR_SHARING_VIOLATION;
  // The claim stays local until the last step, so each early return below gives the name back by
  // itself.
  NameClaim claim(path);
  if (!claim.owned()) return ERROR_SHARING_VIOLATION;  // another run holds it
  const DWORD existing = ::GetFileAttributesA(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (mode == ClaimMode::kNewOnly) return ERROR_ALREADY_EXISTS;
    // An ordinary file of that name is never deleted; only folders and links are.
    if (!(existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return ERROR_ALREADY_EXISTS;
    DeleteTree(path, true);
  }
  // CreateDirectoryA fails when something of that name exists, so leftovers of the deletion, or a
  // folder made in between, end in an error and are not adopted.
  if (!::CreateDirectoryA(path.c_str(), security.Attributes())) {
    DWORD error = ::GetLastError();
    if (error != ERROR_PATH_NOT_FOUND) return error;
    ForceFolders(textbits::FolderPart(path));
    if (::CreateDirectoryA(path.c_str(), security.Attributes())) error = 0;
    else error = ::GetLastError();
    if (error != 0) return error;
  }
  HeldFolder held;
  // Backup semantics are required to open a directory at all. The reparse flag opens a link itself
  // and not its target, which lets the next check notice it.
  held.hold.reset(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.hold) return ::GetLastError();
  if (!IsPlainFolder(held.hold.get())) return ERROR_ALREADY_EXISTS;
  held.claim = std::move(claim);
  Held()[Key(path)] = std::move(held);
  return 0;
}

}  // namespace

// The attributes point to the descriptor and the descriptor points to acl_, all within this one
// object. It therefore lives on the heap, cannot be copied, and must outlast the calls that use
// Attributes().
std::unique_ptr<PrivateFolderSecurity> PrivateFolderSecurity::Build() {
  std::unique_ptr<PrivateFolderSecurity> security(new PrivateFolderSecurity());
  const std::vector<BYTE> owner = TokenOwnerSid();
  const std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  const std::vector<BYTE> system = WellKnownSid(WinLocalSystemSid);
  if (owner.empty() || administrators.empty() || system.empty()) return nullptr;
  security->trustees_.push_back(owner);
  // An elevated administrator's token owner is the Administrators group itself.
  if (owner != administrators) security->trustees_.push_back(administrators);
  security->trustees_.push_back(system);

  // ACCESS_ALLOWED_ACE already contains the first DWORD of its SID, which is subtracted so it is
  // not counted twice. With Administrators (16 bytes) and SYSTEM (12 bytes) alone, the size is 8 +
  // (8 + 16) + (8 + 12) = 52 bytes.
  DWORD size = sizeof(ACL);
  for (const std::vector<BYTE>& sid : security->trustees_)
    size += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
  security->acl_.assign(size, 0);
  PACL acl = reinterpret_cast<PACL>(security->acl_.data());
  if (!::InitializeAcl(acl, size, ACL_REVISION)) return nullptr;
  for (std::vector<BYTE>& sid : security->trustees_)
    if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, kPassedOn, kFullControl, sid.data())) return nullptr;
  // The descriptor stores only a pointer to the list, so acl_ must not be resized from here on.
  // The protected flag keeps the parent's inheritable entries out.
  PSECURITY_DESCRIPTOR descriptor = &security->descriptor_;
  if (!::InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return nullptr;
  security->attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
  security->attributes_.lpSecurityDescriptor = descriptor;
  security->attributes_.bInheritHandle = FALSE;
  return security;
}

FolderClaim ClaimPrivateFolder(const std::string& path, ClaimMode mode) {
  FolderClaim claim;
  claim.path = RemoveTrailingBackslash(path);
  const std::unique_ptr<PrivateFolderSecurity> security = PrivateFolderSecurity::Build();
  if (!security) {
    // An error of 0 would make ok() true without a folder, hence the substitute code.
    claim.error = ::GetLastError() ? ::GetLastError() : ERROR_INVALID_SECURITY_DESCR;
    return claim;
  }
  claim.error = TryName(claim.path, *security, mode);
  if (claim.ok() || mode == ClaimMode::kNewOnly) return claim;
  const DWORD firstError = claim.error;
  // Fresh names use kNewOnly, so nothing found under a random name is removed. A request for "run"
  // may end as "run_48213"; later calls must use the returned path, because that is the one in the
  // map. If all attempts fail, the caller gets the first error, which concerns the name it asked
  // for.
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::string fresh = RemoveTrailingBackslash(path) + "_" + std::to_string(FreshNumber());
    if (TryName(fresh, *security, ClaimMode::kNewOnly) == 0) {
      Writeln("Folder " + claim.path + " cannot be had (" + ErrorText(firstError) + "); taking " + fresh);
      claim.path = fresh;
      claim.error = 0;
      return claim;
    }
  }
  claim.error = firstError;
  return claim;
}

bool HoldsPrivateFolder(const std::string& path) { return Held().count(Key(path)) != 0; }

void ReleasePrivateFolder(const std::string& path) { Held().erase(Key(path)); }

bool RemovePrivateFolder(const std::string& path) {
  const auto held = Held().find(Key(path));
  if (held == Held().end()) return false;
  // The hold goes first, so the folder itself can be removed; the name stays claimed until
  // it is gone, so no other run takes it over half-removed.
  held->second.hold.reset();
  const bool removed = DeleteTree(RemoveTrailingBackslash(path), false);
  // The entry goes even when the deletion failed, so after a false result the folder is no longer
  // held and a second call does nothing.
  Held().erase(held);
  return removed;
}
