// kpack list, verify and extract: reading a package the way the stub does.
#pragma once

#include <ostream>
#include <string>

namespace kpack {

struct InspectResult {
  bool ok = false;
  std::string error;  // one line: what and where
};

// Each of them inflates the blocks on `threads` threads (0: one per core) and takes them in
// package order, so results and the fault reported do not depend on that number.

// Flags, fields, languages and their keys, files (name, size, stamp, blocks), engine.
InspectResult ListPackage(const std::string& path, std::ostream& out, unsigned threads = 0);
// Trailer, magic, tables, every block, file count, space table, check value, tokens.
InspectResult VerifyPackage(const std::string& path, bool showProgress, unsigned threads = 0);
// Writes every file into folder (same-name blocks appended, stamps set); refuses any name
// that is not a plain file name.
InspectResult ExtractPackage(const std::string& path, const std::string& folder, bool showProgress,
                             unsigned threads = 0);

}  // namespace kpack
