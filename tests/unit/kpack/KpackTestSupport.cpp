/*
 * Gives the kpack tests a scratch folder, file helpers and a short way to build a package from a
 * few manifest lines. A test creates a TempFolder, writes its inputs there and passes it to Build,
 * which adds a stub and the manifest, loads it and writes the package into the same folder. Errors
 * come back as text, and an empty string means success.
 */
#include "tests/unit/kpack/KpackTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/unit/package/PackageImage.h"
#include "tools/pack/PackageWriter.h"

namespace kpacktest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps folders apart that are created within one clock tick.
  root_ = (fs::temp_directory_path() / ("kpack-test-" + std::to_string(stamp) + "-" + std::to_string(counter++))).string();
  fs::create_directories(root_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload doesn't throw on a file system error, which in a destructor would end
  // the test program.
  fs::remove_all(root_, ignored);
}

std::string TempFolder::Path(const std::string& name) const { return (fs::path(root_) / name).string(); }

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = Path(name);
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller uses the path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempFolder::Read(const std::string& name) const { return ReadFile(Path(name)); }
bool TempFolder::Exists(const std::string& name) const { return fs::exists(Path(name)); }

int TempFolder::FileCount() const {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(root_)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes mt19937's sequence, so a seed gives the same bytes on every run.
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A refused text gives a default manifest, so callers must look at error.
kpack::Manifest Parse(const std::string& text, std::string& error) {
  std::optional<kpack::Manifest> manifest = kpack::ParseManifest(text, "", error);
  return manifest ? *manifest : kpack::Manifest();
}

std::string Build(const TempFolder& folder, const std::string& manifestBody, const std::string& output,
                  unsigned threads) {
  // A stub.exe that the test wrote itself is kept.
  if (!folder.Exists("stub.exe")) folder.Write("stub.exe", testpkg::FakeStub(1024));
  const std::string manifestPath = folder.Write("package.ini", "[package]\nstub = stub.exe\n" + manifestBody);
  std::string error;
  const std::optional<kpack::Manifest> manifest = kpack::LoadManifest(manifestPath, error);
  if (!manifest) return error;
  const kpack::BuildResult result = kpack::BuildPackage(*manifest, folder.Path(output), false, threads);
  return result.ok ? std::string() : result.error;
}

}  // namespace kpacktest
