// Management components: which Pendra and Orbin products the Windows Installer database
// holds, in which version, and whether a competing product is installed.
#include <windows.h>

#include <string>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/SystemLibrary.h"
#include "selvid/core/ManagementRules.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

namespace selvid {
namespace {

constexpr DWORD kProductCodeChars = 39;  // a GUID in braces and its terminating zero
// Passed as the capacity on each version query; a value that does not fit makes the call fail,
// which counts as no version.
constexpr DWORD kVersionBufferSize = 512;
constexpr const char* kVersionProperty = "VersionString";

using EnumRelatedProducts = UINT(WINAPI*)(const char* upgradeCode, DWORD reserved, DWORD index, char* productCode);
using GetProductInfo = UINT(WINAPI*)(const char* productCode, const char* property, char* value, DWORD* size);

// msi.dll from the system folder, loaded at the first question and kept for the process.
class WindowsInstaller : public InstallerQueries {
 public:
  // When msi.dll cannot be loaded, BindFunction gets a null module and both pointers stay null, so
  // each query below answers false instead of failing the caller.
  WindowsInstaller() : msi_(LoadFromSystemFolder("msi.dll")) {
    enumRelated_ = BindFunction<EnumRelatedProducts>(msi_.get(), "MsiEnumRelatedProductsA");
    productInfo_ = BindFunction<GetProductInfo>(msi_.get(), "MsiGetProductInfoA");
  }

  // Asks for index 0 only, so further products sharing the upgrade code are not looked at.
  // productCode is written only on success.
  bool FirstRelatedProduct(const std::string& upgradeCode, std::string& productCode) override {
    if (enumRelated_ == nullptr) return false;
    char buffer[kProductCodeChars] = {};
    if (enumRelated_(upgradeCode.c_str(), 0, 0, buffer) != ERROR_SUCCESS) return false;
    buffer[kProductCodeChars - 1] = '\0';
    productCode = buffer;
    return true;
  }

  bool ProductVersion(const std::string& productCode, std::string& version) override {
    if (productInfo_ == nullptr) return false;
    char buffer[kVersionBufferSize] = {};
    // Goes in as the buffer's capacity and comes back as the length of the value, so it has to be
    // set anew before each call.
    DWORD size = kVersionBufferSize;
    if (productInfo_(productCode.c_str(), kVersionProperty, buffer, &size) != ERROR_SUCCESS) return false;
    buffer[kVersionBufferSize - 1] = '\0';
    version = buffer;
    return true;
  }

 private:
  // The two pointers below point into this library and are valid only while msi_ holds it.
  win::Module msi_;
  EnumRelatedProducts enumRelated_ = nullptr;
  GetProductInfo productInfo_ = nullptr;
};

// Never destroyed: freeing a library while the plug-in unloads is not safe.
InstallerQueries& Installer() {
  // Built on the first call only, so msi.dll is not loaded until a lookup really needs it.
  static WindowsInstaller* installer = new WindowsInstaller;
  return *installer;
}

// The version lookup shared by the three exports; publishName null: no publishing.
int LookupVersion(const char* upgradeCode, char* versionOut, bool publish, const char* publishName,
                  char* productCodeOut) {
  if (upgradeCode == nullptr || *upgradeCode == '\0' || versionOut == nullptr) return RET_BADCALL;
  const ProductVersionAnswer answer = FindProductVersion(upgradeCode, Installer());
  if (answer.result == RET_NOTINSTALLED) return RET_NOTINSTALLED;
  // Copied before the remaining checks: the caller gets the version text even when the result is
  // RET_NOVERSION or publishing fails. versionOut must therefore hold kTextBufferSize bytes.
  CopyBounded(versionOut, kTextBufferSize, answer.version);
  if (answer.result == RET_NOVERSION) {
    // The product code is handed out only for a product that is installed without a version; with
    // RET_OK the caller's buffer stays as it was. It needs room for 39 characters.
    if (productCodeOut != nullptr) CopyBounded(productCodeOut, kProductCodeChars, answer.productCode);
    return RET_NOVERSION;
  }
  // A failed publication turns a successful lookup into RET_FATAL_ERROR, although versionOut is
  // already filled.
  if (publish && publishName != nullptr && PublishToEnvironment(publishName, answer.version.c_str()) != RET_OK)
    return RET_FATAL_ERROR;
  return RET_OK;
}

// Runs the exported lookup as the callback of ScanRowsNamed, so a scan publishes the same variable
// as a direct call. The version text itself is dropped; only the result code goes back to the
// scan.
bool PendraInstalled(bool publish, char* productCodeOut) {
  return ScanRowsNamed("Pendra", [&](const char* code) {
    char version[kTextBufferSize] = {};
    // The export takes a plain char*, so it gets a private copy and the row's own text cannot be
    // changed through it.
    std::string writableCode = code;
    return GetWelkonVersion(&writableCode[0], version, publish, productCodeOut);
  });
}

// Works like PendraInstalled, but GetOrbinVersion has no product code to hand out.
bool OrbinInstalled(bool publish) {
  return ScanRowsNamed("Orbin", [&](const char* code) {
    char version[kTextBufferSize] = {};
    std::string writableCode = code;
    return GetOrbinVersion(&writableCode[0], version, publish);
  });
}

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

// productCodeOut may be null when the caller does not want the code; upgradeCode and versionOut
// are required, otherwise the answer is RET_BADCALL.
int GetWelkonVersion(char* upgradeCode, char* versionOut, bool publish, char* productCodeOut) {
  return Guarded(RET_NOTINSTALLED,
                 [&] { return LookupVersion(upgradeCode, versionOut, publish, "Zarn_VERSION", productCodeOut); });
}

int GetOrbinVersion(char* upgradeCode, char* versionOut, bool publish) {
  return Guarded(RET_NOTINSTALLED,
                 [&] { return LookupVersion(upgradeCode, versionOut, publish, "Orbin_VERSION", nullptr); });
}

// Never touches the environment, which makes it the lookup to use for products whose version must
// not be published.
int GetAppVersion(char* upgradeCode, char* versionOut) {
  return Guarded(RET_NOTINSTALLED, [&] { return LookupVersion(upgradeCode, versionOut, false, nullptr, nullptr); });
}

int Is_Zarn_available(bool publish) {
  // The second scan runs only if the first finds nothing. With publish set and a Pendra product
  // found, this call therefore does not look up or publish an Orbin version.
  return Guarded(0, [&] { return PendraInstalled(publish, nullptr) || OrbinInstalled(publish) ? 1 : 0; });
}

int Is_Pendra_available(bool publish, char* out) {
  return Guarded(0, [&] {
    // Cleared first, so the caller reads an empty string unless a lookup stores a product code.
    if (out != nullptr) *out = '\0';
    return PendraInstalled(publish, out) ? 1 : 0;
  });
}

int Is_Orbin_available(bool publish) {
  return Guarded(0, [&] { return OrbinInstalled(publish) ? 1 : 0; });
}

int CheckForRivalApplication(char* text) {
  return Guarded(0, [&] {
    // The lookup goes through GetAppVersion, so a rival's version is never published. The callback
    // captures nothing and keeps its version buffer to itself.
    return RivalProductInstalled(text,
                                 [](const char* code) {
                                   char version[kTextBufferSize] = {};
                                   std::string writableCode = code;
                                   return GetAppVersion(&writableCode[0], version);
                                 })
               ? 1
               : 0;
  });
}

}  // extern "C"
