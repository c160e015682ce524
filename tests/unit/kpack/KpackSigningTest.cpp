// kpack's keys and signatures against the openssl command line, which is the standard the
// signatures must follow (the Linux kpack only: the Windows kpack.exe makes no signatures).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stub/net/SignatureRules.h"
#include "stub/package/PackX.h"
#include "tests/unit/kpack/KpackTestSupport.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/Signing.h"

namespace {

using kpacktest::TempFolder;

// The status stays -1 when the command can't be started, so a check against 0 fails then too.
// Otherwise it is the wait status from pclose, not a plain exit code, and only its comparison with
// 0 is used.
struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

// The output is read to its end before pclose waits for the child: a child with more to print than
// the pipe holds would otherwise block and never exit.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  result.status = ::pclose(pipe);
  return result;
}

// Single quotes keep the shell from splitting the path at spaces or expanding it. The path itself
// must hold no single quote, which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A P-256 key made by the openssl command line; returns the private key's path.
std::string OpensslKey(const TempFolder& folder, const std::string& name, const std::string& curve = "P-256") {
  const std::string path = folder.Path(name);
  const CommandResult made = RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve +
                                        " -out " + Quoted(path));
  // ASSERT_EQ can't be used in a function that returns a value, so a failure is recorded here and
  // the caller goes on with a path that may have no file.
  EXPECT_EQ(0, made.status) << made.output;
  return path;
}

// The public half of a private key, as the openssl command line writes it.
std::string OpensslPublicPem(const std::string& privateKeyPath, const std::string& extra = "") {
  // extra goes into the command unquoted, so it can hold several options. The result includes
  // standard error, so it is the bare PEM only when openssl prints no warning.
  const CommandResult pem = RunCommand("openssl pkey -in " + Quoted(privateKeyPath) + " -pubout " + extra);
  EXPECT_EQ(0, pem.status) << pem.output;
  return pem.output;
}

// Turns PEM text into the hexadecimal text form that kpack stores and CheckSignature takes. A PEM
// that is refused is recorded as a failure and gives an empty string.
std::string KeyTextOf(const std::string& pem) {
  std::string error;
  const std::optional<std::string> key = kpack::PublicKeyFromPem(pem, error);
  EXPECT_TRUE(key) << error;
  return key.value_or(std::string());
}

// The hex digits of a colon-separated dump as openssl -text prints it: the indented lines after
// the label's line ("pub:\n    04:ab:...").
std::string HexAfter(const std::string& text, const std::string& label) {
  // A missing label makes find return npos, on which substr would throw. The clamp to the text's
  // size gives an empty stream instead, so the result is empty and the caller's comparison fails.
  std::istringstream lines(text.substr(std::min(text.size(), text.find(label))));
  std::string line, hex;
  // Drops the label's own line, whose letters could otherwise count as hex digits ("pub:" has a
  // b).
  std::getline(lines, line);
  // The dump ends at the first line that isn't indented, so the digits of later fields stay out.
  while (std::getline(lines, line) && !line.empty() && line[0] == ' ') {
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  }
  return hex;
}

// The loop variable is unsigned so that a byte such as 0xff prints as "ff" and not sign-extended
// as "ffffffff", which would not fit: digits has room for two digits and the terminating zero.
std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

