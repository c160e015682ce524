// The stub's signature check through the system's CNG under Wine, against files that kpack and
// the openssl command line signed (signatures.sh) and against copies this test spoils.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "stub/net/SignatureCheck.h"
#include "stub/package/PackX.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

std::string Signed(const std::string& name) { return std::string(SIGNATURE_STATE) + "\\" + name; }

// The key is read out of the package itself, so each test checks against whatever key the signing
// script used.
std::string KeyOf(const std::string& package) { return TGFileInfo(Signed(package)).PublicKey(); }

// The cast to unsigned char matters because tolower is undefined for a negative char, which a byte
// above 127 in a path could be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class SignatureCheck : public testing::Test {
 protected:
  void SetUp() override {
    teamKey_ = KeyOf("team-package.exe");
    // 130 characters are an uncompressed P-256 point in hex: 2 * (1 + 32 + 32). A failed assertion
    // here keeps the test body from running without a usable key.
    ASSERT_EQ(130u, teamKey_.size()) << "the signed files were not made (signatures.sh)";
  }

  // A copy of a signed file in the scratch folder with one bit flipped at offset.
  std::string FlippedCopy(const std::string& name, std::size_t offset) {
    std::string bytes = nettest::ReadWholeFile(Signed(name));
    EXPECT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    // The copy goes to the scratch folder because the signed originals are shared by the other
    // cases and tests and must stay as they are.
    const std::string path = scratch_.path() + name + ".flipped";
    nettest::WriteWholeFile(path, bytes);
    return path;
  }

  // Writes the bytes and returns the path, so that a spoiled file can be made inside the case
  // table.
  std::string Scratch(const std::string& name, const std::string& bytes) {
    nettest::WriteWholeFile(scratch_.path() + name, bytes);
    return scratch_.path() + name;
  }

  nettest::ScratchFolder scratch_;
  std::string teamKey_;
};

TEST_F(SignatureCheck, AcceptsTheRightSignatureAndRefusesEveryOther) {
  const std::string update = Signed("Update.exe");
  const std::string signature = nettest::ReadWholeFile(Signed("Update.exe.sig"));
  struct Case {
    const char* name;
    std::string file, signature, key;
    const char* why;  // null: accepted
  };
  // The reasons fall into two groups. A page of HTML, a cut signature or one with an extra byte
  // fails on its form. A flip in the last byte keeps the DER form, since that byte is the low end
  // of the second number, so it is refused only by the verification itself.
  const std::vector<Case> cases = {
      {"kpack's signature", update, Signed("Update.exe.sig"), teamKey_, nullptr},
      {"the openssl command line's signature", Signed("App.info"), Signed("App.info.sig"), teamKey_, nullptr},
      {"a flipped bit in the file", FlippedCopy("Update.exe", 150000), Signed("Update.exe.sig"), teamKey_,
       "STATUS_INVALID_SIGNATURE"},
      {"a flipped bit in the signature", update, FlippedCopy("Update.exe.sig", signature.size() - 1), teamKey_,
       "STATUS_INVALID_SIGNATURE"},
      {"a signature by another key", update, Signed("Update.exe.other-sig"), teamKey_, "STATUS_INVALID_SIGNATURE"},
      {"the signature of another file", update, Signed("App.info.sig"), teamKey_, "STATUS_INVALID_SIGNATURE"},
      {"the key of another package", update, Signed("Update.exe.sig"), KeyOf("other-package.exe"),
       "STATUS_INVALID_SIGNATURE"},
      {"no signature", update, scratch_.path() + "missing.sig", teamKey_, "cannot read"},
      {"an error page for a signature", update,
       Scratch("page.sig", "<html><head><title>404 Not Found</title></head></html>"), teamKey_,
       "not an ECDSA signature"},
      {"a cut signature", update, Scratch("cut.sig", signature.substr(0, signature.size() - 1)), teamKey_,
       "not an ECDSA signature"},
      {"a signature with a byte behind it", update, Scratch("long.sig", signature + std::string(1, '\0')), teamKey_,
       "not an ECDSA signature"},
      {"no key", update, Signed("Update.exe.sig"), std::string(), "not a P-256 key"},
  };
  for (const Case& c : cases) {
    // The old text shows that an accepted signature clears the reason, not merely leaves it alone.
    std::string why = "stale";
    const bool accepted = VerifyDetachedSignature(c.file, c.signature, c.key, why);
    EXPECT_EQ(c.why == nullptr, accepted) << c.name << ": " << why;
    if (c.why) {
      EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
    } else {
      EXPECT_EQ("", why) << c.name;
    }
  }
}

// A key of the right form that is no point of the curve is refused, whichever step finds it.
TEST_F(SignatureCheck, RefusesAKeyOffTheCurve) {
  std::string offCurve = teamKey_;
  // Swaps the last hex digit for a different one, 0 to 1 and anything else to 0, so the length
  // stays 130 and only the Y coordinate changes.
  offCurve.back() = offCurve.back() == '0' ? '1' : '0';
  std::string why;
  EXPECT_FALSE(VerifyDetachedSignature(Signed("Update.exe"), Signed("Update.exe.sig"), offCurve, why));
  EXPECT_FALSE(why.empty());
}

TEST_F(SignatureCheck, ChecksBytesHeldInMemory) {
  const std::string info = nettest::ReadWholeFile(Signed("App.info"));
  const std::string signature = nettest::ReadWholeFile(Signed("App.info.sig"));
  std::string why;
  EXPECT_TRUE(VerifySignatureOfBytes(info, signature, teamKey_, why)) << why;
  // The signature covers the whole content, so a line appended to otherwise genuine text must be
  // refused.
  EXPECT_FALSE(VerifySignatureOfBytes(info + "VersionNew=9.9.9.9\r\n", signature, teamKey_, why));
  EXPECT_NE(std::string::npos, why.find("STATUS_INVALID_SIGNATURE")) << why;
}

// bcrypt.dll is not imported (a static check says so); the check loads the system folder's copy.
TEST_F(SignatureCheck, UsesTheSystemFoldersCng) {
  std::string why;
  // This must run first: GetModuleHandleA finds only a module that is already loaded, and the
  // check is what loads it.
  ASSERT_TRUE(VerifyDetachedSignature(Signed("Update.exe"), Signed("Update.exe.sig"), teamKey_, why)) << why;
  const HMODULE cng = ::GetModuleHandleA("bcrypt.dll");
  ASSERT_NE(nullptr, cng);
  char path[MAX_PATH + 1] = {};
  ASSERT_NE(0u, ::GetModuleFileNameA(cng, path, MAX_PATH));
  char system[MAX_PATH + 1] = {};
  ASSERT_NE(0u, ::GetSystemDirectoryA(system, MAX_PATH));
  // Windows paths ignore case, and the two calls may spell the same folder differently.
  EXPECT_EQ(Lower(std::string(system) + "\\bcrypt.dll"), Lower(path));
}

}  // namespace
