#include "stub/package/UnPack.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>

#include "stub/package/LaunchRules.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/package/ZLibOpen.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/KSUB.h"
#include "stub/util/MessagePump.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr std::int64_t kReadPiece = 65536;
constexpr const char* kSpanDiskKey = "HKEY_CURRENT_USER\\Software\\Halvec\\Kavro\\SpanDisk";
constexpr const char kAlternateDrives[] = {'C', 'D', 'E'};

struct TempFolders {
  std::optional<std::string> primary;
  std::optional<std::string> alternateBase;
  std::optional<std::string> alternate;
  int saveFailures = 0;
  UINT autoPlayMessage = 0;
};
TempFolders g_temp;

int RandomBetween(int low, int high) {
  static std::mt19937 generator(static_cast<unsigned>(::GetTickCount()) ^ ::GetCurrentProcessId());
  return std::uniform_int_distribution<int>(low, high)(generator);
}

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsFixedDrive(char letter) {
  const std::string root = std::string(1, letter) + ":\\";
  return ::GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
}

// Free space of a drive where a file can really be written, or nothing.
std::optional<double> WritableFreeSpace(char letter) {
  std::string probe = std::string(1, letter) + ":\\TEMP";
  if (FolderExists(probe)) probe += "\\TEMP" + std::to_string(RandomBetween(10000, 100000));
  ForceFolders(probe);
  AppendText(probe + "\\~aa.tmp", "aa", false, 0);
  std::optional<double> space;
  if (FileExists(probe + "\\~aa.tmp")) space = DiskFreeBytes(probe);
  DeleteTree(probe, false);
  return space;
}

std::string ErrorDetails(const std::string& errorText, const std::string& path, std::size_t dataSize) {
  char freeText[64];
  std::snprintf(freeText, sizeof(freeText), "%.0f", std::floor(DiskFreeBytes(path)));
  return errorText + "<P>" + "  Data Size: <T>" + std::to_string(dataSize) + " Bytes<P>" + "  File Size:  <T>" +
         std::to_string(FileSizeByName(path)) + " Bytes<P>" + "  Bytes Free: <T>" + freeText + " Bytes";
}

void ReportSaveFailure(const std::string& path, std::size_t dataSize) {
  // The system's text for the failure, taken before any other call can change it.
  const std::string errorText = ErrorText(::GetLastError());
  if (++g_temp.saveFailures != 1) return;
  const std::string details = ErrorDetails(errorText, path, dataSize);
  ErrorBox(0, path + "<P><P>Unable to save Extracted File!<P><P>" + details);
}

// Reads count bytes at the current position in pieces, dispatching messages between them.
// False when the volume ends first.
bool ReadBlockBytes(HANDLE file, std::int64_t count, std::string& bytes) {
  bytes.assign(static_cast<std::size_t>(count), '\0');
  std::int64_t done = 0;
  while (done < count) {
    const DWORD ask = static_cast<DWORD>(std::min(kReadPiece, count - done));
    DWORD got = 0;
    if (!::ReadFile(file, &bytes[static_cast<std::size_t>(done)], ask, &got, nullptr) || got == 0) return false;
    done += got;
    YieldX(0);
  }
  return true;
}

bool ReadInt32(HANDLE file, std::int32_t& value) {
  unsigned char raw[4];
  DWORD got = 0;
  if (!::ReadFile(file, raw, 4, &got, nullptr) || got != 4) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
                                    static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24);
  return true;
}

struct WalkState {
  int blockNo = 0;
  std::uint64_t firstFileOffset = 0;
  std::string engineSpec;
};

// One file block: its header names the file and its stamp; its data is appended to the file.
void WriteFileBlock(const std::string& content, const ExtractRequest& request, WalkState& walk) {
  const std::size_t nul = content.find('\0');
  if (nul == std::string::npos || nul == 0) return;
  const std::string header = content.substr(0, nul);
  std::string name = SUB::Item(header, 0);
  const std::string stampText = SUB::Item(header, 1);
  const std::size_t star = name.find('*');
  const std::string spec = name;
  if (star != std::string::npos) name = name.substr(0, star);
  const std::string path = request.targetFolder + "\\" + name;
  const std::size_t dataSize = content.size() - nul - 1;
  if (!IsPlainFileName(name)) {
    // A name with folder parts would write outside the target folder: refused like a failed save.
    Writeln("Refused block name: " + name);
    ::SetLastError(ERROR_INVALID_NAME);
    ReportSaveFailure(path, dataSize);
    return;
  }
  if (header.find('*') != std::string::npos) walk.engineSpec = header;
  if (star != std::string::npos) walk.engineSpec = spec;
  if (!FileExists(path) && request.progress) request.progress(1, 0, 0, 0);
  long long stamp = 0;
  if (!textbits::ParseInt64(textbits::Trim(stampText), stamp)) stamp = 0;
  const std::string data = content.substr(nul + 1);
  if (WriteFileData(path, data, 0, WriteProgress(), true)) {
    if (stamp != 0) {
      win::FileHandle file(::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file) SetFileDosTime(file.get(), static_cast<std::uint32_t>(stamp));
    }
  } else {
    ReportSaveFailure(path, dataSize);
  }
}

