// The connection steps of the WMI listings, each made to fail in turn: a runtime that hands on
// to the system's COM except for the step a case fails. Wine's WMI answers the rest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "selvid/WmiConnection.h"
#include "selvid/WmiListings.h"

namespace {

constexpr HRESULT kNoError = S_OK;

class FailingCom : public selvid::ComRuntime {
 public:
  HRESULT apartmentFailure = kNoError;
  HRESULT securityAnswer = kNoError;  // kNoError: the system's answer
  HRESULT locatorFailure = kNoError;
  int locatorFailsOnCall = 0;  // 0: every call fails with locatorFailure
  HRESULT blanketFailure = kNoError;

  int OpenApartments() const { return apartments_; }

  HRESULT InitializeApartment() override {
    if (FAILED(apartmentFailure)) return apartmentFailure;
    const HRESULT result = system_.InitializeApartment();
    if (SUCCEEDED(result)) ++apartments_;
    return result;
  }
  void UninitializeApartment() override {
    --apartments_;
    system_.UninitializeApartment();
  }
  HRESULT InitializeSecurity() override {
    return securityAnswer != kNoError ? securityAnswer : system_.InitializeSecurity();
  }
  HRESULT CreateLocator(IWbemLocator** locator) override {
    ++locatorCalls_;
    if (FAILED(locatorFailure) && (locatorFailsOnCall == 0 || locatorFailsOnCall == locatorCalls_)) {
      *locator = nullptr;
      return locatorFailure;
    }
    return system_.CreateLocator(locator);
  }
  HRESULT SetProxyBlanket(IWbemServices* services) override {
    return FAILED(blanketFailure) ? blanketFailure : system_.SetProxyBlanket(services);
  }

 private:
  selvid::ComRuntime& system_ = selvid::SystemComRuntime();
  int apartments_ = 0;
  int locatorCalls_ = 0;
};

// What a listing writes, read back from a file.
class Output {
 public:
  Output() : file_(std::tmpfile()) {}
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  std::FILE* get() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file_)) > 0;) text.append(buffer, read);
    return text;
  }

 private:
  std::FILE* file_;
};

using Listing = int (*)(selvid::ComRuntime&, std::FILE*);

struct StepCase {
  const char* name;
  Listing listing;
  void (*arrange)(FailingCom&);
  int result;
  std::string output;  // the whole output, or its first line when the listing goes on
  bool wholeOutput;
};

TEST(WmiConnection, EachFailingStepWritesItsLineAndLeavesTheApartment) {
  const StepCase cases[] = {
      {"apartment", selvid::ListBitLockerVolumes, [](FailingCom& com) { com.apartmentFailure = E_OUTOFMEMORY; }, 0,
       "Failed to initialize COM library. Error code = 0x8007000e\n", true},
      {"security", selvid::ListBitLockerVolumes, [](FailingCom& com) { com.securityAnswer = E_ACCESSDENIED; }, 0,
       "Failed to initialize security. Error code = 0x80070005\n", true},
      // Security set earlier in the process stands: the listing goes on to the namespace, which
      // Wine does not have.
      {"security set earlier", selvid::ListBitLockerVolumes,
       [](FailingCom& com) { com.securityAnswer = RPC_E_TOO_LATE; }, 0,
       "CIMV2: Could not connect. Error code = 0x8004100e\n", true},
      {"locator", selvid::ListBitLockerVolumes, [](FailingCom& com) { com.locatorFailure = REGDB_E_CLASSNOTREG; }, 0,
       "Failed tocreate IWbemLocator object. Err code = 0x80040154\n", true},
      {"blanket", selvid::ListWmiDiagnostics, [](FailingCom& com) { com.blanketFailure = E_ACCESSDENIED; }, 1,
       "Could not set proxy blanket. Error code = 0x80070005\n", true},
      {"first locator", selvid::ListWmiDiagnostics,
       [](FailingCom& com) { com.locatorFailure = REGDB_E_CLASSNOTREG; }, 1,
       "Failed to create IWbemLocator object. Error code = 0x80040154\n", true},
      {"security set earlier, diagnostics", selvid::ListWmiDiagnostics,
       [](FailingCom& com) { com.securityAnswer = RPC_E_TOO_LATE; }, 0, "Process Name : ", false},
  };
  for (const StepCase& c : cases) {
    FailingCom com;
    c.arrange(com);
    Output output;
    ASSERT_NE(nullptr, output.get());
    EXPECT_EQ(c.result, c.listing(com, output.get())) << c.name;
    if (c.wholeOutput) {
      EXPECT_EQ(c.output, output.Text()) << c.name;
    } else {
      EXPECT_EQ(c.output, output.Text().substr(0, c.output.size())) << c.name;
    }
    EXPECT_EQ(0, com.OpenApartments()) << c.name;
  }
}

// The second and third connection of the diagnostic listing report a missing locator in words
// of their own, behind the listing that ran.
TEST(WmiConnection, LaterDiagnosticConnectionsUseTheirOwnLocatorText) {
  FailingCom com;
  com.locatorFailure = REGDB_E_CLASSNOTREG;
  com.locatorFailsOnCall = 2;
  Output output;
  EXPECT_EQ(1, selvid::ListWmiDiagnostics(com, output.get()));
  const std::string text = output.Text();
  const std::string failure = "Failed to create IWbemLocator object. Err code = 0x80040154\n";
  ASSERT_GE(text.size(), failure.size());
  EXPECT_EQ(failure, text.substr(text.size() - failure.size()));
  EXPECT_EQ(0u, text.find("Process Name : "));
  EXPECT_EQ(std::string::npos, text.find("OS Name"));
  EXPECT_EQ(0, com.OpenApartments());
}

}  // namespace
