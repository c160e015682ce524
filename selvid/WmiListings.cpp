// BitLocker state of the encryptable volumes and a diagnostic WMI listing, written to the
// process's standard output.
#include "selvid/WmiListings.h"

#include <cwchar>
#include <string>
#include <vector>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace {

constexpr const wchar_t* kBitLockerNamespace = L"ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption";
constexpr const wchar_t* kSystemNamespace = L"ROOT\\CIMV2";
constexpr const wchar_t* kVolumeQuery = L"SELECT * FROM Win32_EncryptableVolume";
constexpr long kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;
// What reading the conversion status of a locked volume yields.
constexpr HRESULT kVolumeLocked = static_cast<HRESULT>(0x80310000);
constexpr int kDiagnosticsFailed = 1;

const WmiFailureTexts kBitLockerTexts = {
    "Failed to initialize COM library. Error code = 0x", "Failed to initialize security. Error code = 0x",
    "Failed tocreate IWbemLocator object. Err code = 0x", "CIMV2: Could not connect. Error code = 0x",
    "Could not set proxy blanket. Error code = 0x"};
const WmiFailureTexts kFirstDiagnosticTexts = {
    "Failed to initialize COM library. Error code = 0x", "Failed to initialize security. Error code = 0x",
    "Failed to create IWbemLocator object. Error code = 0x", "Could not connect. Error code = 0x",
    "Could not set proxy blanket. Error code = 0x"};
const WmiFailureTexts kLaterDiagnosticTexts = {
    "Failed to initialize COM library. Error code = 0x", "Failed to initialize security. Error code = 0x",
    "Failed to create IWbemLocator object. Err code = 0x", "Could not connect. Error code = 0x",
    "Could not set proxy blanket. Error code = 0x"};
// The volume listing reports its failed query and method calls with this text.
constexpr const char* kVolumeCallFailed = "Query for processes failed. Error code = 0x";

HRESULT Query(IWbemServices* services, const wchar_t* wql, ComRef<IEnumWbemClassObject>& rows) {
  Bstr language(L"WQL");
  Bstr query(wql);
  HRESULT result = services->ExecQuery(language.get(), query.get(), kQueryFlags, nullptr, rows.receive());
  if (SUCCEEDED(result) && !rows) result = WBEM_E_FAILED;
  return result;
}

// A blocking enumeration, one object at a time. Its end is the enumerator's own answer that no
// object is left; an enumerator that fails on the way has not listed everything.
class RowWalk {
 public:
  explicit RowWalk(IEnumWbemClassObject* rows) : rows_(rows) {}

  // The next object; false at the end of the listing and when the enumerator failed.
  bool Next(ComRef<IWbemClassObject>& row) {
    ULONG returned = 0;
    const HRESULT result = rows_->Next(WBEM_INFINITE, 1, row.receive(), &returned);
    if (FAILED(result)) {
      failure_ = result;
      return false;
    }
    return returned != 0 && row;
  }
  HRESULT Failure() const { return failure_; }

 private:
  IEnumWbemClassObject* rows_;
  HRESULT failure_ = S_OK;
};

std::string StringProperty(IWbemClassObject* object, const wchar_t* name) {
  Variant value;
  if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr)) || value.value().vt != VT_BSTR) return std::string();
  return AnsiText(value.value().bstrVal);
}

struct NumberProperty {
  HRESULT read = S_OK;
  long value = -1;  // no value of the tables: "unknown"
};

NumberProperty ReadNumber(IWbemClassObject* object, const wchar_t* name) {
  NumberProperty number;
  Variant value;
  number.read = object->Get(name, 0, value.get(), nullptr, nullptr);
  if (SUCCEEDED(number.read) && SUCCEEDED(::VariantChangeType(value.get(), value.get(), 0, VT_I4)))
    number.value = value.value().lVal;
  return number;
}

// Wide texts are kept as their characters with the closing NUL: the wide string class would
// add its whole runtime part to the DLL for these few texts.
using WideChars = std::vector<wchar_t>;

// The volume's object path: its device ID with the "\\?\" prefix written out again.
WideChars VolumeObjectPath(const WideChars& deviceId) {
  static const wchar_t kStart[] = L"Win32_EncryptableVolume.DeviceID='\\\\?\\";
  WideChars path(kStart, kStart + std::wcslen(kStart));
  const std::size_t length = deviceId.empty() ? 0 : std::wcslen(deviceId.data());
  if (length > 4) path.insert(path.end(), deviceId.data() + 4, deviceId.data() + length);
  path.push_back(L'\'');
  path.push_back(L'\0');
  return path;
}

HRESULT CallVolumeMethod(IWbemServices* services, const WideChars& path, const wchar_t* method,
                         ComRef<IWbemClassObject>& output) {
  Bstr objectPath(path.data());
  Bstr methodName(method);
  HRESULT result =
      services->ExecMethod(objectPath.get(), methodName.get(), 0, nullptr, nullptr, output.receive(), nullptr);
  if (SUCCEEDED(result) && !output) result = WBEM_E_FAILED;
  return result;
}

// The text with its closing NUL; just the NUL when the property is no text.
WideChars WideStringProperty(IWbemClassObject* object, const wchar_t* name) {
  Variant value;
  if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr)) || value.value().vt != VT_BSTR ||
      value.value().bstrVal == nullptr)
    return WideChars(1, L'\0');
  const wchar_t* text = value.value().bstrVal;
  return WideChars(text, text + std::wcslen(text) + 1);
}

