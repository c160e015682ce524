#pragma once
// Puts the loopback servers' test CA into the machine's trusted roots (the registry store, which
// is what Wine's chain engine reads) for the life of the object, so that the agents started
// meanwhile accept the HTTPS server. Wine keeps the roots a process has read, so the CA must be
// in place before the agent's first HTTPS connection. Tests that use it hold the
// wine_trusted_roots lock.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "stub/util/WinHandle.h"

namespace agenttest {

class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& der) {
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, key_.receive(), nullptr) != ERROR_SUCCESS)
      return;
    store_ = ::CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key_.get());
    if (store_)
      ::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added_);
    if (added_) ::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  ~TrustedRoot() {
    if (added_) ::CertDeleteCertificateFromStore(added_);
    if (store_) ::CertCloseStore(store_, 0);
  }
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;
  bool ok() const { return added_ != nullptr; }

 private:
  win::RegKey key_;
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

}  // namespace agenttest
