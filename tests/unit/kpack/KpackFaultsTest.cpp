// Bad manifests, bad inputs and damaged packages: one clear message, nothing half-written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/kpack/KpackTestSupport.h"
#include "tests/unit/package/PackageImage.h"
#include "tests/unit/package/PlainNameCases.h"
#include "tools/pack/PackageInspector.h"

namespace {

using kpacktest::TempFolder;

TEST(KpackManifest, RefusesWithLineNumbers) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[files]\n../up.txt = a\n", "line 2: \"../up.txt\" is not a plain file name"},
      {"[files]\nsub/x.txt = a\n", "is not a plain file name"},
      {"[files]\nC:x = a\n", "is not a plain file name"},
      {"[files]\nCON = a\n", "is not a plain file name"},
      {"[files]\na.txt = a\nA.TXT = b\n", "line 3: \"A.TXT\" is stored twice"},
      {"[engine]\nfile = e.exe\n[files]\nSecond.exe*/x = f\n", "line 4: a second engine block"},
      {"[files]\nOne.exe* = e\n[engine]\nfile = e2.exe\n", "line 4: a second engine block"},
      {"[engine]\nfile = e.exe\n[engine]\nfile = f.exe\n", "line 3: a second engine block"},
      {"[engine]\narguments = /x\n", "[engine] needs \"file = path\""},
      {"[package]\nshow_activity_bar = perhaps\n", "line 2: \"perhaps\" is not yes or no"},
      {"[package]\ncolour = red\n", "line 2: unknown key \"colour\" in [package]"},
      {"[package]\nblock_size = 0\n", "is not a number from 1"},
      {"[info]\nprogram = a|b\n", "must not contain \"|\""},
      {"[info]\ntoken = a\ntoken = b\n", "line 3: key \"token\" given twice"},
      {"[language English]\ns1 = a\x01z\n", "must not contain control byte 1"},
      {"[language English]\n[language english]\n", "second section for language"},
      {"[colours]\n", "unknown section [colours]"},
      {"stub = x\n", "line 1: entry outside a section"},
      {"[files\n", "section header without"},
      {"[download]\npackage = missing.exe\n", "is not a readable package"},
      // Flags the stub cannot honour with what kpack writes.
      {"[package]\nmore_volumes_follow = yes\n", "line 2: more_volumes_follow = yes needs volume files"},
      {"[package]\ntrace_log = no\nspan_launcher = yes\n", "line 3: span_launcher = yes needs volume files"},
      {"[package]\nweb_download_stub = yes\n", "line 2: web_download_stub = yes needs a [download] section"},
  };
  for (const Case& c : cases) {
    // A new string for each case, so an earlier message cannot satisfy a later one. Only a part of
    // the message is compared.
    std::string error;
    kpacktest::Parse(c.text, error);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(KpackManifest, EngineFromFilesSectionAndQuotedValues) {
  std::string error;
  const kpack::Manifest m =
      kpacktest::Parse("; comment\n[files]\nSetup.exe*/q = engine.bin\n[language English]\ns4 = \"  spaced  \"\n", error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(m.engine);
  EXPECT_EQ(m.engine->name, "Setup.exe");
  EXPECT_EQ(m.engineArguments, "/q");
  EXPECT_EQ(m.languages.at(0).texts.at(0).second, "  spaced  ");
}

TEST(KpackBuild, BadInputsLeaveNoOutput) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"[files]\nmissing.txt\n", "is not a readable file"},
      {"[files]\nfolder.txt = sub\n", "is not a readable file"},
      {"[engine]\nfile = nowhere.exe\n", "is not a readable file"},
  };
  TempFolder folder;
  // Creates the folder sub, so the second case names something that exists but is not a file.
  folder.Write("sub/inner.txt", "x");
  for (const Case& c : cases) {
    const std::string error = kpacktest::Build(folder, c.body);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(folder.Exists("out.exe"));
    // Neither the output nor the partial file beside it may remain after a failed build.
    EXPECT_FALSE(folder.Exists("out.exe.kpack-partial"));
  }
}

TEST(KpackBuild, StubMustBeAnUnpackedPeStub) {
  TempFolder folder;
  folder.Write("f.txt", "f");
  // An entry without an equals sign takes the file of the same name. The result, packed.exe, then
  // becomes the stub, which must be refused because it already holds a package.
  ASSERT_EQ(kpacktest::Build(folder, "[files]\nf.txt\n", "packed.exe"), "");
  folder.Write("stub.exe", folder.Read("packed.exe"));
  EXPECT_NE(kpacktest::Build(folder, "").find("already carries a package"), std::string::npos);
  // This text is 17 bytes long and ends well before offset 256, where the PE header is expected.
  folder.Write("stub.exe", "not an executable");
  EXPECT_NE(kpacktest::Build(folder, "").find("has no PE header at offset 256"), std::string::npos);
  EXPECT_FALSE(folder.Exists("out.exe"));
}

