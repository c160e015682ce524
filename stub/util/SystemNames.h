#pragma once
// Who and where: the logged-on user, the machine, the account's domain, and the owner and
// organisation that Windows was registered to. Empty texts when the system does not answer.
#include <string>

std::string GetUserNameText();
std::string GetComputerNameText();
// The domain of an account, by LookupAccountName; empty on failure.
std::string AccountDomain(const std::string& account);
std::string CurrentDomainName();

// "HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion" on the NT family, without
// " NT" elsewhere.
std::string WindowsVersionKey();
// "RegisteredOwner" of that key (the 64-bit view under WOW64), default the logged-on user.
std::string GetRegisteredOwner();
std::string GetRegisteredOrganization();
