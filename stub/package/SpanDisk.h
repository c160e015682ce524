#pragma once
// The volume change of a multi-volume package: the disk prompt for the next volume file, the
// eject of the previous CD, the per-user setting that always prompts, and the registered
// "QueryCancelAutoPlay" message that keeps AutoPlay away from an inserted disk.
#include <windows.h>

#include <string>

// The language values of the disk prompt.
struct DiskPrompt {
  bool forcePrompt = false;  // prompt (and eject) even when the volume file is there
  int charset = 0;
  std::string captions;
  std::string title;
  std::string text;  // "s8", with "<DISK_NUM>"
};

// The path of volume `volume` (base + ".NNN"), once it exists: when it is missing, or always
// when forcePrompt is set, the medium is ejected and the prompt asks for the disk until the
// file is there. Empty when the user cancelled.
std::string NextVolume(const DiskPrompt& prompt, const std::string& base, int volume);

// Ejects the medium of path's drive when that is a CD-ROM drive. Failures are only written to
// the debug channel.
bool EjectMedia(const std::string& path);

// The disk-prompt setting "ForcePrompt" under HKCU\Software\Halvec\Kavro\SpanDisk: on when it is
// exactly "1".
bool ForcePromptSetting();

// The registered "QueryCancelAutoPlay" message once a volume change registered it, else 0.
UINT QueryCancelAutoPlayMessage();
