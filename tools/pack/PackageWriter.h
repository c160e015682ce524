// kpack build: a copy of the stub with the package appended.
#pragma once

#include <string>

#include "tools/pack/Manifest.h"

namespace kpack {

struct BuildResult {
  bool ok = false;
  std::string error;  // one line: what and where
};

// Writes stub + language table + package-info list (+ download list) + file blocks (the
// engine first) + trailer, then the package end at 248/252 and the check value. The
// output appears only when complete. Blocks are compressed on `threads` threads (0: one
// per core); the bytes written do not depend on that number.
BuildResult BuildPackage(const Manifest& manifest, const std::string& outputPath, bool showProgress,
                         unsigned threads = 0);

// The header tables as stored (exposed for the tests).
std::string LanguageTableOf(const Manifest& manifest);
std::string PackageInfoOf(const Manifest& manifest);
std::string DownloadListOf(const DownloadList& download);

}  // namespace kpack