// One volume's lines; false (with the failure line written) when a method call failed.
bool ListVolume(IWbemServices* services, IWbemClassObject* volume, std::FILE* out) {
  const WideChars deviceId = WideStringProperty(volume, L"DeviceID");
  std::fprintf(out, "\nVolume: %s\n", AnsiText(deviceId.data()).c_str());
  const WideChars path = VolumeObjectPath(deviceId);
  ComRef<IWbemClassObject> status;
  HRESULT result = CallVolumeMethod(services, path, L"GetConversionStatus", status);
  if (FAILED(result)) {
    WriteFailure(out, kVolumeCallFailed, result);
    return false;
  }
  const NumberProperty conversion = ReadNumber(status.get(), L"ConversionStatus");
  if (conversion.read == kVolumeLocked) {
    std::fputs("Volume is locked", out);
  } else {
    std::fprintf(out, "ConversionStatus:\t%s", ConversionStatusText(conversion.value));
  }
  std::fputs("\n", out);
  ComRef<IWbemClassObject> encryption;
  result = CallVolumeMethod(services, path, L"GetEncryptionMethod", encryption);
  if (FAILED(result)) {
    WriteFailure(out, kVolumeCallFailed, result);
    return false;
  }
  const NumberProperty method = ReadNumber(encryption.get(), L"EncryptionMethod");
  std::fprintf(out, "EncryptionMethod:\t%s\n", EncryptionMethodText(method.value));
  return true;
}

// One diagnostic listing over a connection of its own: per object `before`, the property and a
// line feed; `after` once the enumeration ended.
struct DiagnosticListing {
  const WmiFailureTexts& texts;
  const wchar_t* query;
  const char* queryFailed;
  const char* before;
  const wchar_t* property;
  const char* after;
};

int RunDiagnosticListing(ComRuntime& com, std::FILE* out, const DiagnosticListing& listing) {
  WmiConnection connection(com, out);
  if (!connection.Open(kSystemNamespace, listing.texts)) return kDiagnosticsFailed;
  ComRef<IEnumWbemClassObject> rows;
  const HRESULT result = Query(connection.Services(), listing.query, rows);
  if (FAILED(result)) {
    WriteFailure(out, listing.queryFailed, result);
    return kDiagnosticsFailed;
  }
  RowWalk walk(rows.get());
  for (ComRef<IWbemClassObject> row; walk.Next(row);)
    std::fprintf(out, "%s%s\n", listing.before, StringProperty(row.get(), listing.property).c_str());
  if (FAILED(walk.Failure())) {
    WriteFailure(out, listing.queryFailed, walk.Failure());
    return kDiagnosticsFailed;
  }
  std::fputs(listing.after, out);
  return RET_OK;
}

}  // namespace

const char* ConversionStatusText(long status) {
  static const char* const kTexts[] = {"FULLY DECRYPTED",        "FULLY ENCRYPTED",   "ENCRYPTION IN PROGRESS",
                                       "DECRYPTION IN PROGRESS", "ENCRYPTION PAUSED", "DECRYPTION PAUSED"};
  return status >= 0 && status < static_cast<long>(sizeof(kTexts) / sizeof(kTexts[0])) ? kTexts[status] : "unknown";
}

const char* EncryptionMethodText(long method) {
  static const char* const kTexts[] = {"NONE", "AES 128 WITH DIFFUSER", "AES 256 WITH DIFFUSER", "AES 128", "AES 256"};
  return method >= 0 && method < static_cast<long>(sizeof(kTexts) / sizeof(kTexts[0])) ? kTexts[method] : "unknown";
}

int ListBitLockerVolumes(ComRuntime& com, std::FILE* out) {
  WmiConnection connection(com, out);
  if (!connection.Open(kBitLockerNamespace, kBitLockerTexts)) return RET_OK;
  // Declared after the connection, so released before it leaves the apartment.
  ComRef<IEnumWbemClassObject> volumes;
  const HRESULT result = Query(connection.Services(), kVolumeQuery, volumes);
  if (FAILED(result)) {
    WriteFailure(out, kVolumeCallFailed, result);
    return RET_OK;
  }
  RowWalk walk(volumes.get());
  for (ComRef<IWbemClassObject> volume; walk.Next(volume);) {
    if (!ListVolume(connection.Services(), volume.get(), out)) return RET_OK;
  }
  if (FAILED(walk.Failure())) {
    WriteFailure(out, kVolumeCallFailed, walk.Failure());
    return RET_OK;
  }
  return RET_BITLOCKER_LISTED;
}

int ListWmiDiagnostics(ComRuntime& com, std::FILE* out) {
  const DiagnosticListing listings[] = {
      {kFirstDiagnosticTexts, L"SELECT * FROM Win32_Process", "Query for processes failed. Error code = 0x",
       "Process Name : ", L"Name", ""},
      {kLaterDiagnosticTexts, L"SELECT * FROM Win32_OperatingSystem",
       "Query for operating system name failed. Error code = 0x", " OS Name : \n", L"Name", ""},
      {kLaterDiagnosticTexts, kVolumeQuery, "Query for encryptable volume failed. Error code = 0x",
       "Go\n Drive letter : \n", L"DriveLetter", "Hallo\n"},
  };
  for (const DiagnosticListing& listing : listings) {
    if (RunDiagnosticListing(com, out, listing) != RET_OK) return kDiagnosticsFailed;
  }
  return RET_OK;
}

}  // namespace selvid

using namespace selvid;

extern "C" {

int CheckBitLocker() {
  return Guarded(RET_OK, [] {
    const int result = ListBitLockerVolumes(SystemComRuntime(), stdout);
    std::fflush(stdout);
    return result;
  });
}

int OldTestFunction() {
  return Guarded(kDiagnosticsFailed, [] {
    const int result = ListWmiDiagnostics(SystemComRuntime(), stdout);
    std::fflush(stdout);
    return result;
  });
}

}  // extern "C"
