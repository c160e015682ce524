/*
 * Covers everyday disk work on top of the Win32 ANSI calls: sizes, existence tests, partial reads,
 * writes, DOS time stamps, free space and deletion. Reads and writes open the path with one of two
 * helpers, hold the handle in a local wrapper and report failure through the return value. Writing
 * goes through WriteAll, whose running byte count decides success. DeleteFiles handles one folder
 * and a mask, while DeleteTree gives the tree removal a small adapter class through which it sees
 * and changes the disk.
 */
#include "stub/util/Files.h"

#include <algorithm>
#include <vector>

#include "stub/util/MessagePump.h"
#include "stub/util/TextBits.h"
#include "stub/util/TreeRemoval.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr std::int64_t kMiB = 1048576;
// Others may read and write the file while it is open here, but without FILE_SHARE_DELETE they
// cannot delete or rename it.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

win::FileHandle OpenForReading(const std::string& path) {
  return win::FileHandle(::CreateFileA(path.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The disposition decides the fate of existing content: CREATE_ALWAYS empties the file,
// OPEN_ALWAYS keeps it. Either way the position starts at 0, so appending needs a seek to the end
// first.
win::FileHandle OpenForWriting(const std::string& path, DWORD disposition) {
  return win::FileHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// WriteFile takes 32-bit counts; a piece is at most 1 MiB anyway.
bool WriteAll(HANDLE file, const char* data, std::int64_t size, std::int64_t& written) {
  while (size > 0) {
    DWORD done = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::int64_t>(size, kMiB));
    // A call that succeeds but writes nothing counts as a failure; otherwise the loop would never
    // end. What earlier pieces wrote stays counted in written.
    if (!::WriteFile(file, data, ask, &done, nullptr) || done == 0) return false;
    written += done;
    data += done;
    size -= done;
  }
  return true;
}

}  // namespace

// The origin is passed on as FILE_BEGIN, FILE_CURRENT or FILE_END. Returns the new absolute
// position, or -1 on failure, so callers can compare it with the offset they asked for.
std::int64_t FileSeek64(HANDLE file, int origin, std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  position.QuadPart = -1;
  if (!::SetFilePointerEx(file, distance, &position, static_cast<DWORD>(origin))) return -1;
  return position.QuadPart;
}

// A result of 0 means either an empty file or a failed query.
std::int64_t FileSize64(HANDLE file) {
  LARGE_INTEGER size;
  return ::GetFileSizeEx(file, &size) ? size.QuadPart : 0;
}

// Takes the size from the directory entry without opening the file, so it also works when another
// process holds it exclusively. With wildcards it reports the first match.
std::int64_t FileSizeByName(const std::string& path) {
  WIN32_FIND_DATAA found;
  win::FindHandle find(::FindFirstFileA(path.c_str(), &found));
  if (!find) return 0;
  // The shift binds tighter than the "or": high part 1 and low part 5 give 4294967296 + 5 =
  // 4294967301.
  return static_cast<std::int64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceFolders(const std::string& path) {
  // Trailing separators are cut down to three characters at the least, so "C:\data\" becomes
  // "C:\data" but "C:\" keeps the backslash that makes it a root.
  std::string folder = path;
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty() || FolderExists(folder)) return !folder.empty();
  const std::string parent = textbits::FolderPart(folder);
  // Parents are made first, because CreateDirectory adds one level only. Requiring a shorter
  // parent guarantees that the recursion ends.
  if (!parent.empty() && parent != folder && parent.size() < folder.size()) ForceFolders(parent);
  ::CreateDirectoryA(folder.c_str(), nullptr);
  // The folder's existence decides, not the result of the creation, so a folder that another
  // process made in between still counts as success.
  return FolderExists(folder);
}

// Reads up to maxLen bytes from offset, or everything to the end when maxLen is 0 or negative. The
// result is all or nothing: a failed or short read gives an empty text, just like an offset at or
// past the end.
std::string ReadFilePart(const std::string& path, std::int64_t maxLen, bool trim, std::int64_t offset) {
  win::FileHandle file = OpenForReading(path);
  if (!file || offset < 0) return std::string();
  const std::int64_t size = FileSize64(file.get());
  if (offset >= size) return std::string();
  std::int64_t want = size - offset;
  if (maxLen > 0) want = std::min(want, maxLen);
  // ReadFile takes a 32-bit count, so a request above 2 GiB - 1 is refused rather than cut.
  if (want > 0x7FFFFFFF || FileSeek64(file.get(), FILE_BEGIN, offset) != offset) return std::string();
  std::string bytes(static_cast<std::size_t>(want), '\0');
  DWORD done = 0;
  if (!::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(want), &done, nullptr) || done != want) return std::string();
  return trim ? textbits::Trim(bytes) : bytes;
}

std::int64_t WriteBlockSize(std::int64_t total) {
  // Worked sizes: 50,000 bytes give 5,000, 5,000 bytes give 1,024 (a tenth would be 500), 300
  // bytes give 300, and 20 MiB give 1 MiB.
  const std::int64_t tenth = std::min(total / 10, kMiB);
  if (tenth <= 1024) return std::min<std::int64_t>(1024, total);
  return tenth;
}

// The high word holds the DOS date and the low word the time, both in local time, hence the
// conversion to UTC. Only the last-write time changes.
bool SetFileDosTime(HANDLE file, std::uint32_t dosFileTime) {
  FILETIME local;
  FILETIME utc;
  if (!::DosDateTimeToFileTime(static_cast<WORD>(dosFileTime >> 16), static_cast<WORD>(dosFileTime & 0xFFFF), &local) ||
      !::LocalFileTimeToFileTime(&local, &utc))
    return false;
  return ::SetFileTime(file, nullptr, nullptr, &utc) != FALSE;
}

// The reverse of SetFileDosTime. Failure gives 0, which the writing functions take as "set no
// time".
std::uint32_t FileDosTime(const std::string& path) {
  win::FileHandle file = OpenForReading(path);
  FILETIME utc;
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &utc) || !::FileTimeToLocalFileTime(&utc, &local) ||
      !::FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  return static_cast<std::uint32_t>(date) << 16 | time;
}

