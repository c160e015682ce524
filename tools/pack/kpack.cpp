// kpack: builds, lists, verifies and extracts setup packages (a stub with a package
// appended). Thin front end; the work is done by the kpack library.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "stub/net/SignatureRules.h"
#include "stub/package/PackX.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/Manifest.h"
#include "tools/pack/OfferCommands.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/PackageWriter.h"
#include "tools/pack/Signing.h"
#include "tools/pack/TokenScrambler.h"

#ifdef __GLIBC__  // defined by the C library's headers above
#include <malloc.h>
#endif

namespace {

// Turns a command line into calls of the kpack library and their results into an exit status: 0
// for success, 1 when the work failed, 2 when the command line was wrong. main hands the two offer
// commands the raw arguments; for the others ParseOptions fills one Options, and each command then
// checks the arguments it needs. The parser accepts its options for all of these commands, and a
// command ignores those it does not read. Problems go to stderr, which leaves stdout to results
// that can be piped.
constexpr int kFault = 1;
constexpr int kUsage = 2;

// Far more threads than cores gain nothing and each holds blocks in memory.
constexpr unsigned kMaxThreads = 256;

const char kUsageText[] =
    "usage: kpack build MANIFEST -o OUTPUT [--stub STUB] [--volume-size SIZE] [--quiet] [--threads N]\n"
    "       kpack list PACKAGE [--threads N]\n"
    "       kpack verify PACKAGE [--quiet] [--threads N]\n"
    "       kpack extract PACKAGE FOLDER [--quiet] [--threads N]\n"
    "       kpack token PLAIN_TOKEN\n"
    "       kpack keygen PRIVATE_KEY_FILE        (prints the public key)\n"
    "       kpack sign FILE... --key PRIVATE_KEY_FILE [--quiet]   (writes FILE.sig)\n"
    "       kpack checksig FILE... --key PUBLIC_KEY_FILE|PACKAGE  (checks FILE.sig)\n"
    "--threads N: blocks are compressed or inflated on N threads (default: one per core)\n"
    "--volume-size SIZE (650M, 64K, bytes): OUTPUT becomes a span launcher and the package goes into\n"
    "    the volumes OUTPUT.001, OUTPUT.002 ...; list, verify and extract take OUTPUT or OUTPUT.001\n";

// Returns the exit status so that callers can report and leave in one statement. An empty problem,
// as when kpack runs without arguments, prints the usage alone.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kpack: %s\n", problem.c_str());
  std::fputs(kUsageText, stderr);
  std::fputs(kpack::kOfferUsage, stderr);
  return kUsage;
}

int Failed(const char* command, const std::string& error) {
  std::fprintf(stderr, "kpack: %s: %s\n", command, error.c_str());
  return kFault;
}

// An empty string stands for an option that was not given, so an explicit empty value such as
// --key "" counts as missing too.
struct Options {
  std::vector<std::string> positional;
  std::string output;
  std::string stub;
  std::string key;
  std::string volumeSize;
  bool quiet = false;
  unsigned threads = 0;  // one per core
};

// 1 .. kMaxThreads in decimal digits only.
bool ParseThreadCount(const std::string& text, unsigned& threads) {
  // With at most three digits, and nothing but digits, stoul can neither throw nor overflow. "016"
  // gives 16 and "256" passes; "257" fails the range test below, while "+8" and "1000" stop here.
  // Zero is refused, so one thread per core is chosen by leaving the option out.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > kMaxThreads) return false;
  threads = static_cast<unsigned>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  // argv[1] is the command, so options start at 2. They may stand before, between or after the
  // positional arguments, and the last use of a repeated option wins.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--stub" || arg == "--key" || arg == "--volume-size") && i + 1 < argc) {
      (arg == "-o" ? options.output : arg == "--stub" ? options.stub : arg == "--key" ? options.key : options.volumeSize) =
          argv[++i];
    } else if (arg == "--threads") {
      // The index moves only if a value follows, because || stops at the first true test.
      if (i + 1 >= argc || !ParseThreadCount(argv[++i], options.threads)) {
        problem = "--threads needs a number from 1 to " + std::to_string(kMaxThreads);
        return false;
      }
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and does not come here; it is kept as a positional argument.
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
  // Command line values are applied after the manifest is loaded, so they override what it says.
  if (!options.stub.empty()) manifest->stubPath = options.stub;
  if (!options.volumeSize.empty()) {
    const std::optional<std::uint64_t> size = kpack::ParseVolumeSize(options.volumeSize);
    if (!size) return Usage("--volume-size needs a size from 4096 bytes to 1T (digits, then K, M or G)");
    manifest->volumeSize = *size;
    // The conflict test needs the manifest with the new size already in it. A conflict is a failed
    // build (status 1), while an unreadable size is a usage error (status 2).
    const std::string conflict = kpack::VolumeConflict(*manifest);
    if (!conflict.empty()) return Failed("build", conflict);
  }
  const kpack::BuildResult result = kpack::BuildPackage(*manifest, options.output, !options.quiet, options.threads);
  return result.ok ? 0 : Failed("build", result.error);
}

int KeyGen(const Options& options) {
  if (options.positional.size() != 1) return Usage("keygen needs PRIVATE_KEY_FILE");
  std::string publicKey, error;
  if (!kpack::GenerateKey(options.positional[0], publicKey, error)) return Failed("keygen", error);
  // The notes go to stderr and the key alone to stdout, so redirecting stdout saves a usable PEM
  // file. --quiet drops the notes but not the key.
  if (!options.quiet)
    std::fprintf(stderr,
                 "kpack: keygen: the private key is in %s: keep it away from the build's inputs and outputs.\n"
                 "kpack: keygen: the public key (save it and name it in the manifest: public_key = FILE):\n",
                 options.positional[0].c_str());
  std::fputs(publicKey.c_str(), stdout);
  return 0;
}

