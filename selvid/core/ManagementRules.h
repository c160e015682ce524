#pragma once
// The management components the plug-in looks for in the Windows Installer database, and the
// rules that turn the installer's answers into availability and rival-product decisions.
// Portable: the installer is reached through the small interface below.
#include <functional>
#include <string>

namespace selvid {

struct ProductRow {
  const char* name;
  const char* upgradeCode;  // empty: the end of the table
};

// Scanned in this order; names are compared case-sensitively.
extern const ProductRow product_code_table[];

// The two installer questions: the first product related to an upgrade code, and a product's
// "VersionString".
class InstallerQueries {
 public:
  virtual ~InstallerQueries() = default;
  virtual bool FirstRelatedProduct(const std::string& upgradeCode, std::string& productCode) = 0;
  virtual bool ProductVersion(const std::string& productCode, std::string& version) = 0;
};

struct ProductVersionAnswer {
  int result = 0;           // RET_OK, RET_NOTINSTALLED or RET_NOVERSION
  std::string version;      // "unknown" without a version
  std::string productCode;  // the related product, when one was found
};

// The version of the first product related to upgradeCode (a non-empty code).
ProductVersionAnswer FindProductVersion(const std::string& upgradeCode, InstallerQueries& installer);

// The version result of one table row's upgrade code.
using RowLookup = std::function<int(const char* upgradeCode)>;

// Scans the rows named name in order: a result RET_OK or RET_NOVERSION answers true,
// RET_BADCALL ends the scan with false, anything else goes on with the next row.
bool ScanRowsNamed(const char* name, const RowLookup& lookup);

// The competing-application decision for a condition text with appname="..." and
// rivappname="...": the application must be a table product, and a product of the rival's
// name must be installed.
bool RivalProductInstalled(const char* text, const RowLookup& lookup);

}  // namespace selvid
