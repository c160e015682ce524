/*
 * Decides from a product table and the installer's answers whether a product or its rival is
 * present, without asking a real installer. ScriptedLookup stands in for the row check and records
 * its calls, so the scan tests can verify where a scan stops as well as what it returns.
 * FakeInstaller sits one level lower and feeds FindProductVersion, which turns two installer
 * questions into a result code, a version and a product code.
 */
#include "selvid/core/ManagementRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace {

const char* const kPendraFirst = "{5EEE5C1F-10D9-4F45-B60B-59C4A10A4F4F}";
const char* const kPendraSecond = "{40F0DBC6-2443-42A2-9FB3-CD6A2CA2998B}";
const char* const kOrbin = "{3A9D5F4D-A61C-4D66-869D-65E1FFED1E5E}";

// Answers per upgrade code and records the codes asked, in order.
struct ScriptedLookup {
  // A code that is not in this map is answered with RET_NOTINSTALLED.
  std::map<std::string, int> results;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, so the object must outlive it and stay
  // where it is.
  RowLookup Lookup() {
    return [this](const char* code) {
      asked.push_back(code);
      const auto found = results.find(code);
      return found != results.end() ? found->second : RET_NOTINSTALLED;
    };
  }
};

// The table ends at a row with an empty upgrade code, which the loop relies on. Pendra has two
// rows, and their order decides which code is asked first.
TEST(ProductTable, HoldsTheThreeProductsInScanOrder) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ProductRow* row = product_code_table; row->upgradeCode[0] != '\0'; ++row) rows.emplace_back(row->name, row->upgradeCode);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Pendra", kPendraFirst}, {"Pendra", kPendraSecond}, {"Orbin", kOrbin}};
  EXPECT_EQ(expected, rows);
}

// With RET_BADCALL on the first Pendra row the scan gives up, although the second row would have
// been found. RET_FATAL_ERROR in the same place lets it go on to that row. RET_NOVERSION counts as
// found.
TEST(ScanRowsNamed, FoundOnVersionOrNoVersionStopsOnBadCallGoesOnOtherwise) {
  const struct {
    const char* name;
    std::map<std::string, int> results;
    bool found;
    std::vector<std::string> asked;
  } cases[] = {
      {"Pendra", {}, false, {kPendraFirst, kPendraSecond}},
      {"Pendra", {{kPendraFirst, RET_OK}}, true, {kPendraFirst}},
      {"Pendra", {{kPendraSecond, RET_NOVERSION}}, true, {kPendraFirst, kPendraSecond}},
      {"Pendra", {{kPendraFirst, RET_BADCALL}, {kPendraSecond, RET_OK}}, false, {kPendraFirst}},
      {"Pendra", {{kPendraFirst, RET_FATAL_ERROR}, {kPendraSecond, RET_OK}}, true, {kPendraFirst, kPendraSecond}},
      {"Orbin", {{kPendraFirst, RET_OK}}, false, {kOrbin}},
      {"Orbin", {{kOrbin, RET_NOVERSION}}, true, {kOrbin}},
      {"orbin", {{kOrbin, RET_OK}}, false, {}},  // names are case-sensitive
      {"", {{kOrbin, RET_OK}}, false, {}},
  };
  for (const auto& c : cases) {
    // A fresh lookup for each case keeps the recorded calls of one case out of the next.
    ScriptedLookup lookup{c.results, {}};
    EXPECT_EQ(c.found, ScanRowsNamed(c.name, lookup.Lookup())) << c.name;
    EXPECT_EQ(c.asked, lookup.asked) << c.name;
  }
}

// The search for appname also hits inside rivappname. With rivappname="Pendra" first, both names
// become Pendra, which is in the table and installed, so the answer is true and "Nothing" plays no
// part. With rivappname="Orbin" first, both are Orbin, which is not installed, so the answer is
// false.
TEST(RivalProductInstalled, NeedsATableApplicationAndAnInstalledRival) {
  const struct {
    const char* text;
    std::map<std::string, int> results;
    bool installed;
  } cases[] = {
      {"appname=\"Orbin\" rivappname=\"Pendra\"", {{kPendraFirst, RET_OK}}, true},
      {"appname=\"Orbin\" rivappname=\"Pendra\"", {{kPendraSecond, RET_NOVERSION}}, true},  // either code
      {"appname=\"Orbin\" rivappname=\"Pendra\"", {{kOrbin, RET_OK}}, false},
      {"appname=\"Welkon\" rivappname=\"Pendra\"", {{kPendraFirst, RET_OK}}, false},  // not a table product
      // Written first, rivappname also supplies appname: both are the rival's name.
      {"rivappname=\"Pendra\" appname=\"Nothing\"", {{kPendraFirst, RET_OK}}, true},
      {"rivappname=\"Orbin\" appname=\"Pendra\"", {{kPendraFirst, RET_OK}}, false},
      {"appname=\"Orbin\"", {{kPendraFirst, RET_OK}}, false},
      {"", {{kPendraFirst, RET_OK}}, false},
  };
  for (const auto& c : cases) {
    ScriptedLookup lookup{c.results, {}};
    EXPECT_EQ(c.installed, RivalProductInstalled(c.text, lookup.Lookup())) << c.text;
  }
  ScriptedLookup lookup;
  EXPECT_FALSE(RivalProductInstalled(nullptr, lookup.Lookup()));
}

// Two maps replace the installer's database. A missing key makes the query fail and leaves the
// output string alone, while a stored empty version is a success with an empty text; the two cases
// must stay distinct.
class FakeInstaller : public InstallerQueries {
 public:
  bool FirstRelatedProduct(const std::string& upgradeCode, std::string& productCode) override {
    const auto found = related.find(upgradeCode);
    if (found == related.end()) return false;
    productCode = found->second;
    return true;
  }
  bool ProductVersion(const std::string& productCode, std::string& version) override {
    const auto found = versions.find(productCode);
    if (found == versions.end()) return false;
    version = found->second;
    return true;
  }
  // Upgrade code to product code.
  std::map<std::string, std::string> related;
  // Product code to version.
  std::map<std::string, std::string> versions;
};

TEST(FindProductVersion, VersionUnknownOrNotInstalled) {
  FakeInstaller installer;
  installer.related = {{kPendraFirst, "{P1}"}, {kPendraSecond, "{P2}"}, {kOrbin, "{O1}"}};
  // {O1} is left out on purpose: the product is found but its version query fails. {P2} succeeds
  // with an empty version, and both must end in RET_NOVERSION with "unknown".
  installer.versions = {{"{P1}", "7.20.3"}, {"{P2}", ""}};
  const struct {
    const char* code;
    int result;
    const char* version;
    const char* product;
  } cases[] = {
      {kPendraFirst, RET_OK, "7.20.3", "{P1}"},
      {kPendraSecond, RET_NOVERSION, "unknown", "{P2}"},  // an empty version
      {kOrbin, RET_NOVERSION, "unknown", "{O1}"},         // the version question fails
      {"{00000000-0000-0000-0000-000000000000}", RET_NOTINSTALLED, "", ""},
  };
  for (const auto& c : cases) {
    const ProductVersionAnswer answer = FindProductVersion(c.code, installer);
    EXPECT_EQ(c.result, answer.result) << c.code;
    EXPECT_EQ(c.version, answer.version) << c.code;
    EXPECT_EQ(c.product, answer.productCode) << c.code;
  }
}

}  // namespace
}  // namespace selvid