int Sign(const Options& options) {
  if (options.positional.empty() || options.key.empty()) return Usage("sign needs FILE and --key PRIVATE_KEY_FILE");
  // Files are signed in order and the first failure ends the run. If the second of three fails,
  // the first keeps its new signature and the third is not tried.
  for (const std::string& file : options.positional) {
    std::string error;
    const std::string signature = SignatureFileName(file);
    if (!kpack::SignFile(file, options.key, signature, error)) return Failed("sign", file + ": " + error);
    if (!options.quiet) std::printf("%s\n", signature.c_str());
  }
  return 0;
}

// A PEM public key file, or a package that carries a key.
std::optional<std::string> KeyForCheck(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // The string keeps its 16 bytes even when the file is shorter, so the comparison below stays in
  // range. A file that is missing, unreadable or empty yields no bytes and is reported as
  // unreadable.
  std::string start(16, '\0');
  in.read(&start[0], static_cast<std::streamsize>(start.size()));
  if (!in.gcount()) {
    error = "\"" + path + "\" cannot be read";
    return std::nullopt;
  }
  // The PEM marker is 11 characters long: five dashes, "BEGIN" and a space. A file that starts
  // otherwise is opened as a package and asked for its key.
  if (start.compare(0, 11, "-----BEGIN ") == 0) return kpack::LoadPublicKeyFile(path, error);
  const std::string key = TGFileInfo(path).PublicKey();
  if (key.empty()) {
    error = "\"" + path + "\" is neither a PEM public key nor a package that carries one";
    return std::nullopt;
  }
  return key;
}

int CheckSignatures(const Options& options) {
  if (options.positional.empty() || options.key.empty())
    return Usage("checksig needs FILE and --key PUBLIC_KEY_FILE or PACKAGE");
  std::string error;
  // The key is loaded once and used for all the files. The loop stops at the first bad signature,
  // so status 0 means that every named file passed.
  const std::optional<std::string> key = KeyForCheck(options.key, error);
  if (!key) return Failed("checksig", error);
  for (const std::string& file : options.positional) {
    const std::string signature = SignatureFileName(file);
    if (!kpack::CheckSignature(file, signature, *key, error)) return Failed("checksig", file + ": " + error);
    if (!options.quiet) std::printf("%s: signature ok\n", file.c_str());
  }
  return 0;
}

// Reading a package allocates and frees buffers of a block's size for every block. glibc
// would map and unmap each of them, and faulting in fresh pages (which also stalls the other
// threads on the process's memory map) costs more than inflating: keep them in the heap.
void KeepBlockBuffersInTheHeap() {
#ifdef __GLIBC__
  // The shifts give 256 MiB for the mapping threshold and 512 MiB for the free memory kept at the
  // top of the heap. The results of mallopt are not tested: a refused setting costs speed, not
  // correctness.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Runs first because the settings affect only later allocations, so they must be in place before
  // a command allocates its block buffers.
  KeepBlockBuffersInTheHeap();
  if (argc < 2) return Usage("");
  const std::string command = argv[1];
  // These two are picked out before ParseOptions, which would refuse any option that it does not
  // know itself.
  if (command == "offer") return kpack::RunOfferCommand(argc, argv);
  if (command == "check-offer") return kpack::RunCheckOfferCommand(argc, argv);
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, options, problem)) return Usage(problem);
  const std::vector<std::string>& args = options.positional;

  if (command == "build") return Build(options);
  if (command == "list") {
    if (args.size() != 1) return Usage("list needs PACKAGE");
    const kpack::InspectResult result = kpack::ListPackage(args[0], std::cout, options.threads);
    // The listing is flushed before an error can go to stderr, so the lines listed so far appear
    // ahead of the message when both streams share a terminal.
    std::cout.flush();
    return result.ok ? 0 : Failed("list", args[0] + ": " + result.error);
  }
  if (command == "verify") {
    if (args.size() != 1) return Usage("verify needs PACKAGE");
    const kpack::InspectResult result = kpack::VerifyPackage(args[0], !options.quiet, options.threads);
    if (!result.ok) return Failed("verify", args[0] + ": " + result.error);
    if (!options.quiet) std::printf("%s: ok\n", args[0].c_str());
    return 0;
  }
  if (command == "extract") {
    if (args.size() != 2) return Usage("extract needs PACKAGE and FOLDER");
    const kpack::InspectResult result = kpack::ExtractPackage(args[0], args[1], !options.quiet, options.threads);
    return result.ok ? 0 : Failed("extract", args[0] + ": " + result.error);
  }
  if (command == "keygen") return KeyGen(options);
  if (command == "sign") return Sign(options);
  if (command == "checksig") return CheckSignatures(options);
  if (command == "token") {
    // ScrambleToken returns an empty string for an empty token or one over 200 bytes, so without
    // this test such a token would print a blank line and report success. The limit here has to
    // stay equal to the one in ScrambleToken.
    if (args.size() != 1 || args[0].empty() || args[0].size() > 200) return Usage("token needs a token of 1 to 200 bytes");
    // The output is two letters per stored byte, and a token of n bytes is stored in n + 6 to n +
    // 12 bytes depending on its padding. A 10-byte token therefore prints 32 to 44 letters.
    std::printf("%s\n", kpack::ScrambleToken(args[0]).c_str());
    return 0;
  }
  return Usage("unknown command \"" + command + "\"");
}