TEST(KpackSigning, KeygenSignAndCheckRoundTripAndEveryFaultIsCaught) {
  ASSERT_TRUE(kpack::SigningAvailable());
  TempFolder folder;
  std::string publicPem, error;
  ASSERT_TRUE(kpack::GenerateKey(folder.Path("app.key"), publicPem, error)) << error;
  struct stat info {};
  ASSERT_EQ(0, ::stat(folder.Path("app.key").c_str(), &info));
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(0600u, info.st_mode & 0777u) << "the private key is readable by its owner only";
  EXPECT_FALSE(kpack::GenerateKey(folder.Path("app.key"), publicPem, error)) << "a key is never replaced";
  EXPECT_NE(std::string::npos, error.find("it exists")) << error;
  const std::string key = KeyTextOf(publicPem);
  // publicPem was passed to the refused second call as well, so this also shows that the refusal
  // changed neither the caller's text nor the key on disk.
  EXPECT_EQ(OpensslPublicPem(folder.Path("app.key")), publicPem) << "keygen prints the key's own public half";

  std::string other;
  ASSERT_TRUE(kpack::GenerateKey(folder.Path("other.key"), other, error)) << error;
  const std::string file = folder.Write("Update.exe", kpacktest::RandomBytes(100000, 7));
  folder.Write("Info.info", "[AutoUpdate]\nVersionNew=2.0\n");
  ASSERT_TRUE(kpack::SignFile(file, folder.Path("app.key"), file + ".sig", error)) << error;
  ASSERT_TRUE(kpack::SignFile(folder.Path("Info.info"), folder.Path("app.key"), folder.Path("Info.info.sig"), error));
  // A valid signature of the same file by a different key, so in its case below only the key is
  // wrong.
  ASSERT_TRUE(kpack::SignFile(file, folder.Path("other.key"), folder.Path("other.sig"), error)) << error;
  std::string why;
  // The unchanged file, signature and key must pass first. Otherwise the failures below would
  // prove nothing.
  EXPECT_TRUE(kpack::CheckSignature(file, file + ".sig", key, why)) << why;

  std::string flipped = folder.Read("Update.exe");
  // One bit in the middle of the 100000 bytes changes and the length stays the same, so only a
  // check over the content can notice it.
  flipped[50000] ^= 0x01;
  folder.Write("Flipped.exe", flipped);
  const std::string signature = folder.Read("Update.exe.sig");
  // Without its last byte the signature is shorter than its DER lengths say, so it must be refused
  // as malformed and not as a mismatch.
  folder.Write("Short.sig", signature.substr(0, signature.size() - 1));
  // The why member is a fragment of the expected reason, while the variable of that name outside
  // takes the actual one. Comparing them keeps a case from passing for the wrong reason.
  struct Case {
    const char* name;
    std::string file, signature, why;
  };
  const Case cases[] = {
      {"a flipped bit", folder.Path("Flipped.exe"), file + ".sig", "does not match"},
      {"another key's signature", file, folder.Path("other.sig"), "does not match"},
      {"the signature of another file", file, folder.Path("Info.info.sig"), "does not match"},
      {"no signature", file, folder.Path("missing.sig"), "cannot read"},
      {"a cut signature", file, folder.Path("Short.sig"), "is not an ECDSA signature"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(kpack::CheckSignature(c.file, c.signature, key, why)) << c.name;
    EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
  }
}

// Signatures made by "openssl dgst -sha256 -sign" check in kpack, kpack's check with openssl,
// and kpack reads the public keys that openssl writes.
TEST(KpackSigning, SignaturesAndKeysAreTheOpensslCommandLinesFormat) {
  TempFolder folder;
  const std::string privateKey = OpensslKey(folder, "team.key");
  const std::string publicKey = folder.Write("team.pub", OpensslPublicPem(privateKey));
  const std::string file = folder.Write("App.info", "[AutoUpdate]\nVersionNew=3.1\n");
  const CommandResult signedByOpenssl = RunCommand("openssl dgst -sha256 -sign " + Quoted(privateKey) + " -out " +
                                                   Quoted(file + ".sig") + " " + Quoted(file));
  ASSERT_EQ(0, signedByOpenssl.status) << signedByOpenssl.output;
  std::string error, why;
  const std::optional<std::string> key = kpack::LoadPublicKeyFile(publicKey, error);
  ASSERT_TRUE(key) << error;
  EXPECT_TRUE(kpack::CheckSignature(file, file + ".sig", *key, why)) << why;

  // The opposite direction: kpack signs with the key file that openssl made, and openssl verifies.
  ASSERT_TRUE(kpack::SignFile(file, privateKey, folder.Path("kpack.sig"), error)) << error;
  const CommandResult verified = RunCommand("openssl dgst -sha256 -verify " + Quoted(publicKey) + " -signature " +
                                            Quoted(folder.Path("kpack.sig")) + " " + Quoted(file));
  EXPECT_EQ(0, verified.status) << verified.output;
  EXPECT_NE(std::string::npos, verified.output.find("Verified OK")) << verified.output;

  // The point that kpack stores is the one openssl prints for the key.
  const CommandResult text = RunCommand("openssl pkey -pubin -in " + Quoted(publicKey) + " -text -noout");
  ASSERT_EQ(0, text.status) << text.output;
  // HexAfter removes colons, line breaks and indentation, so "04:ab" becomes "04ab" and can be
  // compared with the stored text.
  EXPECT_EQ(HexAfter(text.output, "pub:"), *key);
  // The PEM that kpack writes for a stored key is openssl's own.
  EXPECT_EQ(kpacktest::ReadFile(publicKey), kpack::PublicKeyPem(*ParsePublicKeyText(*key)));
}

// The stub turns the DER signature into r || s for CNG; the integers are those that openssl's
// own DER reader finds, for signatures made by the openssl command line.
TEST(KpackSigning, TheStubsSignatureConversionAgreesWithOpensslsDerReader) {
  TempFolder folder;
  const std::string privateKey = OpensslKey(folder, "k.key");
  // ECDSA signatures differ from run to run, and DER puts a zero byte before an integer whose top
  // bit is set. Several signatures make it likely that integers both with and without that byte
  // are converted.
  for (int i = 0; i < 8; ++i) {
    const std::string file = folder.Write("f" + std::to_string(i), "message " + std::to_string(i));
    const CommandResult signedFile =
        RunCommand("openssl dgst -sha256 -sign " + Quoted(privateKey) + " -out " + Quoted(file + ".sig") + " " +
                   Quoted(file));
    ASSERT_EQ(0, signedFile.status) << signedFile.output;
    const CommandResult parsed = RunCommand("openssl asn1parse -inform DER -in " + Quoted(file + ".sig"));
    ASSERT_EQ(0, parsed.status) << parsed.output;
    std::vector<std::string> integers;
    const std::regex integer("INTEGER +:([0-9A-F]+)");
    for (std::sregex_iterator it(parsed.output.begin(), parsed.output.end(), integer), end; it != end; ++it) {
      std::string hex = (*it)[1].str();
      for (char& c : hex) c = static_cast<char>(std::tolower(c));
      // A P-256 integer has at most 32 bytes, or 64 digits, but asn1parse leaves out leading zero
      // bytes. An integer of 62 digits gets "00" in front, to match the fixed width of the raw
      // form.
      integers.push_back(std::string(64 - hex.size(), '0') + hex);
    }
    // Exactly r and then s. The comparison below relies on both the count and the order.
    ASSERT_EQ(2u, integers.size()) << parsed.output;
    std::string why;
    const std::optional<RawSignature> raw = RawSignatureFromDer(kpacktest::ReadFile(file + ".sig"), why);
    ASSERT_TRUE(raw) << why;
    EXPECT_EQ(integers[0] + integers[1], Hex(std::string(raw->begin(), raw->end()))) << parsed.output;
  }
}

TEST(KpackSigning, PublicKeyInTheManifestIsStoredListedAndVerified) {
  TempFolder folder;
  std::string publicPem, error;
  ASSERT_TRUE(kpack::GenerateKey(folder.Path("app.key"), publicPem, error)) << error;
  folder.Write("app.pub", publicPem);
  folder.Write("engine.exe", "MZ engine");
  // Build puts this text after the lines of its [package] section, so public_key belongs to that
  // section and must come before the [info] heading.
  const std::string body = "public_key = app.pub\n[info]\ntoken = SIGNED\n[engine]\nfile = engine.exe\n";
  ASSERT_EQ("", kpacktest::Build(folder, body));
  const TGFileInfo reader(folder.Path("out.exe"));
  EXPECT_EQ(KeyTextOf(publicPem), reader.PublicKey());
  EXPECT_EQ("SIGNED", reader.PackageToken(true)) << "the items before the key are unchanged";
  EXPECT_TRUE(kpack::VerifyPackage(folder.Path("out.exe"), false).ok);
  std::ostringstream listing;
  ASSERT_TRUE(kpack::ListPackage(folder.Path("out.exe"), listing).ok);
  EXPECT_NE(std::string::npos, listing.str().find("public key: " + reader.PublicKey())) << listing.str();

  // A stored key that is malformed, or well-formed but off the curve, fails the verification.
  const std::string package = folder.Read("out.exe");
  // The package holds the key as plain text, so a digit can be replaced in place without moving
  // any other byte.
  const std::size_t at = package.find(reader.PublicKey());
  ASSERT_NE(std::string::npos, at);
  struct Case {
    const char* name;
    std::size_t offset;
    char replacement;
    const char* why;
  };
  // The last digit belongs to y. It is swapped for a different hexadecimal digit, so the text
  // stays well-formed and only the curve check can refuse it.
  const char lastDigit = package[at + kPublicKeyTextSize - 1];
  // Offset 1 is the second digit of the "04" prefix that marks an uncompressed point, so '5' turns
  // it into "05".
  const Case cases[] = {{"not uncompressed", at + 1, '5', "130 hexadecimal digits"},
                        {"not hexadecimal", at + 7, 'x', "130 hexadecimal digits"},
                        {"off the curve", at + kPublicKeyTextSize - 1, lastDigit == '0' ? '1' : '0', "curve"}};
  for (const Case& c : cases) {
    std::string broken = package;
    broken[c.offset] = c.replacement;
    folder.Write("broken.exe", broken);
    const kpack::InspectResult result = kpack::VerifyPackage(folder.Path("broken.exe"), false);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_NE(std::string::npos, result.error.find(c.why)) << c.name << ": " << result.error;
  }
}

TEST(KpackSigning, TheManifestTakesOnlyAnUncompressedP256PublicKey) {
  TempFolder folder;
  const std::string p256 = OpensslKey(folder, "p256.key");
  const std::string p384 = OpensslKey(folder, "p384.key", "P-384");
  folder.Write("compressed.pub", OpensslPublicPem(p256, "-ec_conv_form compressed"));
  folder.Write("p384.pub", OpensslPublicPem(p384));
  P256Point offCurve = *ParsePublicKeyText(KeyTextOf(OpensslPublicPem(p256)));
  // The point is the prefix byte, 32 bytes of x and 32 of y, so index 64 is the last byte of y.
  // The PEM made from it is well-formed, which lets the case reach the curve check.
  offCurve[64] ^= 0x01;
  folder.Write("offcurve.pub", kpack::PublicKeyPem(offCurve));
  struct Case {
    const char* file;
    const char* error;
  };
  // The first case names the private key file itself, a likely mix-up in a manifest.
  const Case cases[] = {{"p256.key", "is a private key"},
                        {"compressed.pub", "not an uncompressed ECDSA P-256 public key"},
                        {"p384.pub", "not an uncompressed ECDSA P-256 public key"},
                        {"offcurve.pub", "not a point of the P-256 curve"},
                        {"missing.pub", "cannot be read"}};
  for (const Case& c : cases) {
    const std::string error = kpacktest::Build(folder, std::string("public_key = ") + c.file + "\n");
    EXPECT_NE(std::string::npos, error.find(c.error)) << c.file << ": " << error;
    EXPECT_NE(std::string::npos, error.find("line 3: public_key")) << c.file << ": " << error;
  }
}

}  // namespace
