/*
 * Works out volume file names and judges from two trailers whether a file continues a package,
 * using text and number comparisons alone. Refusals are returned as sentence fragments, which
 * VolumeRefusalText completes for the box.
 */
#include "stub/package/VolumeRules.h"

#include <cstdio>

#include "stub/util/Utils.h"

namespace volumes {

std::string VolumeBase(const std::string& firstVolumePath) {
  const std::string suffix = ".001";
  if (firstVolumePath.size() >= suffix.size() &&
      firstVolumePath.compare(firstVolumePath.size() - suffix.size(), suffix.size(), suffix) == 0)
    return firstVolumePath.substr(0, firstVolumePath.size() - suffix.size());
  return firstVolumePath;
}

std::string VolumePath(const std::string& base, int volume) {
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), ".%03d", volume);
  return base + suffix;
}

std::string DiskPromptText(const std::string& prompt, int volume) {
  return ReplaceTextCI(prompt, "<DISK_NUM>", std::to_string(volume), 0, 0, false);
}

std::string VolumeRefusal(const Trailer& first, const Trailer& volume, int number) {
  // The magic comes first, because the set and number of a trailer without it mean nothing.
  if (volume.Magic() != kPackageMagic) return "it is no volume of a package (it is damaged or cut short)";
  // Set 0 means the first volume names none, so there is nothing further to compare.
  if (first.VolumeSet() == 0) return std::string();
  if (volume.VolumeSet() != first.VolumeSet()) return "it belongs to another package";
  // If volume 3 is found where 2 is due, the text reads "it is volume 3, not volume 2".
  if (volume.VolumeNumber() != static_cast<std::uint32_t>(number))
    return "it is volume " + std::to_string(volume.VolumeNumber()) + ", not volume " + std::to_string(number);
  return std::string();
}

std::string VolumeRefusalText(const std::string& path, const std::string& reason) {
  return "<B>Setup cannot go on with " + path + "</B><P><P>" + reason + ".";
}

}  // namespace volumes
