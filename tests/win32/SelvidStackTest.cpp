// The i686 Selvid.dll as a 32-bit setup engine meets it: every exported function, bound through
// GetProcAddress by its decorated name, called once through a thunk that measures the stack
// pointer around the call (a callee that removes its arguments, or leaves a saved register
// changed, breaks a __cdecl host at the next call), with every output buffer at the size the
// host gives and a guard band behind it. And what a 32-bit process on 64-bit Windows must see.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stub/util/WinHandle.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidModule.h"

extern "C" std::uint32_t CheckedCall(const void* function, void* object, const std::uint32_t* slots,
                                     std::uint32_t count, std::int32_t* popped, std::uint32_t* clobbered);

namespace {

static_assert(sizeof(void*) == 4, "the 32-bit set checks the i686 build");

constexpr std::size_t kBufferBytes = 512;  // what the host gives for every text and record
constexpr std::size_t kAliasBytes = 37;    // the longest alias (36 characters) and its zero
constexpr std::size_t kGuardBytes = 64;
constexpr unsigned char kGuard = 0xA5;

// A caller buffer of a fixed size with a guard band behind it.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size), bytes_(size + kGuardBytes, 0) {
    std::memset(bytes_.data() + size_, kGuard, kGuardBytes);
  }
  char* data() { return bytes_.data(); }
  bool GuardIntact() const {
    for (std::size_t i = size_; i < bytes_.size(); ++i)
      if (static_cast<unsigned char>(bytes_[i]) != kGuard) return false;
    return true;
  }

 private:
  std::size_t size_;
  std::vector<char> bytes_;
};

std::uint32_t Slot(const void* pointer) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)); }

// One export: its name, its convention and its parameter types as a Microsoft demangler reads
// them from the decorated name ("char *", "bool", "struct _iobuf *" ...).
struct ExportCall {
  std::string name;
  bool thiscall = false;
  std::vector<std::string> parameters;
};

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "int __cdecl Get_Chassis_ID(char *, bool)" -> the parameters; false for a variable.
bool ParseSignature(const std::string& demangled, ExportCall& call) {
  const std::size_t open = demangled.find('(');
  const std::size_t close = demangled.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  call.thiscall = demangled.find("__thiscall") != std::string::npos;
  std::istringstream list(demangled.substr(open + 1, close - open - 1));
  for (std::string parameter; std::getline(list, parameter, ',');) {
    parameter = Trim(parameter);
    if (!parameter.empty() && parameter != "void") call.parameters.push_back(parameter);
  }
  return true;
}

// The functions the setup engine binds by their plain names.
std::vector<ExportCall> PlainExports() {
  std::vector<ExportCall> calls;
  calls.push_back({"GetDllVersion", false, {}});
  for (int i = 0; i <= 8; ++i) calls.push_back({"GetCondition_" + std::to_string(i), false, {"int", "int", "char *"}});
  for (int i = 0; i <= 5; ++i)
    calls.push_back({"SetExecution_" + std::to_string(i), false, {"int", "int", "char *", "char *"}});
  return calls;
}

std::vector<ExportCall> DecoratedExports(int& variables) {
  std::vector<ExportCall> calls;
  std::ifstream list(SELVID_EXPORT_LIST);
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#' || line[0] != '?') continue;
    const std::size_t tab = line.find('\t');
    ExportCall call;
    call.name = line.substr(0, tab);
    if (tab == std::string::npos || !ParseSignature(line.substr(tab + 1), call)) {
      ++variables;
      continue;
    }
    calls.push_back(call);
  }
  return calls;
}

struct Outcome {
  std::uint32_t result = 0;
  std::int32_t popped = 0;
  std::uint32_t clobbered = 0;
  bool guardsIntact = true;
};

