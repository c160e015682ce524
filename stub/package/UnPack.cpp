/*
 * Unpacks a package, volume by volume, into a private temporary folder and hands back the name of
 * the engine to start. ExtractPackage builds one BlockExtractor and one FolderTarget and passes
 * both through ExtractVolumes to ExtractVolume, so their state carries over from one volume to the
 * next. The folder functions claim that temporary folder beforehand and remember the claim in
 * g_temp, which FolderCreationError later reads to explain a folder that could not be made.
 * Failures travel in ExtractResult: a false checkOk or a set cancelled leaves engineSpec empty.
 */
#include "stub/package/UnPack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "stub/package/Extraction.h"
#include "stub/package/LaunchRules.h"
#include "stub/package/PackX.h"
#include "stub/package/PackageFile.h"
#include "stub/package/SpanDisk.h"
#include "stub/package/VolumeRules.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/MessagePump.h"
#include "stub/util/PrivateFolder.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

// Upper case, because FindAlternateTempBase compares these with the result of UpperLetter. Its
// space array and both of its loops use a fixed 3, so they must change together with this list.
constexpr const char kAlternateDrives[] = {'C', 'D', 'E'};
constexpr DWORD kDispatchIntervalMs = 10;

// State of the whole process. The two claims are dropped by the Remove functions so that a later
// run makes new folders, while alternateBase and saveFailures stay for the life of the process. A
// claim is kept even when it failed, since its path and error are still needed for messages.
struct TempFolders {
  std::optional<FolderClaim> primary;
  std::optional<std::string> alternateBase;
  std::optional<FolderClaim> alternate;
  int saveFailures = 0;
};
TempFolders g_temp;

int RandomBetween(int low, int high) {
  return low + static_cast<int>(RandomBelow(static_cast<std::uint32_t>(high - low + 1)));
}

// Plain ASCII arithmetic, independent of the locale: 'd' (100) becomes 'D' (68), and anything
// outside a to z passes through unchanged.
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// GetDriveTypeA wants the root with its backslash, such as "D:\". Network, removable and optical
// drives give other types and are passed over.
bool IsFixedDrive(char letter) {
  const std::string root = std::string(1, letter) + ":\\";
  return ::GetDriveTypeA(root.c_str()) == DRIVE_FIXED;
}

// Free space of a drive where a file can really be written, or nothing. The probe folder is
// one that this run creates (never one it finds) and removes again.
std::optional<double> WritableFreeSpace(char letter) {
  std::string probe = std::string(1, letter) + ":\\TEMP";
  if (FolderExists(probe)) probe += "\\TEMP" + std::to_string(RandomBetween(10000, 100000));
  const FolderClaim claim = ClaimPrivateFolder(probe, ClaimMode::kNewOnly);
  if (!claim.ok()) return std::nullopt;
  // The result of the write is not looked at; whether the file exists afterwards decides if the
  // drive counts as writable.
  AppendText(claim.path + "\\~aa.tmp", "aa", false, 0);
  std::optional<double> space;
  // The space is measured while the probe folder still exists, because that folder is the path
  // asked about; the removal has to come after.
  if (FileExists(claim.path + "\\~aa.tmp")) space = DiskFreeBytes(claim.path);
  RemovePrivateFolder(claim.path);
  return space;
}

std::string ErrorDetails(const std::string& errorText, const std::string& path, std::uint64_t dataSize) {
  char freeText[64];
  // The free space is a double, so "%.0f" prints it as a whole number without exponent, and floor
  // keeps it from being rounded up.
  std::snprintf(freeText, sizeof(freeText), "%.0f", std::floor(DiskFreeBytes(path)));
  return errorText + "<P>" + "  Data Size: <T>" + std::to_string(dataSize) + " Bytes<P>" + "  File Size:  <T>" +
         std::to_string(FileSizeByName(path)) + " Bytes<P>" + "  Bytes Free: <T>" + freeText + " Bytes";
}

// Every failure is counted but only the first in the process shows a box, so a full disk does not
// raise one box per file. The caller passes the error code in, because later system calls could
// overwrite the last error.
void ReportSaveFailure(const std::string& path, std::uint64_t dataSize, DWORD error) {
  if (++g_temp.saveFailures != 1) return;
  const std::string details = ErrorDetails(ErrorText(error), path, dataSize);
  ErrorBox(0, path + "<P><P>Unable to save Extracted File!<P><P>" + details);
}

