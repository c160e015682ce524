#pragma once
// Extraction to the temporary folder: the primary folder (named after the executable's time of
// day), the alternate folder on a fuller drive, the free-space question, the block walk over
// all volumes with each file's stored time, and the auto-update agent copy. Both folders are
// private folders of the run (stub/util/PrivateFolder.h).
#include <windows.h>

#include <functional>
#include <string>

class TGFileInfo;
class PackageFile;

// UpdateProgressBars of the main window: mode 0 resets for maximum steps, mode 1 advances.
using ProgressCallback = std::function<void(int mode, int maximum, int position, int step)>;

// The primary folder, claimed and created on first use ("SETUP_<n>", or a fresh name when that
// cannot be had). When no folder could be made, the path is the name that was tried and
// PrimaryTempFolderError() tells why.
std::string PrimaryTempFolder();
DWORD PrimaryTempFolderError();
void RemovePrimaryTempFolder();
// package is the reader of the package about to run.
bool TempFolderUsable(const std::string& folder, const TGFileInfo& package);
bool FindAlternateTempBase();
// The alternate folder, made on first use; empty when there is no alternate base or the folder
// could not be made.
std::string AlternateTempFolder();
void RemoveAlternateTempFolder();
bool CheckTempSpace(const std::string& folder, const TGFileInfo& reader);

// The cluster size of a drive root such as "C:\", 0 when unknown.
std::uint64_t ClusterSizeOf(const std::string& root);

struct ExtractRequest {
  PackageFile* package = nullptr;  // the first volume, opened by the caller; null: unreadable
  std::string targetFolder;        // a private folder of this run
  std::string agentName;
  bool forcePrompt = false;
  int charset = 0;
  std::string captions;
  std::string promptTitle;
  std::string promptText;
  ProgressCallback progress;
  // True once the run is to stop (the main window was destroyed).
  std::function<bool()> cancelRequested;
  // Half a second for the full progress bar to be seen; a quick start goes on at once.
  bool pauseAfterward = true;
};

struct ExtractResult {
  // The name item of the block that carries "*", or empty; only ever a file this run wrote.
  std::string engineSpec;
  // False: the package could not be read, a volume failed its check or its blocks are
  // corrupt, or the engine named by the package is not a file this run wrote.
  bool checkOk = false;
  bool cancelled = false;  // the run was cancelled: nothing is to be started or reported
  // Why a volume file was not taken (another package's, damaged, unreadable): the box to show
  // instead of the check failure. Empty otherwise.
  std::string refusal;
};

// Raises EZLibError for a corrupt compressed block; every other failure travels in the
// result or as a box (the save failure, the folder that could not be made).
ExtractResult ExtractPackage(const ExtractRequest& request);

// Files of this process that could not be written (only the first one is reported).
int SaveFailureCount();