// True only when every byte was written. A stop requested by the callback ends the loop early and
// gives false, unless the last block was already out; the partial file stays on disk.
bool WriteFileData(const std::string& path, const std::string& data, std::uint32_t dosFileTime,
                   const WriteProgress& progress, bool append) {
  win::FileHandle file = OpenForWriting(path, append ? OPEN_ALWAYS : CREATE_ALWAYS);
  if (!file) return false;
  if (append && FileSeek64(file.get(), FILE_END, 0) < 0) return false;
  const std::int64_t total = static_cast<std::int64_t>(data.size());
  std::int64_t written = 0;
  if (progress || total > kMiB) {
    bool stop = false;
    if (progress) progress(0, 0, total, 0, 1, stop);
    const std::int64_t block = std::max<std::int64_t>(1, WriteBlockSize(total));
    while (written < total && !stop) {
      const std::int64_t piece = std::min(block, total - written);
      // The source address is worked out before the call, and WriteAll itself advances written.
      // For 5,000 bytes this makes four blocks of 1,024 and a last one of 904.
      if (!WriteAll(file.get(), data.data() + written, piece, written)) break;
      if (progress) progress(0, 0, total, written, 1, stop);
    }
  } else if (total > 0) {
    WriteAll(file.get(), data.data(), total, written);
  }
  // The time is set after the last write, since later writes would change it again. Failing to set
  // it does not fail the write.
  if (written == total && dosFileTime != 0) SetFileDosTime(file.get(), dosFileTime);
  return written == total;
}