// The run's folder on disk, as the block walk writes to it.
class FolderTarget : public ExtractTarget {
 public:
  // Keeps a reference, so the request must outlive the target; ExtractPackage holds both for the
  // whole run.
  explicit FolderTarget(const ExtractRequest& request) : request_(request) {}

  // The first piece of a file creates it or empties an existing one; a later piece opens it and
  // moves to its end, so that the data is appended. A failed seek counts as a failed open, since
  // writing would otherwise overwrite the start.
  bool Open(const std::string& name, bool first) override {
    const std::string path = PathOf(name);
    // Others may read a file while it is written, not write it.
    file_.reset(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, first ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_ || (!first && FileSeek64(file_.get(), FILE_END, 0) < 0)) {
      // Read before the handle is reset, as closing it may change the last error.
      failure_ = ::GetLastError();
      file_.reset();
      return false;
    }
    return true;
  }
  // WriteFile takes a 32-bit count and may write less than asked, so the data goes out in pieces
  // of at most 1 GiB: 2.5 GiB takes at least three calls. A call that succeeds with zero bytes is
  // treated as a failure, or the loop would never end.
  bool Write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD done = 0;
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      if (!::WriteFile(file_.get(), data, ask, &done, nullptr) || done == 0) {
        failure_ = ::GetLastError();
        return false;
      }
      data += done;
      size -= done;
    }
    return true;
  }
  void Close(std::uint32_t stamp, bool complete) override {
    // The time is set through the handle and so before it is closed. An incomplete file, or one
    // with stamp 0, keeps the time the system gave it.
    if (complete && stamp != 0) SetFileDosTime(file_.get(), stamp);
    file_.reset();
  }
  // A refused name never reached the system, so failure_ says nothing about it and
  // ERROR_INVALID_NAME stands in. Otherwise failure_ holds the error of the Open or Write that
  // failed.
  void SaveFailed(const std::string& name, bool refused, std::uint64_t dataSize) override {
    if (refused) Writeln("Refused block name: " + name);
    ReportSaveFailure(PathOf(name), dataSize, refused ? static_cast<DWORD>(ERROR_INVALID_NAME) : failure_);
  }
  void Step() override {
    if (request_.progress) request_.progress(1, 0, 0, 0);
  }
  bool Round() override {
    // Messages are dispatched between the rounds once some time has passed since the last
    // dispatch: the window stays live (and a close request is seen within a round or two),
    // while a fast extraction does not pay a trip to the message queue for every 256 KiB.
    const DWORD now = ::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFB to 5 gives 10,
    // which is due.
    if (now - lastDispatch_ >= kDispatchIntervalMs) {
      YieldX(0);
      // The clock is read again so that time spent handling messages does not count towards the
      // next interval.
      lastDispatch_ = ::GetTickCount();
    }
    // False ends the block walk; without a cancelRequested callback the run goes on to its end.
    return !(request_.cancelRequested && request_.cancelRequested());
  }

 private:
  std::string PathOf(const std::string& name) const { return request_.targetFolder + "\\" + name; }

  const ExtractRequest& request_;
  win::FileHandle file_;
  DWORD failure_ = 0;
  // Starts one full interval in the past, so the first round already dispatches messages.
  DWORD lastDispatch_ = ::GetTickCount() - kDispatchIntervalMs;
};

