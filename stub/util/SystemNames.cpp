/*
 * Asks Windows for the user, computer and account domain names, and reads the registration details
 * from the registry. A failed name lookup becomes an empty text, which AccountDomain in turn
 * answers with an empty domain. The user name also serves as the default for the registered owner.
 */
#include "stub/util/SystemNames.h"

#include <windows.h>

#include <vector>

#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/Win64.h"

namespace {
constexpr DWORD kNameBuffer = 256;
}  // namespace

std::string GetUserNameText() {
  // One byte more than the size passed on, zero-filled, so the text stays terminated.
  char buffer[kNameBuffer + 1] = {};
  DWORD size = kNameBuffer;
  if (!::GetUserNameA(buffer, &size)) return std::string();
  return textbits::Trim(buffer);
}

std::string GetComputerNameText() {
  char buffer[kNameBuffer + 1] = {};
  DWORD size = kNameBuffer;
  if (!::GetComputerNameA(buffer, &size)) return std::string();
  return textbits::Trim(buffer);
}

std::string AccountDomain(const std::string& account) {
  if (account.empty()) return std::string();
  // With both sizes at zero and no buffers, the first lookup serves only to report the sizes that
  // the second one needs.
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use;
  ::LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0 || domainSize == 0) return std::string();
  std::vector<BYTE> sid(sidSize);
  std::vector<char> domain(domainSize + 1, '\0');
  if (!::LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
    return std::string();
  return std::string(domain.data());
}

std::string CurrentDomainName() { return AccountDomain(GetUserNameText()); }

std::string WindowsVersionKey() {
  return IsWinNT() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                   : "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::string GetRegisteredOwner() {
  return textbits::Trim(ReadRegString(WindowsVersionKey(), "RegisteredOwner", GetUserNameText(), IsWow64()));
}

std::string GetRegisteredOrganization() {
  return textbits::Trim(ReadRegString(WindowsVersionKey(), "RegisteredOrganization", std::string(), IsWow64()));
}
