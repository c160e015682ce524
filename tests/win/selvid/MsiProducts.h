#pragma once
// Windows Installer products of the management tests, built with wixl at build time (into
// msi\ beside the test programs) and installed into the Wine prefix with msiexec.
#include <string>

namespace selviddtest {

struct TestProduct {
  const char* package;      // file name under msi\ beside the test program
  const char* productCode;
};

// Under the first Pendra upgrade code, without a version.
extern const TestProduct kPendraFirstWithoutVersion;
// Under the second Pendra upgrade code, version 8.1.2.
extern const TestProduct kPendraSecond;
// Under the Orbin upgrade code, version 3.40.0.
extern const TestProduct kOrbin;
// Under the Orbin upgrade code, without a version.
extern const TestProduct kOrbinWithoutVersion;

// Installs the product for the lifetime of the object (msiexec /i ... /qn) and removes it
// again (msiexec /x ... /qn), failed test or not.
class InstalledProduct {
 public:
  explicit InstalledProduct(const TestProduct& product);
  ~InstalledProduct();
  InstalledProduct(const InstalledProduct&) = delete;
  InstalledProduct& operator=(const InstalledProduct&) = delete;
  bool Installed() const { return installed_; }

 private:
  TestProduct product_;
  bool installed_ = false;
};

// Removes any of the test products that an earlier, interrupted run left installed.
void RemoveLeftoverTestProducts();

}  // namespace selviddtest
