#pragma once
// The stand-in HBA library for a test: copied into the system folder, where the plug-in looks
// for an adapter vendor's library, and removed again when the test ends, failed or not. Its
// script and call log are files of the test.
#include <windows.h>

#include <string>
#include <vector>

namespace fctest {

// Folders under the test programs' folder holding the two builds of the stand-in.
constexpr const char* kFullLibrary = "hbaapi";
constexpr const char* kOldLibrary = "hbaapi-old";

std::string StandInPath(const char* build);
std::string SystemLibraryPath();
std::string TempPath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// Deletes a stand-in copy that an ended run left in the system folder; anything else there is
// left alone. True when the system folder holds no library afterwards.
bool SystemFolderFreeOfLibrary();

class SystemHbaLibrary {
 public:
  explicit SystemHbaLibrary(const char* build = kFullLibrary);
  ~SystemHbaLibrary();
  SystemHbaLibrary(const SystemHbaLibrary&) = delete;
  SystemHbaLibrary& operator=(const SystemHbaLibrary&) = delete;

  bool Installed() const { return installed_; }
  // Writes the script the library answers from; it logs its calls to this test's log.
  void Script(const std::string& text) const;
  // The logged calls, one per line.
  std::vector<std::string> LoggedCalls() const;

 private:
  std::string scriptPath_;
  std::string logPath_;
  bool installed_ = false;
};

}  // namespace fctest