// The stub image and header tables of the package, with a trailer that marks an installed
// auto-update program and no file blocks.
void WriteAgentCopy(const ExtractRequest& request, const PackageFile& package, std::uint64_t firstFileOffset) {
  // Without a plain agent name no copy is made, which also keeps the file inside the target
  // folder. The offset must be at least 256 because bytes 252 to 255 of the image are cleared
  // below, and no larger than the package, from which that many bytes are read.
  const std::string agentFile = textbits::FileNamePart(request.agentName);
  if (agentFile.empty() || firstFileOffset < 256 || firstFileOffset > package.Size() || !IsPlainFileName(agentFile))
    return;
  if (!textbits::EndsWithNoCase(package.Path(), ".exe") && !textbits::EndsWithNoCase(package.Path(), ".exe.001"))
    return;
  if (!IsPeStub(package)) {
    // A first volume without the stub's image would give an agent copy that is no program.
    Writeln(ProcessIdText() + " No AU-Agent: " + package.Path() + " carries no program image");
    return;
  }
  // A local copy of the trailer: the flag and length set below go into the agent file, and the
  // package itself stays as it is.
  Trailer trailer = ReadTrailer(package);
  std::string image(static_cast<std::size_t>(firstFileOffset), '\0');
  if (!package.ReadExactly(0, &image[0], image.size())) return;
  image[252] = image[253] = image[254] = image[255] = '\0';
  trailer.bytes[Trailer::kAutoUpdateProgram] = 1;
  trailer.SetU32(Trailer::kLength, kTrailerLength);
  image.append(reinterpret_cast<const char*>(trailer.bytes.data()), trailer.bytes.size());
  const std::string agentPath = request.targetFolder + "\\" + agentFile;
  if (WriteFileData(agentPath, image, package.DosTime(), WriteProgress(), false))
    Writeln(ProcessIdText() + " New AU-Agent: " + agentPath);
  else
    Writeln(ProcessIdText() + " Unable to write the AU-Agent: " + agentPath + " --- " + LastErrorText());
}

// The error of the failed creation of a folder the run wanted to extract into.
DWORD FolderCreationError(const std::string& folder) {
  // A failed claim still holds the path it tried, which is how the folder is matched to its error.
  // A folder that belongs to neither failed claim gets the general path error.
  if (g_temp.primary && textbits::SameTextTrim(g_temp.primary->path, folder) && !g_temp.primary->ok()) return g_temp.primary->error;
  if (g_temp.alternate && textbits::SameTextTrim(g_temp.alternate->path, folder) && !g_temp.alternate->ok())
    return g_temp.alternate->error;
  return ERROR_PATH_NOT_FOUND;
}

// Next means the trailer announces another volume. Stop covers both the regular end and a failed
// check; result.checkOk tells the two apart.
enum class VolumeRun { Next, Stop, Cancelled };

// One volume: its check, then its blocks (and, for the first, the agent copy).
VolumeRun ExtractVolume(const ExtractRequest& request, const PackageFile& file, int volume, BlockExtractor& extractor,
                        FolderTarget& target, ExtractResult& result) {
  const Trailer trailer = ReadTrailer(file);
  if (volume == 1) Writeln("FileInfo.FilesCount=" + std::to_string(trailer.FileCount()));
  const std::uint32_t check = WholeFileCheck(file, trailer.Length());
  // The check passes when the sums agree or when either side carries kNotChecked. It runs over the
  // volume before its blocks are walked, so a volume that fails here writes no files.
  result.checkOk = check == trailer.CheckValue() || check == kNotChecked || trailer.CheckValue() == kNotChecked;
  if (!result.checkOk) return VolumeRun::Stop;
  const std::uint64_t length = PackageEnd(file);
  Writeln("FileLen=" + std::to_string(length));
  // The blocks lie between the start offset and the trailer, so the length must exceed the
  // trailer's own before it is subtracted below. The offset is signed and is tested before its
  // cast to unsigned.
  if (trailer.Magic() == kPackageMagic && trailer.StartOffset() >= 0 && length > kTrailerLength) {
    // The bar gets its maximum once, from the first volume's file count. The count is unsigned and
    // is capped at INT32_MAX so that the cast to int cannot turn negative.
    if (volume == 1 && request.progress)
      request.progress(0, static_cast<int>(std::min<std::uint32_t>(trailer.FileCount(), INT32_MAX)), 0, 1);
    const BlockExtractor::Outcome outcome =
        extractor.ExtractVolume(file, static_cast<std::uint64_t>(trailer.StartOffset()), length - kTrailerLength,
                                trailer.HeaderTableCount(), target);
    if (outcome == BlockExtractor::Outcome::Cancelled) return VolumeRun::Cancelled;
    if (outcome == BlockExtractor::Outcome::Corrupt) {
      Writeln("Corrupt package " + file.Path() + ": " + extractor.Fault());
      result.checkOk = false;
      return VolumeRun::Stop;
    }
    // Only after the walk, because the extractor supplies the offset of the first file, which is
    // where the agent's image ends.
    if (volume == 1) WriteAgentCopy(request, file, extractor.FirstFileOffset());
  }
  return trailer.HasFlag(Trailer::kMoreVolumesFollow) ? VolumeRun::Next : VolumeRun::Stop;
}

