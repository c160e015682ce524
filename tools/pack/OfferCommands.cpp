/*
 * Turns the command lines of offer and check-offer into requests, runs them and maps the outcome
 * to an exit code. Both commands share ParseArguments, which sorts the arguments into positional
 * ones, options with values and flags; each command then checks for what it needs before it
 * touches a file. Results go to stdout, while faults, warnings and the reason against an update go
 * to stderr. --quiet silences only stdout.
 */
#include "tools/pack/OfferCommands.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/OfferChecker.h"
#include "tools/pack/OfferWriter.h"

namespace kpack {

const char kOfferUsage[] =
    "       kpack offer OFFER_MANIFEST -o INFO [--keep] [--version N] [--key PRIVATE_KEY_FILE] [--quiet]\n"
    "       kpack check-offer INFO --original ORIGINAL [--key PUBLIC_KEY_FILE|--package INSTALLED_PROGRAM]\n"
    "                         [--base DIR] [--manual] [--quiet]\n";

namespace {

constexpr int kWouldNot = 1;
constexpr int kUsage = 2;

// Returns the exit code, so that a caller can print the problem and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "kpack: %s\nusage:\n%s", problem.c_str(), kOfferUsage);
  return kUsage;
}

// --name VALUE options and flags; every other argument is positional.
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;

  // Gives an empty string both for an option not given and for one given an empty value; the
  // commands refuse -o "" and --original "" just like a missing option. Has tells the two apart.
  std::string Value(const std::string& name) const {
    for (const auto& [key, value] : values)
      if (key == name) return value;
    return std::string();
  }
  bool Has(const std::string& name) const {
    for (const std::string& flag : flags)
      if (flag == name) return true;
    for (const auto& entry : values)
      if (entry.first == name) return true;
    return false;
  }
};

bool ParseArguments(int argc, char** argv, const std::vector<std::string>& valueNames,
                    const std::vector<std::string>& flagNames, Arguments& arguments, std::string& problem) {
  auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& entry : names)
      if (entry == name) return true;
    return false;
  };
  // Starts at 2, behind the program name and the command.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (listed(valueNames, arg)) {
      // An option may appear once, since Value would find only the first entry; flags may be
      // repeated. The next argument is taken as the value whatever it looks like: "-o --keep"
      // names a file "--keep".
      if (i + 1 >= argc || arguments.Has(arg)) {
        problem = arg + (i + 1 >= argc ? " needs a value" : " given twice");
        return false;
      }
      arguments.values.emplace_back(arg, argv[++i]);
    } else if (listed(flagNames, arg)) {
      arguments.flags.push_back(arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here; it counts as positional.
      problem = "unknown option \"" + arg + "\"";
      return false;
    } else {
      arguments.positional.push_back(arg);
    }
  }
  return true;
}

// Tests the first 11 bytes for the PEM opening before loading the key, so that a program passed to
// --key gets a message pointing to --package. A file that is missing or shorter fails the same
// comparison.
std::optional<std::string> PublicKeyOf(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string start(11, '\0');
  in.read(&start[0], static_cast<std::streamsize>(start.size()));
  if (start == "-----BEGIN ") return LoadPublicKeyFile(path, error);
  error = "\"" + path + "\" is no PEM public key (give an installed program with --package)";
  return std::nullopt;
}

}  // namespace

