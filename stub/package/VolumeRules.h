#pragma once
// The rules of a package split over volume files, free of the operating system: the volume
// files' names, the disk prompt's text, and whether a file found under a volume's name really
// continues the package.
#include <string>

#include "stub/package/PackX.h"

namespace volumes {

// Volume numbers are written with three digits: ".001" to ".999".
constexpr int kMaxVolumes = 999;

// The path without a final ".001" (only when those are its last four characters).
std::string VolumeBase(const std::string& firstVolumePath);
// base + "." + the number with three digits (".002", ".010").
std::string VolumePath(const std::string& base, int volume);
// The prompt with every "<DISK_NUM>", in any letter case, replaced by the number.
std::string DiskPromptText(const std::string& prompt, int volume);

// Why the volume file read as volume `number` cannot continue the package whose first volume
// has the trailer `first`; empty when it can. A volume must carry the package trailer; when the
// first volume names its volume set (packages written by kpack), a later one must name the same
// set and its own number, so that a disk of another package or another volume of this one is
// never taken for it. A first volume that names no set (an older package) checks magic only.
std::string VolumeRefusal(const Trailer& first, const Trailer& volume, int number);

// The refusal as the box shows it (the file's path first).
std::string VolumeRefusalText(const std::string& path, const std::string& reason);

}  // namespace volumes