// Stops the volume walk: nothing is to be started, and the box says why.
void RefuseVolume(ExtractResult& result, const std::string& path, const std::string& reason) {
  Writeln("Refused volume " + path + ": " + reason);
  result.checkOk = false;
  result.refusal = volumes::VolumeRefusalText(path, reason);
}

// The first volume, then every volume its trailers say follows, each after the volume change.
void ExtractVolumes(const ExtractRequest& request, BlockExtractor& extractor, FolderTarget& target,
                    ExtractResult& result) {
  // Later volume names build on this: "D:\kit.exe.001" gives the base "D:\kit.exe".
  const std::string base = volumes::VolumeBase(request.package->Path());
  const Trailer first = ReadTrailer(*request.package);
  DiskPrompt prompt;
  prompt.forcePrompt = request.forcePrompt;
  prompt.charset = request.charset;
  prompt.captions = request.captions;
  prompt.title = request.promptTitle;
  prompt.text = request.promptText;
  // Owns the later volume in use; the first one belongs to the caller and is only pointed to.
  std::unique_ptr<PackageFile> later;
  const PackageFile* volumeFile = request.package;
  for (int volume = 1;;) {
    const VolumeRun run = ExtractVolume(request, *volumeFile, volume, extractor, target, result);
    if (run == VolumeRun::Cancelled) result.cancelled = true;
    if (run != VolumeRun::Next) return;
    // Tested before the number goes up, so volume 999 is still extracted and only a request for a
    // 1000th is refused.
    if (volume == volumes::kMaxVolumes) {
      // Volume names have three digits: a trailer that still says more follow is damaged.
      RefuseVolume(result, volumeFile->Path(), "more volumes would follow the last one there can be");
      return;
    }
    const std::string path = NextVolume(prompt, base, ++volume);
    // No path from the volume change counts as a cancelled run, not as a damaged package, so no
    // refusal text is set.
    if (path.empty()) {
      result.cancelled = true;
      return;
    }
    DWORD error = 0;
    // The assignment closes the previous later volume, so volumeFile must not be used from here
    // until it is set again at the end of the loop.
    later = PackageFile::Open(path, &error);
    if (!later) {
      RefuseVolume(result, path, "it cannot be read: " + ErrorText(error));
      return;
    }
    // Compared with the first volume's trailer, not the previous one's, and before any block of
    // the new file is read.
    const std::string refusal = volumes::VolumeRefusal(first, ReadTrailer(*later), volume);
    if (!refusal.empty()) {
      RefuseVolume(result, path, refusal);
      return;
    }
    if (request.progress) request.progress(1, 0, 0, 0);
    volumeFile = later.get();
  }
}

}  // namespace

std::uint64_t ClusterSizeOf(const std::string& root) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
  // Widened before multiplying so the product is 64-bit; 8 sectors of 512 bytes give 4096.
  return static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
}

std::string PrimaryTempFolder() {
  // A failed claim is remembered too: further calls return the same path without a new try until
  // RemovePrimaryTempFolder drops it.
  if (!g_temp.primary) {
    g_temp.primary = ClaimPrivateFolder(TempDir(true) + launch::PrimaryFolderName(FileDosTime(ExePath(false))));
    if (!g_temp.primary->ok())
      Writeln("Unable to create " + g_temp.primary->path + ": " + ErrorText(g_temp.primary->error));
  }
  return g_temp.primary->path;
}

DWORD PrimaryTempFolderError() { return g_temp.primary ? g_temp.primary->error : 0; }

// Once removed, the folder is forgotten: the agent runs one package after another in one
// process, and each run extracts into a folder made for it.
void RemovePrimaryTempFolder() {
  // Only a folder this run made is deleted. The path of a failed claim may name something that
  // belongs to others.
  if (g_temp.primary && g_temp.primary->ok()) RemovePrivateFolder(g_temp.primary->path);
  g_temp.primary.reset();
}

bool TempFolderUsable(const std::string& folder, const TGFileInfo& package) {
  // Strictly less: a drive with exactly the required space does not qualify.
  return package.SpaceRequired(folder, ClusterSizeOf) < DiskFreeBytes(folder) && FolderExists(folder);
}