// The stub image and header tables of the package, with a trailer that marks an installed
// auto-update program and no file blocks.
void WriteAgentCopy(const ExtractRequest& request, std::uint64_t firstFileOffset) {
  const std::string agentFile = textbits::FileNamePart(request.agentName);
  if (agentFile.empty() || firstFileOffset == 0 || !IsPlainFileName(agentFile)) return;
  if (!textbits::EndsWithNoCase(request.packagePath, ".exe") && !textbits::EndsWithNoCase(request.packagePath, ".exe.001"))
    return;
  Trailer trailer = ReadTrailer(request.packagePath);
  std::string image = ReadFilePart(request.packagePath, static_cast<std::int64_t>(firstFileOffset), false, 0);
  if (image.size() != firstFileOffset || image.size() < 256) return;
  image[252] = image[253] = image[254] = image[255] = '\0';
  trailer.bytes[Trailer::kAutoUpdateProgram] = 1;
  trailer.SetU32(Trailer::kLength, kTrailerLength);
  image.append(reinterpret_cast<const char*>(trailer.bytes.data()), trailer.bytes.size());
  const std::string agentPath = request.targetFolder + "\\" + agentFile;
  if (WriteFileData(agentPath, image, FileDosTime(request.packagePath), WriteProgress(), false))
    Writeln(ProcessIdText() + " New AU-Agent: " + agentPath);
  else
    Writeln(ProcessIdText() + " Unable to write the AU-Agent: " + agentPath + " --- " + LastErrorText());
}

// Walks the blocks of one volume from the trailer's start offset to the trailer.
void WalkVolume(HANDLE file, const Trailer& trailer, std::uint64_t length, const ExtractRequest& request,
                WalkState& walk) {
  std::uint64_t pos = static_cast<std::uint32_t>(trailer.StartOffset());
  if (trailer.StartOffset() < 0 || FileSeek64(file, FILE_BEGIN, static_cast<std::int64_t>(pos)) < 0) return;
  while (pos < length && length - pos > kTrailerLength) {
    YieldX(0);
    std::int32_t c = 0;
    if (!ReadInt32(file, c)) throw EZLibError(Z_BUF_ERROR);
    const std::int64_t size = c < 0 ? -static_cast<std::int64_t>(c) : c;
    if (static_cast<std::uint64_t>(size) > length - pos - 4) throw EZLibError(Z_BUF_ERROR);
    std::string bytes;
    if (!ReadBlockBytes(file, size, bytes)) throw EZLibError(Z_BUF_ERROR);
    pos += static_cast<std::uint64_t>(size) + 4;
    ++walk.blockNo;
    if (walk.blockNo == trailer.HeaderTableCount()) walk.firstFileOffset = pos;
    if (walk.blockNo <= trailer.HeaderTableCount()) continue;
    const std::string content = c > 0 ? DecompressBlock(bytes, [](std::size_t, std::size_t) { YieldX(0); }) : bytes;
    WriteFileBlock(content, request, walk);
  }
}

std::string VolumePath(const std::string& base, int volume) {
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), ".%03d", volume);
  return base + suffix;
}

// The next volume's path, after a disk prompt when it is missing (or always, when forced);
// empty when the user cancelled.
std::string NextVolume(const ExtractRequest& request, const std::string& base, int volume) {
  if (g_temp.autoPlayMessage == 0) g_temp.autoPlayMessage = ::RegisterWindowMessageA("QueryCancelAutoPlay");
  const std::string path = VolumePath(base, volume);
  if (!request.forcePrompt && FileExists(path)) return path;
  const std::string text = ReplaceTextCI(request.promptText, "<DISK_NUM>", std::to_string(volume), 0, 0, false);
  for (;;) {
    const bool ok = OkCancelBox(0, text, request.promptTitle, request.captions, request.charset);
    WaitYielding(0, 500);
    if (FileExists(path)) break;
    if (!ok) return std::string();
  }
  if (request.progress) request.progress(1, 0, 0, 0);
  return path;
}

}  // namespace

std::uint64_t ClusterSizeOf(const std::string& root) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
  return static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
}

std::string PrimaryTempFolder() {
  if (!g_temp.primary) {
    const std::string folder = TempDir(true) + launch::PrimaryFolderName(FileDosTime(ExePath(false)));
    if (FolderExists(folder)) DeleteTree(folder, true);
    ForceFolders(folder);
    g_temp.primary = folder;
  }
  return *g_temp.primary;
}

void RemovePrimaryTempFolder() {
  if (g_temp.primary) DeleteTree(*g_temp.primary, false);
}