bool AppendText(const std::string& path, const std::string& text, bool newline, std::uint32_t dosFileTime) {
  win::FileHandle file = OpenForWriting(path, OPEN_ALWAYS);
  if (!file || FileSeek64(file.get(), FILE_END, 0) < 0) return false;
  const std::string bytes = newline ? text + "\r\n" : text;
  std::int64_t written = 0;
  const bool ok = WriteAll(file.get(), bytes.data(), static_cast<std::int64_t>(bytes.size()), written);
  if (ok && dosFileTime != 0) SetFileDosTime(file.get(), dosFileTime);
  return ok;
}

double DiskFreeBytes(const std::string& path) {
  using FreeSpaceEx = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // Looked up at run time and kept for later calls; when the export is absent the older query
  // below takes over.
  static const FreeSpaceEx freeSpaceEx = reinterpret_cast<FreeSpaceEx>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA")));
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '/', '\\');
  if (normal.empty()) return 0;
  const char letter = normal[0];
  const std::string root = std::string(1, (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter) + ":\\";
  if (freeSpaceEx && normal.size() >= 3) {
    // Only the first folder level is asked: "c:/data/sub" becomes "c:\data". If that query fails,
    // for instance because the folder does not exist yet, the drive root "C:\" is asked instead.
    const std::size_t cut = normal.find('\\', 3);
    const std::string query = cut == std::string::npos ? normal : normal.substr(0, cut);
    ULARGE_INTEGER available;
    if (freeSpaceEx(query.c_str(), &available, nullptr, nullptr) || freeSpaceEx(root.c_str(), &available, nullptr, nullptr))
      return static_cast<double>(available.QuadPart);
    return 0;
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
  // The first cast turns the whole product into floating point, so it cannot overflow 32 bits.
  return static_cast<double>(sectorsPerCluster) * bytesPerSector * freeClusters;
}

// The result tells whether a file matched the mask, not whether it was deleted.
bool DeleteFiles(const std::string& mask, bool clearAttributes) {
  const std::string folder = textbits::FolderPart(mask);
  WIN32_FIND_DATAA found;
  win::FindHandle find(::FindFirstFileA(mask.c_str(), &found));
  if (!find) return false;
  bool matched = false;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still moves on past a
    // folder.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    matched = true;
    const std::string path = folder.empty() ? found.cFileName : folder + "\\" + found.cFileName;
    // DeleteFile refuses read-only files, so the attribute has to go first.
    if (clearAttributes) ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(path.c_str());
  } while (::FindNextFileA(find.get(), &found));
  return matched;
}

namespace {

// The file helpers' view of the disk for the tree removal.
class WindowsFileTree : public tree::FileTree {
 public:
  tree::Kind KindOf(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return tree::Kind::Missing;
    return KindFrom(attributes);
  }
  std::vector<tree::Entry> List(const std::string& folder) override {
    std::vector<tree::Entry> entries;
    WIN32_FIND_DATAA found;
    win::FindHandle find(::FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!find) return entries;
    do {
      // Without this filter a recursive walk would enter the folder itself and its parent.
      const std::string name = found.cFileName;
      if (name != "." && name != "..") entries.push_back({name, KindFrom(found.dwFileAttributes)});
    } while (::FindNextFileA(find.get(), &found));
    return entries;
  }
  void RemoveFile(const std::string& path, bool clearAttributes) override {
    if (clearAttributes) ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(path.c_str());
  }
  void RemoveFolder(const std::string& path) override {
    // RemoveDirectory unlinks a junction or a folder link; a link to a file is a file.
    if (!::RemoveDirectoryA(path.c_str()) && KindOf(path) == tree::Kind::Link) ::DeleteFileA(path.c_str());
  }
  void Pause() override { YieldX(10); }

 private:
  static tree::Kind KindFrom(DWORD attributes) {
    // Links are tested first because a junction also carries the directory attribute. Reported as
    // a folder, it could lead the removal into the link's target.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return tree::Kind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? tree::Kind::Folder : tree::Kind::File;
  }
};

}  // namespace

bool DeleteTree(const std::string& folder, bool clearAttributes) {
  WindowsFileTree files;
  return tree::RemoveTree(files, folder, clearAttributes);
}