// Calls one export with a buffer of kBufferBytes behind every pointer (a null FILE*, whose
// exports accept null), 1 for an int, 512 for an unsigned size, false for a bool.
Outcome CallWithHostArguments(const void* function, const ExportCall& call) {
  std::vector<std::unique_ptr<GuardedBuffer>> buffers;
  std::vector<std::uint32_t> slots;
  for (const std::string& type : call.parameters) {
    if (type == "struct _iobuf *") {
      slots.push_back(0);
    } else if (type.back() == '*' || type.back() == '&') {
      buffers.push_back(std::unique_ptr<GuardedBuffer>(new GuardedBuffer(kBufferBytes)));
      slots.push_back(Slot(buffers.back()->data()));
    } else if (type == "bool") {
      slots.push_back(0);
    } else if (type == "unsigned int") {
      slots.push_back(kBufferBytes);
    } else {
      slots.push_back(1);
    }
  }
  GuardedBuffer object(kBufferBytes);
  Outcome outcome;
  outcome.result = CheckedCall(function, call.thiscall ? object.data() : nullptr, slots.data(),
                               static_cast<std::uint32_t>(slots.size()), &outcome.popped, &outcome.clobbered);
  outcome.guardsIntact = object.GuardIntact();
  for (const auto& buffer : buffers) outcome.guardsIntact = outcome.guardsIntact && buffer->GuardIntact();
  return outcome;
}

class SelvidStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded()) << "Selvid.dll not loadable, error " << ::GetLastError();
    // Every hardware source fails: the identification family answers at once.
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    script_ = std::string(temp) + "selvid_stack_script.txt";
    std::ofstream(script_, std::ios::trunc) << "# every source fails\n";
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", script_.c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
    ::DeleteFileA(script_.c_str());
    // The key functions create the Dornik keys in both views.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel", view);
      selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel Dravost", view);
    }
  }

  SelvidModule selvid_;
  std::string script_;
};

TEST_F(SelvidStack, EveryExportedFunctionKeepsTheStackAndTheSavedRegisters) {
  int variables = 0;
  std::vector<ExportCall> calls = PlainExports();
  const std::vector<ExportCall> decorated = DecoratedExports(variables);
  calls.insert(calls.end(), decorated.begin(), decorated.end());
  ASSERT_EQ(8, variables) << SELVID_EXPORT_LIST;
  ASSERT_EQ(107u - 8u - 2u, calls.size()) << "every function but the two alias lists";
  for (const ExportCall& call : calls) {
    const void* function = selvid_.Address(call.name.c_str());
    ASSERT_NE(nullptr, function) << call.name;
    const Outcome outcome = CallWithHostArguments(function, call);
    // A member removes its stack arguments itself; everything else leaves them to the caller.
    const std::int32_t expectedPopped = call.thiscall ? static_cast<std::int32_t>(4 * call.parameters.size()) : 0;
    EXPECT_EQ(expectedPopped, outcome.popped) << call.name;
    EXPECT_EQ(0u, outcome.clobbered) << call.name << " (bits: EBX 1, ESI 2, EDI 4, EBP 8)";
    EXPECT_TRUE(outcome.guardsIntact) << call.name << " wrote past a " << kBufferBytes << "-byte buffer";
  }
}

// The host enumerates the aliases into a buffer of the longest alias's size.
TEST_F(SelvidStack, TheAliasListsFitTheirBufferAndKeepTheStack) {
  for (const char* name : {"GetConditionAlias", "GetExecutionAlias"}) {
    const void* function = selvid_.Address(name);
    ASSERT_NE(nullptr, function) << name;
    std::size_t longest = 0;
    unsigned index = 0;
    for (; index < 64; ++index) {
      GuardedBuffer buffer(kAliasBytes);
      const std::uint32_t slots[] = {index, Slot(buffer.data())};
      std::int32_t popped = -1;
      std::uint32_t clobbered = 0;
      const std::uint32_t result = CheckedCall(function, nullptr, slots, 2, &popped, &clobbered);
      EXPECT_EQ(0, popped) << name << " " << index;
      EXPECT_EQ(0u, clobbered) << name << " " << index;
      EXPECT_TRUE(buffer.GuardIntact()) << name << " " << index;
      if (result == 0) break;
      EXPECT_EQ(Slot(buffer.data()), result) << name << " " << index;
      longest = std::max(longest, std::strlen(buffer.data()));
    }
    EXPECT_GT(index, 5u) << name;
    EXPECT_LT(index, 64u) << name << " never answered null";
    EXPECT_LE(longest, kAliasBytes - 1) << name;
  }
}