bool FindAlternateTempBase() {
  // Worked out once per process, since it writes probe files to the drives. An empty base is a
  // valid remembered answer and means there is no better drive.
  if (!g_temp.alternateBase) {
    double space[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      if (IsFixedDrive(kAlternateDrives[i])) space[i] = WritableFreeSpace(kAlternateDrives[i]).value_or(0);
    const std::string temp = TempDir(true);
    const char tempDrive = temp.empty() ? '\0' : UpperLetter(temp[0]);
    char best = tempDrive;
    double most = 0;
    // The strict comparison lets the earlier letter win a tie, and with no space found anywhere
    // best stays the temp drive. With temp on C, 5 GB free on C and 20 GB on D, D wins.
    for (int i = 0; i < 3; ++i) {
      if (space[i] > most) {
        most = space[i];
        best = kAlternateDrives[i];
      }
    }
    std::string base;
    if (best != tempDrive) {
      base = std::string(1, best) + ":\\TEMP";
      // Gives "D:\TEMP", or "D:\TEMP\TEMP" when the first exists. AlternateTempFolder adds a
      // number, as in "D:\TEMP_12345" or "D:\TEMP\TEMP_12345".
      if (FolderExists(base)) base += "\\TEMP";
    }
    g_temp.alternateBase = base;
  }
  return !g_temp.alternateBase->empty();
}

std::string AlternateTempFolder() {
  if (!g_temp.alternate && FindAlternateTempBase()) {
    g_temp.alternate = ClaimPrivateFolder(*g_temp.alternateBase + "_" + std::to_string(RandomBetween(10000, 100000)));
    if (!g_temp.alternate->ok())
      Writeln("Unable to create " + g_temp.alternate->path + ": " + ErrorText(g_temp.alternate->error));
  }
  // Unlike PrimaryTempFolder, a failed claim yields an empty string here, so callers need no
  // separate error query.
  return g_temp.alternate && g_temp.alternate->ok() ? g_temp.alternate->path : std::string();
}

void RemoveAlternateTempFolder() {
  if (g_temp.alternate && g_temp.alternate->ok()) RemovePrivateFolder(g_temp.alternate->path);
  g_temp.alternate.reset();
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
  // An empty text means there is nothing to ask, and the setup goes on without a box.
  if (text.empty()) return true;
  return ConfirmBox(0, text, reader.GetString("Confirm", "Confirm"), reader.GetString("BtnText", std::string()),
                    reader.Charset(), 0);
}

ExtractResult ExtractPackage(const ExtractRequest& request) {
  const DWORD t0 = ::GetTickCount();
  ExtractResult result;
  BlockExtractor extractor;
  FolderTarget target(request);
  if (request.progress) request.progress(0, 0, 0, 1);
  // Checked before any volume is opened for extraction, so a folder that was merely found on disk
  // is not written to.
  const bool folderMade = HoldsPrivateFolder(request.targetFolder);
  if (request.package && !folderMade) {
    // Nothing is written into a folder that this run did not make.
    ErrorBox(0, request.targetFolder + "<P><P>Unable to create Directory!<P><P>" +
                    ErrorText(FolderCreationError(request.targetFolder)));
    // The box above has told the user already; true keeps this from looking like a failed package
    // check. The engine name stays empty, so nothing can be started.
    result.checkOk = true;
  } else if (request.package) {
    ExtractVolumes(request, extractor, target, result);
  }
  if (!result.cancelled && result.checkOk && !extractor.EngineSpec().empty() && !extractor.EngineWasWritten()) {
    // Only a file that this run wrote into its own folder is ever started.
    Writeln("Refused engine: " + extractor.EngineSpec());
    result.checkOk = false;
  }
  // The one place where the engine name is handed out, after the cancel, check and
  // written-by-this-run tests have passed.
  if (!result.cancelled && result.checkOk) result.engineSpec = extractor.EngineSpec();
  Writeln("UnCompressTime: " + std::to_string(::GetTickCount() - t0) + " MS");
  Writeln(std::string());
  if (!result.cancelled && request.pauseAfterward) WaitYielding(0, 500);
  return result;
}

int SaveFailureCount() { return g_temp.saveFailures; }