// Damage a good package in one place; verify names the fault and where it is.
TEST(KpackVerify, NamesTheFaultAndItsPlace) {
  TempFolder folder;
  folder.Write("text.txt", std::string(20000, 'q') + "end");
  ASSERT_EQ(kpacktest::Build(folder, "[info]\ntoken = T\n[files]\ntext.txt\n"), "");
  const std::string good = folder.Read("out.exe");
  const TGFileInfo info(folder.Path("out.exe"));
  const std::size_t firstBlock = static_cast<std::size_t>(info.FirstBlockOffset());
  // The trailer is the last 74 bytes of the file, and its own length sits in the last four. The
  // cases count their offsets from its start, from the first block or from either end of the file.
  const std::size_t trailer = good.size() - 74;
  // The undamaged package has to pass, or the failures below would prove nothing.
  ASSERT_TRUE(kpack::VerifyPackage(folder.Path("out.exe"), false).ok);

  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"flipped deflate byte", firstBlock + 30, "\x55", "block 0: data error at offset"},
      {"block length past the trailer", firstBlock, testpkg::U32(900000), "runs past the trailer"},
      {"block length INT_MIN", firstBlock, testpkg::U32(0x80000000u), "block length out of range"},
      {"magic", trailer + 12, testpkg::U32(0x12345678), "no package: magic 0x12345678 at offset"},
      {"file count", trailer + 8, testpkg::U32(5), "trailer file count 5, the package holds 1 blocks"},
      {"space table", trailer + 28, testpkg::U32(1), "space table entry 0 is 1"},
      {"check value", trailer + 16, testpkg::U32(77), "check value 77, the file sums to"},
      {"trailer length", good.size() - 4, testpkg::U32(75), "trailer length 75, expected 74"},
      {"package end", 252, testpkg::U32(static_cast<std::uint32_t>(good.size() + 8)), "lies past the end of the file"},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    // Each case starts from the good bytes and replaces as many as it inserts, so nothing moves
    // and the other offsets stay valid. The last case, for example, sets the package end stored at
    // 252 to 8 bytes past the file size.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    folder.Write("bad.exe", bad);
    const kpack::InspectResult result = kpack::VerifyPackage(folder.Path("bad.exe"), false);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << c.what << ": " << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << c.what;
  }
  // With the last byte gone, the final four bytes are no longer the trailer length. A missing file
  // must also give a failed result, not an exception.
  folder.Write("cut.exe", good.substr(0, good.size() - 1));
  EXPECT_FALSE(kpack::VerifyPackage(folder.Path("cut.exe"), false).ok);
  EXPECT_FALSE(kpack::VerifyPackage(folder.Path("missing.exe"), false).ok);
}

TEST(KpackVerify, BadTokenAndMisplacedEngine) {
  TempFolder folder;
  testpkg::Image image;
  // The token is the fourth field of the package info.
  image.tables = {"", "|u|i|p|NOTATOKEN|0|"};
  folder.Write("token.exe", image.Bytes());
  EXPECT_NE(kpack::VerifyPackage(folder.Path("token.exe"), false).error.find("package token \"NOTATOKEN\" does not decode"),
            std::string::npos);
  image.tables = {"", "|u|i|p||0|"};
  image.blocks = {testpkg::Framed(testpkg::FileContent("a.txt", 1, "a"), false),
                  testpkg::Framed(testpkg::FileContent("Engine.exe*", 1, "e"), false)};
  image.check = 1234;
  image.space[0] = 2;
  // The table fits two files of one byte each: entry 0 is their 2 bytes, and entry k is twice 256
  // << k, so 1024 for k = 1 and 131072 for k = 8.
  for (int k = 1; k < 9; ++k) image.space[k] = 2u * (256u << k);
  folder.Write("engine.exe", image.Bytes());
  // Blocks count from 0, so block 1 is the second one, where the engine was put.
  EXPECT_NE(kpack::VerifyPackage(folder.Path("engine.exe"), false).error.find("block 1: the engine block is not the first"),
            std::string::npos);
}

TEST(KpackExtract, RefusesNamesThatAreNotPlain) {
  const char* names[] = {"..\\evil.txt", "../evil.txt", "C:\\evil.txt", "/tmp/evil.txt", "sub/evil.txt", "evil?.txt"};
  for (const char* name : names) {
    TempFolder folder;
    testpkg::Image image;
    image.tables = {"", "|u|i|p||0|"};
    image.blocks = {testpkg::Framed(testpkg::FileContent(name, 1, "payload"), false)};
    folder.Write("evil.exe", image.Bytes());
    // Extracting into out/x gives ../evil.txt a place inside the temporary folder to land,
    // out/evil.txt, where the check below would find it.
    const kpack::InspectResult result = kpack::ExtractPackage(folder.Path("evil.exe"), folder.Path("out/x"), false);
    EXPECT_FALSE(result.ok) << name;
    EXPECT_NE(result.error.find("not a plain file name"), std::string::npos) << result.error;
    EXPECT_FALSE(folder.Exists("out/evil.txt"));
    EXPECT_FALSE(folder.Exists("evil.txt"));
    // The absolute path matters only for the name that starts with a slash.
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.txt") && name[0] == '/');
  }
}

// The same names go through both the manifest parser and the extractor. An image put together by
// hand, as here, does not pass the parser, so the extractor has to refuse the name by itself.
TEST(KpackNames, RefusesEveryDeviceNameInTheManifestAndInAPackage) {
  for (const std::string& name : plainnames::Devices()) {
    std::string error;
    kpacktest::Parse("[files]\n" + name + " = a\n", error);
    EXPECT_NE(error.find("is not a plain file name"), std::string::npos) << name << " -> " << error;

    TempFolder folder;
    testpkg::Image image;
    image.tables = {"", "|u|i|p||0|"};
    image.blocks = {testpkg::Framed(testpkg::FileContent(name, 1, "payload"), false)};
    folder.Write("device.exe", image.Bytes());
    const kpack::InspectResult result = kpack::ExtractPackage(folder.Path("device.exe"), folder.Path("out"), false);
    EXPECT_FALSE(result.ok) << name;
    EXPECT_NE(result.error.find("not a plain file name"), std::string::npos) << name << " -> " << result.error;
  }
}

}  // namespace