bool TempFolderUsable(const std::string& folder, const std::string& packagePath) {
  const TGFileInfo reader(packagePath);
  return reader.SpaceRequired(folder, ClusterSizeOf) < DiskFreeBytes(folder) && FolderExists(folder);
}

bool FindAlternateTempBase() {
  if (!g_temp.alternateBase) {
    double space[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      if (IsFixedDrive(kAlternateDrives[i])) space[i] = WritableFreeSpace(kAlternateDrives[i]).value_or(0);
    const std::string temp = TempDir(true);
    const char tempDrive = temp.empty() ? '\0' : UpperLetter(temp[0]);
    char best = tempDrive;
    double most = 0;
    for (int i = 0; i < 3; ++i) {
      if (space[i] > most) {
        most = space[i];
        best = kAlternateDrives[i];
      }
    }
    std::string base;
    if (best != tempDrive) {
      base = std::string(1, best) + ":\\TEMP";
      if (FolderExists(base)) base += "\\TEMP";
    }
    g_temp.alternateBase = base;
  }
  return !g_temp.alternateBase->empty();
}

std::string AlternateTempFolder() {
  if (!g_temp.alternate && FindAlternateTempBase()) {
    const std::string folder = *g_temp.alternateBase + "_" + std::to_string(RandomBetween(10000, 100000));
    if (FolderExists(folder)) DeleteTree(folder, false);
    ForceFolders(folder);
    g_temp.alternate = folder;
  }
  return g_temp.alternate.value_or(std::string());
}

void RemoveAlternateTempFolder() {
  if (g_temp.alternate) DeleteTree(*g_temp.alternate, false);
}

bool CheckTempSpace(const std::string& folder, const TGFileInfo& reader) {
  const std::string drive = folder.empty() ? std::string() : std::string(1, UpperLetter(folder[0])) + ":";
  const double required = reader.SpaceRequired(folder, ClusterSizeOf);
  const double available = DiskFreeBytes(folder);
  launch::SpaceTexts texts;
  texts.notice = reader.GetString("s2", "Kavro will extract files to your Temp Drive (<DRIVE>)<P>");
  texts.warning = reader.GetString("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
  texts.required = reader.GetString("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
  texts.available = reader.GetString("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
  texts.question = reader.GetString("s6", "<P>Continue with Setup?<P>");
  const std::string text = launch::SpaceQuestion(texts, reader.ShowTempDriveNotice(), drive, required, available);
  if (text.empty()) return true;
  return ConfirmBox(0, text, reader.GetString("Confirm", "Confirm"), reader.GetString("BtnText", std::string()),
                    reader.Charset(), 0);
}

ExtractResult ExtractPackage(const ExtractRequest& request) {
  const DWORD t0 = ::GetTickCount();
  std::string base = request.packagePath;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".001") == 0) base.erase(base.size() - 4);
  ExtractResult result;
  WalkState walk;
  bool cancelled = false;
  if (request.progress) request.progress(0, 0, 0, 1);
  std::string path = request.packagePath;
  for (int volume = 1; FileExists(path); ) {
    const Trailer trailer = ReadTrailer(path);
    if (volume == 1) Writeln("FileInfo.FilesCount=" + std::to_string(trailer.FileCount()));
    const std::uint32_t check = WholeFileCheck(path, trailer.Length());
    result.checkOk = check == trailer.CheckValue() || check == kNotChecked || trailer.CheckValue() == kNotChecked;
    if (!result.checkOk) break;
    {
      win::FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      const std::uint64_t length = PackageEnd(path);
      Writeln("FileLen=" + std::to_string(length));
      if (file && trailer.Magic() == kPackageMagic) {
        if (volume == 1 && request.progress) request.progress(0, static_cast<int>(trailer.FileCount()), 0, 1);
        if (!ForceFolders(request.targetFolder))
          ErrorBox(0, request.targetFolder + "<P><P>Unable to create Directory!<P><P>" + LastErrorText());
        WalkVolume(file.get(), trailer, length, request, walk);
        if (volume == 1) WriteAgentCopy(request, walk.firstFileOffset);
      }
    }
    if (!trailer.HasFlag(Trailer::kMoreVolumesFollow)) break;
    path = NextVolume(request, base, ++volume);
    if (path.empty()) {
      cancelled = true;
      break;
    }
  }
  result.engineSpec = cancelled ? std::string() : walk.engineSpec;
  Writeln("UnCompressTime: " + std::to_string(::GetTickCount() - t0) + " MS");
  Writeln(std::string());
  WaitYielding(0, 500);
  return result;
}

int SaveFailureCount() { return g_temp.saveFailures; }
UINT QueryCancelAutoPlayMessage() { return g_temp.autoPlayMessage; }

bool ForcePromptSetting() { return ReadRegString(kSpanDiskKey, "ForcePrompt", "0", false) == "1"; }