// A member of the sample class takes its object in ECX; operator= removes its one argument.
TEST_F(SelvidStack, TheSampleClassMembersUseTheMemberConvention) {
  GuardedBuffer object(kBufferBytes);
  GuardedBuffer other(kBufferBytes);
  std::int32_t popped = -1;
  std::uint32_t clobbered = 0;
  const void* construct = selvid_.Address("??0CSelvid@@QAE@XZ");
  ASSERT_NE(nullptr, construct);
  EXPECT_EQ(Slot(object.data()), CheckedCall(construct, object.data(), nullptr, 0, &popped, &clobbered));
  EXPECT_EQ(0, popped);
  const void* assign = selvid_.Address("??4CSelvid@@QAEAAV0@ABV0@@Z");
  ASSERT_NE(nullptr, assign);
  const std::uint32_t slots[] = {Slot(other.data())};
  EXPECT_EQ(Slot(object.data()), CheckedCall(assign, object.data(), slots, 1, &popped, &clobbered));
  EXPECT_EQ(4, popped);
  EXPECT_EQ(0u, clobbered);
}

// A 32-bit process on 64-bit Windows: WOW64 says so, the system folder is the 32-bit one, and
// the plug-in reads the Dornik key from the 32-bit registry view and, for the _X64 variant,
// from the 64-bit view.
TEST_F(SelvidStack, AThirtyTwoBitProcessSeesTheWow64Views) {
  BOOL wow64 = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  // A file written to the system folder lands in the 32-bit system folder, which the 64-bit
  // view's system folder does not show.
  char system[MAX_PATH] = {};
  char wow64System[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryA(system, MAX_PATH), 0u);
  ASSERT_GT(::GetSystemWow64DirectoryA(wow64System, MAX_PATH), 0u);
  const std::string probe = "\\win32_set_view_probe.txt";
  std::ofstream(system + probe, std::ios::trunc) << "32";
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((wow64System + probe).c_str())) << wow64System;
  void* redirection = nullptr;
  ASSERT_TRUE(::Wow64DisableWow64FsRedirection(&redirection));
  const DWORD nativeView = ::GetFileAttributesA((system + probe).c_str());
  ::Wow64RevertWow64FsRedirection(redirection);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, nativeView) << system;
  ::DeleteFileA((system + probe).c_str());
  EXPECT_TRUE(selvid_.Get<bool (*)()>("?isOSTypeX64@@YA_NXZ")());
  EXPECT_FALSE(selvid_.Get<bool (*)()>("?isOSTypeX86@@YA_NXZ")());

  const std::string key = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
  const std::pair<REGSAM, const char*> views[] = {{KEY_WOW64_32KEY, "thirty-two"}, {KEY_WOW64_64KEY, "sixty-four"}};
  for (const auto& view : views) {
    win::RegKey written;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view.first,
                                               nullptr, written.receive(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(written.get(), "Chassis", 0, REG_SZ, reinterpret_cast<const BYTE*>(view.second),
                                              static_cast<DWORD>(std::strlen(view.second) + 1)));
  }
  using KeyValue = int (*)(char*, char*, int, void*, unsigned);
  std::vector<char> keyText(key.begin(), key.end());
  keyText.push_back('\0');
  char valueName[] = "Chassis";
  char out[kBufferBytes] = {};
  ASSERT_EQ(0, selvid_.Get<KeyValue>("?getSubKeyValue@@YAHPAD0HPAXI@Z")(keyText.data(), valueName, 1, out, sizeof(out)));
  EXPECT_STREQ("thirty-two", out);
  std::memset(out, 0, sizeof(out));
  ASSERT_EQ(0, selvid_.Get<KeyValue>("?getSubKeyValue_X64@@YAHPAD0HPAXI@Z")(keyText.data(), valueName, 1, out, sizeof(out)));
  EXPECT_STREQ("sixty-four", out);
}

}  // namespace
