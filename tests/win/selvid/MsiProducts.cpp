/*
 * Runs msiexec to install and remove small test packages and checks each result against the
 * machine's installer data. The constructor and destructor of InstalledProduct bracket the time a
 * product is present, and the leftover sweep clears the ground before a test. They share two
 * helpers: one runs msiexec silently to its end, the other looks a product code up in the
 * registry.
 */
#include "tests/win/selvid/MsiProducts.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/WinTestSupport.h"
#include "tests/win/selvid/ChildProcess.h"

namespace selviddtest {

const TestProduct kPendraFirstWithoutVersion = {"pendra_first_noversion.msi", "{6C1B7E10-5A2F-4C59-9E3A-0D7B1F2A0001}"};
const TestProduct kPendraSecond = {"pendra_second.msi", "{6C1B7E10-5A2F-4C59-9E3A-0D7B1F2A0002}"};
const TestProduct kOrbin = {"orbin.msi", "{6C1B7E10-5A2F-4C59-9E3A-0D7B1F2A0003}"};
const TestProduct kOrbinWithoutVersion = {"orbin_noversion.msi", "{6C1B7E10-5A2F-4C59-9E3A-0D7B1F2A0004}"};

namespace {

constexpr DWORD kInstallerTimeoutMs = 120000;

int RunInstaller(const std::string& arguments) {
  return RunToEnd("msiexec.exe " + arguments + " /qn", 0, kInstallerTimeoutMs);
}

// The product's registration in the installer database, read as the installer keeps it.
bool ProductRegistered(const char* productCode) {
  std::string packed;
  const std::string code(productCode + 1, 36);  // without braces
  // Packed form: the first three groups reversed, the last two byte-wise swapped.
  const std::string groups[] = {code.substr(0, 8), code.substr(9, 4), code.substr(14, 4), code.substr(19, 4),
                                code.substr(24, 12)};
  // For {6C1B7E10-5A2F-4C59-9E3A-0D7B1F2A0001} this loop gives 01E7B1C6, F2A5 and 95C4, and the
  // next adds E9A3 and D0B7F1A20010, 32 digits in all.
  for (int i = 0; i < 3; ++i) packed.append(groups[i].rbegin(), groups[i].rend());
  for (int i = 3; i < 5; ++i)
    for (std::size_t j = 0; j < groups[i].size(); j += 2) packed += std::string() + groups[i][j + 1] + groups[i][j];
  HKEY key = nullptr;
  const std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" + packed;
  // The 64-bit view is named so that a 32-bit test program looks in the same place. Opening the
  // key is the whole check; its values are not read.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

InstalledProduct::InstalledProduct(const TestProduct& product) : product_(product) {
  const std::string package = testsupport::ThisProgramFolder() + "msi\\" + product.package;
  const int exitCode = RunInstaller("/i \"" + package + "\"");
  // A zero exit code alone is not enough; the product must also be registered. A failure here does
  // not end the test, so callers assert Installed() themselves.
  installed_ = exitCode == 0 && ProductRegistered(product.productCode);
  EXPECT_TRUE(installed_) << package << ": msiexec exit code " << exitCode;
}

InstalledProduct::~InstalledProduct() {
  const int exitCode = RunInstaller(std::string("/x ") + product_.productCode);
  EXPECT_EQ(0, exitCode) << "removing " << product_.package;
  EXPECT_FALSE(ProductRegistered(product_.productCode)) << product_.package << " is still installed";
}

void RemoveLeftoverTestProducts() {
  for (const TestProduct* product : {&kPendraFirstWithoutVersion, &kPendraSecond, &kOrbin, &kOrbinWithoutVersion}) {
    // Only registered products are removed, so a clean prefix costs no msiexec run.
    if (ProductRegistered(product->productCode)) RunInstaller(std::string("/x ") + product->productCode);
  }
}

}  // namespace selviddtest
