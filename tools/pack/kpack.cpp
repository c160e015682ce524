// kpack: builds, lists, verifies and extracts setup packages (a stub with a package
// appended). Thin front end; the work is done by the kpack library.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/pack/Manifest.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/PackageWriter.h"
#include "tools/pack/TokenScrambler.h"

namespace {

constexpr int kFault = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kpack build MANIFEST -o OUTPUT [--stub STUB] [--quiet]\n"
    "       kpack list PACKAGE\n"
    "       kpack verify PACKAGE [--quiet]\n"
    "       kpack extract PACKAGE FOLDER [--quiet]\n"
    "       kpack token PLAIN_TOKEN\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kpack: %s\n", problem.c_str());
  std::fputs(kUsageText, stderr);
  return kUsage;
}

int Failed(const char* command, const std::string& error) {
  std::fprintf(stderr, "kpack: %s: %s\n", command, error.c_str());
  return kFault;
}

struct Options {
  std::vector<std::string> positional;
  std::string output;
  std::string stub;
  bool quiet = false;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--stub") && i + 1 < argc) {
      (arg == "-o" ? options.output : options.stub) = argv[++i];
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option \"" + arg + "\"";
      return false;
    } else {
      options.positional.push_back(arg);
    }
  }
  return true;
}

int Build(const Options& options) {
  if (options.positional.size() != 1 || options.output.empty()) return Usage("build needs MANIFEST and -o OUTPUT");
  std::string error;
  std::optional<kpack::Manifest> manifest = kpack::LoadManifest(options.positional[0], error);
  if (!manifest) return Failed("build", error);
  if (!options.stub.empty()) manifest->stubPath = options.stub;
  const kpack::BuildResult result = kpack::BuildPackage(*manifest, options.output, !options.quiet);
  return result.ok ? 0 : Failed("build", result.error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("");
  const std::string command = argv[1];
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
  const std::vector<std::string>& args = options.positional;

  if (command == "build") return Build(options);
  if (command == "list") {
    if (args.size() != 1) return Usage("list needs PACKAGE");
    const kpack::InspectResult result = kpack::ListPackage(args[0], std::cout);
    std::cout.flush();
    return result.ok ? 0 : Failed("list", args[0] + ": " + result.error);
  }
  if (command == "verify") {
    if (args.size() != 1) return Usage("verify needs PACKAGE");
    const kpack::InspectResult result = kpack::VerifyPackage(args[0], !options.quiet);
    if (!result.ok) return Failed("verify", args[0] + ": " + result.error);
    if (!options.quiet) std::printf("%s: ok\n", args[0].c_str());
    return 0;
  }
  if (command == "extract") {
    if (args.size() != 2) return Usage("extract needs PACKAGE and FOLDER");
    const kpack::InspectResult result = kpack::ExtractPackage(args[0], args[1], !options.quiet);
    return result.ok ? 0 : Failed("extract", args[0] + ": " + result.error);
  }
  if (command == "token") {
    if (args.size() != 1 || args[0].empty() || args[0].size() > 200) return Usage("token needs a token of 1 to 200 bytes");
    std::printf("%s\n", kpack::ScrambleToken(args[0]).c_str());
    return 0;
  }
  return Usage("unknown command \"" + command + "\"");
}
