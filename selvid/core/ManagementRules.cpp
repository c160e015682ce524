/*
 * Decides whether a product is installed, and in which version, from its upgrade code.
 * FindProductVersion puts the two installer questions in sequence, the second using the product
 * code the first delivered. ScanRowsNamed walks the product table and leaves the verdict on a row
 * to a lookup callback. RivalProductInstalled checks the application against the same table before
 * it scans for the rival. Nothing is kept between calls.
 */
#include "selvid/core/ManagementRules.h"

#include <cstring>

#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

namespace selvid {

const ProductRow product_code_table[] = {
    {"Pendra", "{5EEE5C1F-10D9-4F45-B60B-59C4A10A4F4F}"},
    {"Pendra", "{40F0DBC6-2443-42A2-9FB3-CD6A2CA2998B}"},
    {"Orbin", "{3A9D5F4D-A61C-4D66-869D-65E1FFED1E5E}"},
    {"", ""},
};

namespace {

constexpr const char* kUnknownVersion = "unknown";

bool EndOfTable(const ProductRow& row) { return row.upgradeCode == nullptr || *row.upgradeCode == '\0'; }

bool HasName(const ProductRow& row, const char* name) { return std::strcmp(row.name, name) == 0; }

}  // namespace

ProductVersionAnswer FindProductVersion(const std::string& upgradeCode, InstallerQueries& installer) {
  ProductVersionAnswer answer;
  if (!installer.FirstRelatedProduct(upgradeCode, answer.productCode)) {
    answer.result = RET_NOTINSTALLED;
    // The failed query may have written to productCode, so it is emptied: a code stands only
    // beside a found product.
    answer.productCode.clear();
    return answer;
  }
  if (!installer.ProductVersion(answer.productCode, answer.version) || answer.version.empty()) {
    answer.version = kUnknownVersion;
    answer.result = RET_NOVERSION;
    return answer;
  }
  answer.result = RET_OK;
  return answer;
}

bool ScanRowsNamed(const char* name, const RowLookup& lookup) {
  if (name == nullptr) return false;
  for (const ProductRow* row = product_code_table; !EndOfTable(*row); ++row) {
    if (!HasName(*row, name)) continue;
    // With two Pendra rows, RET_NOTINSTALLED for the first code still lets the second one decide.
    const int result = lookup(row->upgradeCode);
    if (result == RET_OK || result == RET_NOVERSION) return true;
    if (result == RET_BADCALL) return false;
  }
  return false;
}

bool RivalProductInstalled(const char* text, const RowLookup& lookup) {
  char application[kTextBufferSize] = {};
  char rival[kTextBufferSize] = {};
  // The keys are found as plain substrings: "appname" also matches inside "rivappname".
  if (!GetQuotedValue("appname", text, application) || !GetQuotedValue("rivappname", text, rival)) return false;
  bool known = false;
  for (const ProductRow* row = product_code_table; !EndOfTable(*row) && !known; ++row) known = HasName(*row, application);
  if (!known) return false;
  return ScanRowsNamed(rival, lookup);
}

}  // namespace selvid
