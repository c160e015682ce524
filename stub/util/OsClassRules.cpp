/*
 * Turns a platform id and version numbers into one class code by table lookup. ClassFor joins
 * major and minor into a text such as "6.1" and passes it to the 9x or the NT rules, which search
 * small constant tables. NeedsProductVersion and CorrectedVersion belong before that step, since
 * ClassFor takes the version in its facts as final. The functions keep no state.
 */
#include "stub/util/OsClassRules.h"

#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"

namespace osclass {

// Both parts must hold: 6.3 gives true, while 6.1 and 10.0 give false because their minor is below
// 3.
bool NeedsProductVersion(const VersionNumbers& reported) { return reported.major >= 6 && reported.minor >= 3; }

VersionNumbers CorrectedVersion(const VersionNumbers& reported, const std::string& productVersion) {
  if (productVersion.find_first_of("0123456789") == std::string::npos) return reported;
  const std::string normalized = NormalizeVersion(productVersion, 1, 4);
  // The added dots give the text the form SUB expects, with "." as the delimiter: ".10.0.19041.1."
  // yields 10, 0 and 19041 as items 0 to 2. The platform is kept from the reported numbers.
  const std::string list = "." + normalized + ".";
  VersionNumbers corrected = reported;
  corrected.major = static_cast<std::uint32_t>(SUB::ItemInt(list, 0, 0));
  corrected.minor = static_cast<std::uint32_t>(SUB::ItemInt(list, 1, 0));
  corrected.build = static_cast<std::uint32_t>(SUB::ItemInt(list, 2, 0));
  return corrected;
}

namespace {

struct ClassRow {
  const char* version;
  std::uint32_t code;
};

std::uint32_t Lookup(const ClassRow* rows, std::size_t count, const std::string& version, std::uint32_t otherwise) {
  for (std::size_t i = 0; i < count; ++i)
    if (version == rows[i].version) return rows[i].code;
  return otherwise;
}

template <std::size_t N>
std::uint32_t Lookup(const ClassRow (&rows)[N], const std::string& version, std::uint32_t otherwise) {
  return Lookup(rows, N, version, otherwise);
}

std::uint32_t NineXClass(const VersionNumbers& v, std::string version) {
  // Build 3000 of 4.10 is looked up as 4.90 and so becomes kWinMe; other builds of 4.10 stay
  // kWin98.
  if (version == "4.10" && v.build == 3000) version = "4.90";
  static const ClassRow kRows[] = {{"4.0", kWin95}, {"4.10", kWin98}, {"4.90", kWinMe}};
  return Lookup(kRows, version, kWin95);
}

// The code is refined in steps. Version 6.1 starts as kWin7, becomes kWin7_64 on 64-bit Windows
// and kWin2008R2 if that is a server. A 32-bit 6.1 server stays kWin7, because kServer32 has no
// row for it.
std::uint32_t NtClass(const SystemFacts& facts, const std::string& version) {
  static const ClassRow kByVersion[] = {{"4.0", kWinNT4}, {"5.0", kWin2000}, {"5.1", kWinXP},
                                        {"5.2", kWin2003}, {"6.0", kWinVista}, {"6.1", kWin7},
                                        {"6.2", kWin8},    {"6.3", kWin81},    {"10.0", kWin10}};
  static const ClassRow k64Bit[] = {{"5.2", kWinXP64}, {"6.0", kWinVista64}, {"6.1", kWin7_64},
                                    {"6.2", kWin8_64}, {"6.3", kWin81_64},   {"10.0", kWin10_64}};
  static const ClassRow kServer64[] = {{"6.0", kWin2008_64}, {"6.1", kWin2008R2}, {"6.2", kWin2012}, {"6.3", kWin2012R2}};
  static const ClassRow kServer32[] = {{"6.0", kWin2008}};
  // Each later table overrides the earlier answer only for the versions it lists.
  std::uint32_t code = Lookup(kByVersion, version, kWinNT4);
  if (facts.on64BitWindows) code = Lookup(k64Bit, version, code);
  if (facts.server) code = facts.on64BitWindows ? Lookup(kServer64, version, code) : Lookup(kServer32, version, code);
  return code;
}

}  // namespace

std::uint32_t ClassFor(const SystemFacts& facts) {
  const std::string version = std::to_string(facts.version.major) + "." + std::to_string(facts.version.minor);
  switch (facts.version.platform) {
    case kPlatform9x: return NineXClass(facts.version, version);
    case kPlatformNT: return NtClass(facts, version);
    default: return 0;
  }
}

bool Wow64From(const Wow64Bindings& b) {
  return b.nativeSystemInfo && b.isWow64Process && b.wow64Flag && b.disableRedirection && b.revertRedirection &&
         b.systemWow64Directory && b.regDeleteKeyEx;
}

}  // namespace osclass
