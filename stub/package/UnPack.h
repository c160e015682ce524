#pragma once
// Extraction to the temporary folder: the primary folder (named after the executable's time of
// day), the alternate folder on a fuller drive, the free-space question, the block walk over
// all volumes with each file's stored time, and the auto-update agent copy.
#include <windows.h>

#include <functional>
#include <string>

class TGFileInfo;

// UpdateProgressBars of the main window: mode 0 resets for maximum steps, mode 1 advances.
using ProgressCallback = std::function<void(int mode, int maximum, int position, int step)>;

std::string PrimaryTempFolder();
void RemovePrimaryTempFolder();
bool TempFolderUsable(const std::string& folder, const std::string& packagePath);
bool FindAlternateTempBase();
std::string AlternateTempFolder();
void RemoveAlternateTempFolder();
bool CheckTempSpace(const std::string& folder, const TGFileInfo& reader);

// The cluster size of a drive root such as "C:\", 0 when unknown.
std::uint64_t ClusterSizeOf(const std::string& root);

struct ExtractRequest {
  std::string packagePath;
  std::string targetFolder;
  std::string agentName;
  bool forcePrompt = false;
  int charset = 0;
  std::string captions;
  std::string promptTitle;
  std::string promptText;
  ProgressCallback progress;
};

struct ExtractResult {
  std::string engineSpec;  // the name item of the block that carries "*", or empty
  bool checkOk = false;    // false: the package file was missing or a volume failed its check
};

// Raises EZLibError for a corrupt compressed block (and for a block cut off by the end of its
// volume); every other failure travels in the result or as the save-failure box.
ExtractResult ExtractPackage(const ExtractRequest& request);

// Files of this process that could not be written (only the first one is reported).
int SaveFailureCount();

// The registered "QueryCancelAutoPlay" message once a volume change registered it, else 0.
UINT QueryCancelAutoPlayMessage();
// The disk-prompt setting "ForcePrompt" under HKCU\Software\Halvec\Kavro\SpanDisk.
bool ForcePromptSetting();