int RunOfferCommand(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  if (!ParseArguments(argc, argv, {"-o", "--version", "--key"}, {"--keep", "--quiet"}, arguments, problem))
    return Usage(problem);
  if (arguments.positional.size() != 1 || arguments.Value("-o").empty())
    return Usage("offer needs OFFER_MANIFEST and -o INFO");
  std::string error;
  std::optional<OfferSettings> settings = LoadOfferManifest(arguments.positional[0], error);
  // The comma expression prints the message and then yields the exit code; the other fault exits
  // use the same form.
  if (!settings) return std::fprintf(stderr, "kpack: offer: %s\n", error.c_str()), kWouldNot;
  if (arguments.Has("--version")) {
    const std::string text = arguments.Value("--version");
    // Replaces the manifest's version. Only digits are let through to the conversion: "12a", "+5"
    // and "-1" become 0, which the range test below refuses.
    settings->version = text.find_first_not_of("0123456789") == std::string::npos ? StrToInt64Def(text, 0) : 0;
    if (*settings->version < 1 || *settings->version > 0x7FFFFFFF)
      return Usage("--version needs a version from 1 to 2147483647");
  }
  OfferRequest request;
  request.settings = std::move(*settings);
  request.infoPath = arguments.Value("-o");
  request.keepExisting = arguments.Has("--keep");
  request.privateKeyPath = arguments.Value("--key");
  request.unixNow = static_cast<std::int64_t>(std::time(nullptr));
  const OfferResult result = WriteOffer(request);
  if (!result.ok) return std::fprintf(stderr, "kpack: offer: %s\n", result.error.c_str()), kWouldNot;
  if (!arguments.Has("--quiet"))
    for (const std::string& file : result.written) std::printf("%s\n", file.c_str());
  // An agent with a key refuses the new file under an old signature.
  const std::string signature = request.infoPath + ".sig";
  // With a key WriteOffer has just signed the INFO file again, so the question arises only without
  // one. It is a warning and leaves the exit code at 0.
  if (request.privateKeyPath.empty() && std::ifstream(signature).good())
    std::fprintf(stderr, "kpack: offer: warning: %s no longer matches %s: sign it again (--key) or remove it\n",
                 signature.c_str(), request.infoPath.c_str());
  return 0;
}

int RunCheckOfferCommand(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  if (!ParseArguments(argc, argv, {"--original", "--key", "--package", "--base"}, {"--manual", "--quiet"}, arguments,
                      problem))
    return Usage(problem);
  if (arguments.positional.size() != 1 || arguments.Value("--original").empty())
    return Usage("check-offer needs INFO and --original ORIGINAL");
  // Both options supply the public key, so giving the two together would leave open which one
  // counts.
  if (arguments.Has("--key") && arguments.Has("--package"))
    return Usage("check-offer takes --key or --package, not both");
  OfferCheckRequest request;
  request.infoPath = arguments.positional[0];
  request.originalPath = arguments.Value("--original");
  request.baseFolder = arguments.Value("--base");
  request.manualCheck = arguments.Has("--manual");
  std::string error;
  if (arguments.Has("--key")) {
    const std::optional<std::string> key = PublicKeyOf(arguments.Value("--key"), error);
    if (!key) return std::fprintf(stderr, "kpack: check-offer: %s\n", error.c_str()), kWouldNot;
    request.publicKey = *key;
  }
  if (arguments.Has("--package")) {
    const TGFileInfo installed(arguments.Value("--package"));
    // The token has to decode here, because the check compares products by the plain token.
    if (!installed.HasPackage() || !TryDecodeToken(installed.PackageToken(false)))
      return std::fprintf(stderr, "kpack: check-offer: \"%s\" is no installed program with a product token\n",
                          arguments.Value("--package").c_str()),
             kWouldNot;
    // May be empty for a package that carries no key; the check then asks for no signatures.
    request.publicKey = installed.PublicKey();
    request.installedToken = installed.PackageToken(false);
  }
  const OfferCheckResult result = CheckOffer(request, LocalClock());
  if (!arguments.Has("--quiet"))
    for (const std::string& line : result.report) std::printf("%s\n", line.c_str());
  // The reason goes to stderr even with --quiet, so a script that drops the report still learns
  // why.
  if (!result.wouldUpdate) {
    std::fprintf(stderr, "kpack: check-offer: %s: would not update: %s\n", request.infoPath.c_str(),
                 result.reason.c_str());
    return kWouldNot;
  }
  if (!arguments.Has("--quiet")) std::printf("%s: would update\n", request.infoPath.c_str());
  return 0;
}

}  // namespace kpack
