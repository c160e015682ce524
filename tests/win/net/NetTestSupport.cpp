/*
 * Gives the HTTP client tests their expected bytes, scratch files, progress recording, a port that
 * refuses connections and a temporarily trusted root certificate. ServerStateFolder locates the
 * port list that ReadServerPorts parses. The three resource classes acquire in the constructor and
 * release in the destructor, and ClosedPort and TrustedRoot show a failed setup through port() or
 * ok() instead of throwing. This include must stay ahead of windows.h, which otherwise may pull in
 * the older winsock.h with clashing declarations.
 */
#include <winsock2.h>

#include "tests/win/net/NetTestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "stub/util/WinHandle.h"

namespace nettest {

std::string ServerStateFolder() { return std::string(NET_SERVER_STATE) + "\\"; }

ServerPorts ReadServerPorts() {
  ServerPorts ports;
  std::ifstream file(ServerStateFolder() + "ports.txt");
  std::string line;
  while (std::getline(file, line)) {
    // For "http=8080" equals is 4, so the name is "http" and the number starts at offset 5. Lines
    // without "=" and unknown names are skipped, and a missing file leaves each port at 0.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "http") ports.http = value;
    if (name == "https") ports.https = value;
    if (name == "fault") ports.fault = value;
  }
  return ports;
}

std::string Pattern(std::size_t count, std::size_t start) {
  std::string bytes(count, '\0');
  // Reducing the offset first keeps the product small without changing the result: offset 36 gives
  // 255 mod 251 = 4. The sequence repeats after 251 bytes, so a block shifted by 8192 does not
  // match.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(((start + i) % 251 * 7 + 3) % 251);
  return bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool SameBytes(const std::string& expected, const std::string& actual, std::string* difference) {
  if (expected == actual) return true;
  // Stops at the shorter length when one string is a prefix of the other: "abc" against "abcd"
  // reports offset 3.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  *difference = "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
                ", first difference at offset " + std::to_string(at);
  return false;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH, temp);
  static int serial = 0;
  path_ = std::string(temp) + "nettest_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++serial) +
          "\\";
  ::CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  for (const std::string& name : Names()) ::DeleteFileA((path_ + name).c_str());
  ::RemoveDirectoryA(path_.c_str());
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  win::FindHandle search(::FindFirstFileA((path_ + "*").c_str(), &found));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileA(search.get(), &found));
  // The search order depends on the file system, while tests compare against fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

TProgBar ProgressLog::MakeBar() {
  // The callback keeps a pointer to this log, so the log must outlive the bar and stay where it
  // is.
  return TProgBar([this](int mode, int, int maximum, int position, int step, const std::string& text) {
    if (mode == 0)
      ranges.push_back("range " + std::to_string(maximum) + " " + std::to_string(position) + " " +
                       std::to_string(step));
    else
      steps.push_back(text);
  });
}

ClosedPort::ClosedPort() : socket_(static_cast<std::uintptr_t>(INVALID_SOCKET)) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  started_ = true;
  const SOCKET held = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (held == INVALID_SOCKET) return;
  socket_ = static_cast<std::uintptr_t>(held);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back. If either call
  // fails, port_ stays 0.
  address.sin_port = 0;
  int length = sizeof(address);
  if (::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ::ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
  if (started_) ::WSACleanup();
}

TrustedRoot::TrustedRoot(const std::string& der) {
  // A new Wine prefix has no such key until crypt32 first writes it.
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, key_.receive(), nullptr) != ERROR_SUCCESS)
    return;
  store_ = ::CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key_.get());
  // ADD_NEW fails if the certificate is already present, leaving added_ null, so the destructor
  // never removes a root that was there before.
  if (store_)
    ::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added_);
  // A registry store may keep changes in memory until it is closed; readers need them now.
  if (added_) ::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

TrustedRoot::~TrustedRoot() {
  // Deletion needs the store still open, and key_ is destroyed only after this body has run.
  if (added_) ::CertDeleteCertificateFromStore(added_);  // frees the context too
  if (store_) ::CertCloseStore(store_, 0);
}

}  // namespace nettest
