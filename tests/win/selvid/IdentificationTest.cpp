// System identification through Selvid.dll's exports, with the hardware library scripted per
// test. Each test loads its own copy of the plug-in from a private folder, where its System-ID
// file lives, and restores the environment and the Dornik key it may change.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/win/selvid/ChildProcess.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidModule.h"

namespace {

// Both ForgetPublished and the test without publishing walk this list, so a name added here is
// cleared around every test and also checked to stay unset.
const char* const kPublishedNames[] = {"CHASSISMODEL", "SACHNUMMER", "CHASSISID", "SYSTEMMODEL"};
const std::string kVantrel = "SOFTWARE\\Vantrel";
const std::string kDornik = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";

// Mirrors the memory layout of the plug-in's list entries, which Rows copies through raw pointers.
// The fields are plain char arrays without padding: 20 + 20 + 20 + 40 + 10 = 110 bytes. A changed
// width or order would shift each later field without a compile error as long as the sum stayed
// 110.
struct SystemIdRow {
  char d_number[20];
  char chassis_id[20];
  char abstract_chassis_id[20];
  char model_name[40];
  char blade[10];
};
static_assert(sizeof(SystemIdRow) == 110, "the host's view of a System-ID row");

// Removes each name from two places. SetEnvironmentVariableA changes the process environment, but
// the C runtime keeps its own copy for getenv, and that copy only changes through _putenv, where
// "NAME=" deletes the entry.
void ForgetPublished() {
  for (const char* name : kPublishedNames) {
    ::SetEnvironmentVariableA(name, nullptr);
    _putenv((std::string(name) + "=").c_str());
  }
}

// An empty variable also gives length 0 and so reads as "<unset>". When the buffer is too small
// the call returns the size it needs, which is at least 1024, so a cut text is never returned as
// the value.
std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
  if (length == 0 || length >= sizeof(value)) return "<unset>";
  return value;
}

// Reads the 64-bit view whatever the bitness of the test program. "<no key>" and "<absent>" keep a
// missing key apart from a missing value, which lets a test tell "nothing was ever stored" from
// "this one value was not stored".
std::string DornikValue(const char* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDornik.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return "<no key>";
  win::RegKey owned(key);
  char value[512] = {};
  // One byte is held back because the registry may return a string without its terminating zero;
  // the last byte of the zeroed buffer then ends it.
  DWORD size = sizeof(value) - 1;
  if (::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
    return "<absent>";
  return value;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper, so SetUp carries on
// after a failed copy and the failure stays recorded. An older copy in the folder is overwritten.
void CopyBeside(const std::string& name, const std::string& folder) {
  ASSERT_TRUE(::CopyFileA((testsupport::ThisProgramFolder() + name).c_str(), (folder + "\\" + name).c_str(), FALSE))
      << name;
}

class Identification : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prefix reports Windows 7 (6.1), so the Dornik key is the one without Wow6432Node.
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(::GetVersionExA(&info));
    ASSERT_EQ(6u, info.dwMajorVersion);
    ASSERT_EQ(1u, info.dwMinorVersion);
    // The checks for "<no key>" and for nothing being stored only mean something when the test
    // starts without this key.
    ASSERT_FALSE(selviddtest::MachineKeyExists(kVantrel)) << "a Vantrel key is left over";

    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process ID keeps test programs that run at the same time out of each other's folder.
    // Tests of one process reuse the same name one after the other, since TearDown empties and
    // removes it.
    folder_ = std::string(temp) + "selvid_ident_" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(folder_.c_str(), nullptr);
    CopyBeside("Selvid.dll", folder_);
    CopyBeside("Trelwyn.dll", folder_);
    scriptPath_ = folder_ + "\\script.txt";
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", scriptPath_.c_str());
    // Until a test writes its own script, the hardware library delivers no values.
    Script("");
    ForgetPublished();
    selvid_.reset(new SelvidModule(folder_ + "\\Selvid.dll"));
    ASSERT_TRUE(selvid_->Loaded()) << ::GetLastError();
  }

  // The order matters: Windows does not delete a DLL file while it is loaded, and RemoveDirectoryA
  // only removes an empty folder. A test that writes another file into the folder must add it to
  // the list here.
  void TearDown() override {
    selvid_.reset();
    ForgetPublished();
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
    selviddtest::DeleteMachineKeyTree(kVantrel);
    for (const char* name : {"Selvid.dll", "Trelwyn.dll", "script.txt", "System_Ids_2_Abstract_Ids.txt"})
      ::DeleteFileA((folder_ + "\\" + name).c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }

  // A fresh copy of the plug-in: its lists and switches start over.
  void Reload() {
    // The old module must go before the new one is made. Loading a path that is already loaded
    // only raises its reference count, and the plug-in would keep its filled lists and switches.
    selvid_.reset();
    selvid_.reset(new SelvidModule(folder_ + "\\Selvid.dll"));
    if (!selvid_->Loaded()) throw std::runtime_error("Selvid.dll did not load again");
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next export runs. Tests change the script between two calls without reloading the plug-in.
  // Binary mode keeps "\n" as a single line feed.
  void Script(const std::string& text) { std::ofstream(scriptPath_, std::ios::binary | std::ios::trunc) << text; }
  void SystemIds(const std::string& text) {
    std::ofstream(folder_ + "\\System_Ids_2_Abstract_Ids.txt", std::ios::binary | std::ios::trunc) << text;
  }

  // Throws instead of asserting, because ASSERT macros cannot be used in a function that returns a
  // value; GoogleTest reports the exception as a failure of the running test. Nothing checks
  // Function against the export, so the type must agree with the decorated name.
  template <typename Function>
  Function Bind(const char* name) {
    Function function = selvid_->Get<Function>(name);
    if (function == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return function;
  }

  // int f(char*, bool) exports: the answer and the text.
  std::pair<int, std::string> Text(const char* name, bool publish) {
    char out[512];
    // Zeroed first, so an export that writes nothing is seen as an empty text, as in the expected
    // pair of 4 and "".
    std::memset(out, 0, sizeof(out));
    const int result = Bind<int (*)(char*, bool)>(name)(out, publish);
    return {result, out};
  }
  std::pair<bool, std::string> Board(const char* name, bool publish) {
    char out[512] = {};
    bool reserved = false;
    const bool result = Bind<bool (*)(char*, bool, bool*)>(name)(out, publish, &reserved);
    return {result, out};
  }
  std::pair<bool, std::string> DNumber(bool publish) {
    char out[512] = {};
    const bool result = Bind<bool (*)(char*, bool)>("?Get_Systemboard_D_Nummer@@YA_N" SELVID_PTR "AD_N@Z")(out, publish);
    return {result, out};
  }
  // The exports take a writable char*, so each call gets its own copy of the list. For an empty
  // list &text[0] points at the terminating zero, not at nothing.
  bool ListTest(const char* name, const char* list, bool publish) {
    std::string text = list;
    return Bind<bool (*)(char*, bool)>(name)(&text[0], publish);
  }
  bool Predicate(const char* name, bool publish) { return Bind<bool (*)(bool)>(name)(publish); }
  // A null text is handed on as a null pointer and not as "", because the tests check both. The
  // export name is undecorated and built from the index, so index 7 calls GetCondition_7.
  int Condition(int index, const char* text) {
    std::string copy = text != nullptr ? text : "";
    return Bind<ConditionFunction>(("GetCondition_" + std::to_string(index)).c_str())(
        0, 0, text != nullptr ? &copy[0] : nullptr);
  }
  int ReadSystemIds() { return Bind<int (*)()>("?Read_System_ID_File@@YAHXZ")(); }
  // The plug-in exports a pointer to an array of row pointers that ends with a null pointer. The
  // array pointer itself may be null, which gives no rows. The rows are copied out, so the result
  // stays valid after the plug-in is unloaded.
  std::vector<SystemIdRow> Rows() {
    std::vector<SystemIdRow> rows;
    auto list = *selvid_->Variable<SystemIdRow**>("?system_id_entry_list@@3" SELVID_PTR "A" SELVID_PTR
                                                  "AUsystem_id_file_entry@@" SELVID_PTR_DATA);
    for (SystemIdRow** row = list; row != nullptr && *row != nullptr; ++row) rows.push_back(**row);
    return rows;
  }
  // The reference points into the loaded module's data and dangles after Reload, so fetch it again
  // for each use instead of keeping it.
  bool& IDsFromRegistry() { return *selvid_->Variable<bool>("?IDsFromRegistry@@3_NA"); }

  std::string folder_;
  std::string scriptPath_;
  std::unique_ptr<SelvidModule> selvid_;
};

// Decorated C++ names carry the signature: "YAH" is a function returning int, "YA_N" one returning
// bool, and "_N" among the parameters is a bool. SELVID_PTR supplies the part of a pointer's code
// that depends on the build. The function type passed to Bind must follow the same signature.
const char* const kChassisId = "?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
const char* const kNativeChassisId = "?Get_Native_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
const char* const kModelName = "?Get_Model_Name@@YAH" SELVID_PTR "AD_N@Z";
const char* const kWmiChassisId = "?Get_WMI_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
const char* const kSmbiosChassisId = "?Get_SMBIOS_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
const char* const kAbstractChassisId = "?Get_Abstract_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
const char* const kBoardInfo = "?Get_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z";
const char* const kWmiBoardInfo = "?Get_WMI_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z";
const char* const kSmbiosBoardInfo = "?Get_SMBIOS_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z";
const char* const kValidChassis = "?Is_Valid_Chassis@@YA_N" SELVID_PTR "AD_N@Z";
const char* const kValidBoard = "?Is_Valid_Systemboard@@YA_N" SELVID_PTR "AD_N@Z";
const char* const kValidSystem = "?Is_Valid_System@@YA_N" SELVID_PTR "AD_N@Z";
const char* const kIdsAvailable = "?Is_ChassisBoardID_Available@@YA_N" SELVID_PTR "AD_N@Z";

TEST_F(Identification, ChassisSourcesFallThroughMissingAndBlankValues) {
  // Result 0 comes with a chassis ID and 4 means that no source had one. WMI is asked first, and
  // SMBIOS is used when WMI fails or its value counts as missing.
  const struct {
    const char* script;
    int result;
    const char* chassis;
  } rows[] = {
      {"WMI.2=W-1\nSMBIOS.2=S-1\n", 0, "W-1"},
      {"WMI.2=<fail>\nSMBIOS.2=S-1\n", 0, "S-1"},
      {"WMI.2=\nSMBIOS.2=S-1\n", 0, "S-1"},
      {"WMI.2=      \nSMBIOS.2=S-1\n", 0, "S-1"},  // 1 to 30 blanks are missing
      {"WMI.2=                               \nSMBIOS.2=S-1\n", 0, "                               "},  // 31
      {"WMI.0=Model A\nSMBIOS.2=  \n", 4, ""},  // no Zarn server, no Windows PE: nothing found
  };
  for (const auto& row : rows) {
    Script(row.script);
    EXPECT_EQ(std::make_pair(row.result, std::string(row.chassis)), Text(kChassisId, false)) << row.script;
    // Without a System-ID file there is no abstract ID to prefer, so the general and the native
    // reader must agree on every row.
    EXPECT_EQ(std::make_pair(row.result, std::string(row.chassis)), Text(kNativeChassisId, false)) << row.script;
  }
  Script("WMI.2=W-1\nSMBIOS.2=S-1\n");
  // Publishing is requested here on purpose: the checks at the end of the test show that neither
  // the environment nor the registry was touched by it.
  EXPECT_EQ(std::make_pair(0, std::string("W-1")), Text(kWmiChassisId, true));
  EXPECT_EQ(std::make_pair(0, std::string("S-1")), Text(kSmbiosChassisId, true));
  Script("WMI.2=   \nSMBIOS.2=<fail>\n");
  EXPECT_EQ(4, Text(kWmiChassisId, false).first);
  EXPECT_EQ(4, Text(kSmbiosChassisId, false).first);
  EXPECT_EQ("<unset>", Environment("CHASSISID"));  // the single-source readers never publish
  EXPECT_EQ("<no key>", DornikValue("Chassis"));
}

TEST_F(Identification, ModelNameIsTrimmedAtItsEndAndPublishedAsDelivered) {
  Script("WMI.0=  Model \"X\"\t \n");
  // Each quotation mark becomes a blank, then blanks and tabs are cut from the end only. The
  // opening mark therefore leaves two blanks between "Model" and "X", the closing one disappears
  // with the tab, and the two leading blanks stay. The environment variable receives the text
  // before these changes.
  EXPECT_EQ(std::make_pair(0, std::string("  Model  X")), Text(kModelName, false));
  EXPECT_EQ("<unset>", Environment("CHASSISMODEL"));
  EXPECT_EQ(std::make_pair(0, std::string("  Model  X")), Text(kModelName, true));
  EXPECT_EQ("  Model \"X\"\t ", Environment("CHASSISMODEL"));
  Script("WMI.0=   \n");
  EXPECT_EQ(4, Text(kModelName, false).first);
}

TEST_F(Identification, AHyperVModelIsTheChassisIdWithoutTheSystemIdFile) {
  // Three sources compete here: the model name, a native chassis ID and a System-ID row for this
  // board. The model wins over both.
  Script("WMI.0=Virtual Machine\nWMI.2=NATIVE\nSMBIOS.1=D9999\n");
  SystemIds("D9999 | | MAPPED | | no\n");  // would map every chassis if it were read
  EXPECT_EQ(std::make_pair(0, std::string("Virtual Machine")), Text(kChassisId, true));
  EXPECT_TRUE(Rows().empty()) << "the System-ID file was read";
  EXPECT_EQ("Virtual Machine", DornikValue("Chassis"));
  EXPECT_EQ("<unset>", Environment("CHASSISID"));  // not published on this path
  EXPECT_EQ("Virtual Machine", Environment("CHASSISMODEL"));
  EXPECT_TRUE(Predicate("?Is_Virtual_Machine@@YA_N_N@Z", false));
  EXPECT_EQ(1, Condition(7, nullptr));
  // D9999 is an ordinary board, so the machine counts as virtual through its model name alone.
  EXPECT_FALSE(Predicate("?Is_Virtual_Systemboard@@YA_N_N@Z", false));
  EXPECT_EQ(std::make_pair(0, std::string("Virtual Machine")), Text(kNativeChassisId, false));
}

TEST_F(Identification, VirtualBoardsAndChassisFamilies) {
  Script("SMBIOS.1=440BX Desktop Reference Platform\nWMI.2=PVX-1000\n");
  EXPECT_TRUE(Predicate("?Is_Virtual_Systemboard@@YA_N_N@Z", false));
  EXPECT_TRUE(Predicate("?Is_Virtual_Machine@@YA_N_N@Z", false));
  EXPECT_TRUE(Predicate("?Is_PVX_Chassis@@YA_N_N@Z", false));
  // The board text has a capital D, so its D-number runs from there.
  EXPECT_EQ(std::make_pair(true, std::string("Desktop Reference Platform")), DNumber(false));
  // This text has no capital D where a D-number could start, so the whole text is returned because
  // the board is a virtual one. An ordinary board without a capital D has no D-number, as
  // "x12345-b1" shows in the next test.
  Script("SMBIOS.1=HVM domU\n");
  EXPECT_EQ(std::make_pair(true, std::string("HVM domU")), DNumber(false));  // a virtual board is its own
  // The board is ordinary, so the board test says no while the machine test still says yes.
  Script("SMBIOS.1=X77\nWMI.2=HVM domU\n");
  EXPECT_FALSE(Predicate("?Is_Virtual_Systemboard@@YA_N_N@Z", false));
  EXPECT_TRUE(Predicate("?Is_Virtual_Machine@@YA_N_N@Z", false));  // by the chassis ID
  EXPECT_FALSE(Predicate("?Is_PVX_Chassis@@YA_N_N@Z", false));
  Script("SMBIOS.1=X77\nWMI.2=RX300\n");
  EXPECT_FALSE(Predicate("?Is_Virtual_Machine@@YA_N_N@Z", false));
  EXPECT_EQ(0, Condition(7, nullptr));
}

TEST_F(Identification, BoardTextGivesTheDNumberAndItsStoredForm) {
  Script("SMBIOS.1=X12345-D1234-A10\n");
  // The D-number starts at the capital D and runs to the end: "X12345-D1234-A10" gives
  // "D1234-A10".
  EXPECT_EQ(std::make_pair(true, std::string("D1234-A10")), DNumber(false));
  EXPECT_EQ("<unset>", Environment("SACHNUMMER"));
  EXPECT_EQ("<no key>", DornikValue("systemBoard"));

  EXPECT_EQ(std::make_pair(true, std::string("D1234-A10")), DNumber(true));
  // The registry holds the D-number and the full board text joined by " == ", while the
  // environment gets the full text alone. When both are the same, as with "D3348-B2" below, the
  // registry holds the text once.
  EXPECT_EQ("D1234-A10 == X12345-D1234-A10", DornikValue("systemBoard"));
  EXPECT_EQ("X12345-D1234-A10", Environment("SACHNUMMER"));

  Script("SMBIOS.1=D3348-B2\n");
  EXPECT_EQ(std::make_pair(true, std::string("D3348-B2")), DNumber(true));
  EXPECT_EQ("D3348-B2", DornikValue("systemBoard"));

  Script("SMBIOS.1=x12345-b1\nWMI.1=D5555\n");  // SMBIOS first: no capital D, not virtual
  // WMI would offer D5555, but it is only asked when SMBIOS delivers nothing. An SMBIOS text
  // without a D-number still counts as delivered, so the search ends there.
  EXPECT_FALSE(DNumber(false).first);
  EXPECT_EQ(0, Condition(1, "ignored"));
  Script("SMBIOS.1=<fail>\nWMI.1=D5555\n");
  EXPECT_EQ(std::make_pair(true, std::string("D5555")), Board(kBoardInfo, false));
  EXPECT_EQ(std::make_pair(true, std::string("D5555")), Board(kWmiBoardInfo, false));
  EXPECT_FALSE(Board(kSmbiosBoardInfo, false).first);
}

TEST_F(Identification, ConditionOneIgnoresItsTextAndPublishes) {
  Script("SMBIOS.1=X1-D4711\n");
  // This condition takes no publish argument and always publishes on success, which the
  // environment and registry checks below rely on.
  EXPECT_EQ(1, Condition(1, nullptr));
  EXPECT_EQ(1, Condition(1, "board=\"nothing like it\""));
  EXPECT_EQ("X1-D4711", Environment("SACHNUMMER"));
  EXPECT_EQ("D4711 == X1-D4711", DornikValue("systemBoard"));
  Script("");
  EXPECT_EQ(0, Condition(1, nullptr));
}

TEST_F(Identification, ChassisListsTrimTheirElements) {
  Script("WMI.2=CD1234\nSMBIOS.1=D1234-A1\n");
  // An element accepts the chassis when the chassis ID begins with it, in the same case: "CD"
  // accepts "CD1234", "cd" does not. Blanks and quotation marks around an element are cut. In
  // ",AB, ,XY" neither name fits, so the list is accepted through an empty element, which begins
  // every ID; the commas at the end of "AB," and "AB,," add no such element.
  const struct {
    const char* list;
    bool accepted;
  } lists[] = {
      {"AB, CD", true}, {"AB,", false}, {"AB,,", false}, {",AB, ,XY", true}, {" \"CD\" ", true}, {"cd", false}, {"", false},
  };
  for (const auto& list : lists) EXPECT_EQ(list.accepted, ListTest(kValidChassis, list.list, false)) << list.list;
  // Boards are compared the same way: "D1234" begins "D1234-A1", but "D12345" is longer than the
  // part that agrees.
  EXPECT_TRUE(ListTest(kValidBoard, "D9, D1234", false));
  EXPECT_FALSE(ListTest(kValidBoard, "D12345", false));
}

TEST_F(Identification, ValidSystemCombinesBoardAndChassisByTheWordsPresent) {
  Script("WMI.2=CD1234\nSMBIOS.1=X-D1234-A1\n");
  // A word that is present must match, and a word that is absent is not asked for. A text with
  // neither word is invalid, so an empty condition does not accept every system.
  const struct {
    const char* text;
    int valid;
  } texts[] = {
      {"board=\"D1234\" chassis=\"CD\"", 1},
      {"board=\"D9\" chassis=\"CD\"", 0},
      {"board=\"D1234\" chassis=\"AB\"", 0},
      {"board=\"D1234\"", 1},  // no chassis word: the board alone
      {"chassis=\"AB,CD\"", 1},
      {"nothing=\"x\"", 0},
      {"", 0},
  };
  for (const auto& text : texts) EXPECT_EQ(text.valid, Condition(0, text.text)) << text.text;
  // This export only asks whether the IDs named in the text can be read. The lists themselves are
  // not compared, so "anything" and even an empty chassis list pass.
  EXPECT_TRUE(ListTest(kIdsAvailable, "board=\"anything\" chassis=\"\"", false));
  Script("SMBIOS.1=X-D1234-A1\n");  // no chassis source
  EXPECT_FALSE(ListTest(kIdsAvailable, "board=\"x\" chassis=\"y\"", false));
  EXPECT_TRUE(ListTest(kIdsAvailable, "board=\"x\"", false));
}

TEST_F(Identification, PublishingLeavesEnvironmentAndRegistryAndNothingWithoutIt) {
  Script("WMI.0=PRIMERGY RX300 S8\nWMI.2=ABC\nSMBIOS.1=S26361-D2939-A1\n");
  EXPECT_EQ(1, Condition(0, "board=\"D2939\" chassis=\"ABC\""));
  // The model is published too, although the condition text names only board and chassis.
  EXPECT_EQ("PRIMERGY RX300 S8", Environment("CHASSISMODEL"));
  EXPECT_EQ("S26361-D2939-A1", Environment("SACHNUMMER"));
  EXPECT_EQ("ABC", Environment("CHASSISID"));
  EXPECT_EQ("ABC", DornikValue("Chassis"));
  EXPECT_EQ("D2939-A1 == S26361-D2939-A1", DornikValue("systemBoard"));
  // Programs the host starts later inherit the values.
  EXPECT_EQ(7, selviddtest::RunToEnd(
                   "cmd.exe /c if \"%CHASSISID%|%SACHNUMMER%\"==\"ABC|S26361-D2939-A1\" (exit 7) else (exit 3)"));
  // Takes back what the first half published; otherwise the checks below would find the old values
  // and could not show that the second call left nothing.
  selviddtest::DeleteMachineKeyTree(kVantrel);
  ForgetPublished();

  EXPECT_TRUE(ListTest(kValidSystem, "board=\"D2939\" chassis=\"ABC\"", false));
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;
  EXPECT_FALSE(selviddtest::MachineKeyExists(kVantrel));
}

TEST_F(Identification, SystemIdFileRowsAndCells) {
  // No System-ID file has been written yet, and 50 is the answer for that.
  EXPECT_EQ(50, ReadSystemIds());
  // Lines starting with "#" and a blank are skipped as comments, but the ruler starts with "#-"
  // and becomes a row. Two bars side by side give no cell, so later cells move left, while a cell
  // of blanks between bars stays as an empty cell and keeps its column. That leaves 6 rows: the
  // ruler, D1234, D5678, "D1234||AB", the quoted cell and the long cell.
  SystemIds(
      "# D-Number   | Chassis    | Abstract   | Model            | Blade\n"
      "#------------+------------+------------+------------------+------\n"
      "D1234        | AB1        | AB         |                  | no\n"
      "D5678        | 'CD 2'     | CD         | Model X          | yes\n"
      "D1234||AB\n"
      "| 'AB'C' |\n"
      "D-THIS-CELL-IS-FAR-TOO-LONG | x\n"
      "# a comment | skipped\n"
      "|||");  // no cell at all (the last line has no line feed): skipped
  EXPECT_EQ(0, ReadSystemIds());
  const std::vector<SystemIdRow> rows = Rows();
  ASSERT_EQ(6u, rows.size());
  EXPECT_STREQ("#------------+-----", rows[0].d_number);  // a ruler is read like a row, cut to 19
  EXPECT_STREQ("D1234", rows[1].d_number);
  EXPECT_STREQ("AB1", rows[1].chassis_id);
  EXPECT_STREQ("AB", rows[1].abstract_chassis_id);
  EXPECT_STREQ("", rows[1].model_name);
  EXPECT_STREQ("no", rows[1].blade);
  EXPECT_STREQ("CD 2", rows[2].chassis_id);
  EXPECT_STREQ("Model X", rows[2].model_name);
  EXPECT_STREQ("yes", rows[2].blade);
  EXPECT_STREQ("AB", rows[3].chassis_id);  // the empty column vanished
  EXPECT_STREQ("", rows[3].abstract_chassis_id);
  // The empty column before the first bar vanishes, so the quoted cell becomes the D-number. The
  // quoted text ends at the second quotation mark, which drops the "C".
  EXPECT_STREQ("AB", rows[4].d_number);
  EXPECT_STREQ("D-THIS-CELL-IS-FAR-", rows[5].d_number);  // cut to 19 characters

  EXPECT_EQ(0, ReadSystemIds());
  EXPECT_EQ(12u, Rows().size());  // the list grows on every read
}

TEST_F(Identification, AbstractChassisIdFromTheFirstMatchingRow) {
  // A row fits when its board and chassis cells begin the real values and its model, if it has
  // one, is the machine's model. A row without an abstract ID is passed over. For CD1 with Model X
  // the second row is skipped and the third gives ABSTRACT-CD; with Model Y the third does not fit
  // and the fourth, which names no model, gives ABSTRACT-CD2.
  SystemIds(
      "D1234 | AB  | ABSTRACT-AB | | no\n"
      "D1234 | CD  |             | | no\n"
      "D1234 | CD  | ABSTRACT-CD | Model X | no\n"
      "D1234 | CD  | ABSTRACT-CD2 | | no\n");
  const struct {
    const char* script;
    const char* chassis;
  } rows[] = {
      {"SMBIOS.1=X-D1234-A1\nWMI.2=AB77\n", "ABSTRACT-AB"},
      {"SMBIOS.1=X-D1234-A1\nWMI.2=CD1\nWMI.0=Model X\n", "ABSTRACT-CD"},
      {"SMBIOS.1=X-D1234-A1\nWMI.2=CD1\nWMI.0=Model Y\n", "ABSTRACT-CD2"},
      {"SMBIOS.1=X-D1234-A1\nWMI.2=EF1\n", "EF1"},  // no row: the native value
      {"SMBIOS.1=X-D9-A1\nWMI.2=AB77\n", "AB77"},
  };
  for (const auto& row : rows) {
    Script(row.script);
    EXPECT_EQ(std::make_pair(0, std::string(row.chassis)), Text(kAbstractChassisId, false)) << row.script;
    EXPECT_EQ(std::make_pair(0, std::string(row.chassis)), Text(kChassisId, false)) << row.script;
  }
  Script("SMBIOS.1=X-D1234-A1\nWMI.2=AB77\n");
  EXPECT_EQ(std::make_pair(0, std::string("ABSTRACT-AB")), Text(kChassisId, true));
  EXPECT_EQ("ABSTRACT-AB", DornikValue("Chassis"));
  EXPECT_EQ("<unset>", Environment("CHASSISID"));  // the abstract path stores, it does not publish
  Script("WMI.2=AB77\n");                           // no board: no abstract mapping
  // The abstract reader has nothing to look up without a D-number and answers 4, while the general
  // reader goes on to the native chassis ID.
  EXPECT_EQ(4, Text(kAbstractChassisId, false).first);
  EXPECT_EQ(std::make_pair(0, std::string("AB77")), Text(kChassisId, false));
}

TEST_F(Identification, StoredChassisIsUsedOnlyWhenAllowedAndNotBlank) {
  // Both rows have the same board, so the abstract ID returned tells which chassis ID was used:
  // "STORED9" from the registry leads to FROM-STORED, and "HW1" from WMI leads to FROM-HW.
  SystemIds("D1234 | STORED | FROM-STORED | | no\nD1234 | HW | FROM-HW | | no\n");
  Script("SMBIOS.1=X-D1234-A1\nWMI.2=HW1\n");
  {
    selviddtest::TemporaryMachineKey key(kDornik);
    selviddtest::RegistryValuesBackup values(kDornik, {"Chassis", "systemBoard"});
    ASSERT_TRUE(values.SetString("Chassis", "STORED9"));
    ASSERT_TRUE(values.SetString("systemBoard", "D1234-A1 == X-D1234-A1"));
    EXPECT_EQ(std::make_pair(0, std::string("FROM-HW")), Text(kAbstractChassisId, false));  // switch off
    IDsFromRegistry() = true;
    EXPECT_EQ(std::make_pair(0, std::string("FROM-STORED")), Text(kAbstractChassisId, false));

    char name[] = "systemBoard";
    char out[512] = {};
    bool found = false;
    auto stored = Bind<bool (*)(char*, char*, bool, bool*)>("?Get_System_Info_REGISTRY@@YA_N" SELVID_PTR "AD0_N" SELVID_PTR
                                                            "A_N@Z");
    EXPECT_TRUE(stored(name, out, true, &found));
    EXPECT_TRUE(found);
    // The stored text is split at "==" and the blanks around it are kept. The caller therefore
    // gets the D-number with a blank behind it, and the environment gets the board text with a
    // blank before it.
    EXPECT_STREQ("D1234-A1 ", out);
    EXPECT_EQ(" X-D1234-A1", Environment("SACHNUMMER"));
    char chassisName[] = "Chassis";
    EXPECT_TRUE(stored(chassisName, out, true, &found));
    EXPECT_STREQ("STORED9", out);
    EXPECT_EQ("STORED9", Environment("CHASSISID"));

    ASSERT_TRUE(values.SetString("Chassis", "      "));  // blank: the hardware sources decide
    EXPECT_EQ(std::make_pair(0, std::string("FROM-HW")), Text(kAbstractChassisId, false));
    IDsFromRegistry() = false;
    EXPECT_FALSE(stored(chassisName, out, false, &found));
  }
}

TEST_F(Identification, BladeTestTakesTheFirstRowOfTheBoard) {
  Script("SMBIOS.1=X-D1234-A1\n");
  SystemIds("D1234 | AB | AB | | yes\n");
  EXPECT_TRUE(Bind<bool (*)()>("?Is_Blade_System@@YA_NXZ")());
  EXPECT_EQ(1, Condition(6, nullptr));
  EXPECT_TRUE(Bind<bool (*)()>("?Is_Blade_System@@YA_NXZ")());  // a second read doubles the list
  // Each of the three calls above read the file once more and appended its single row: 1 + 1 + 1 =
  // 3.
  EXPECT_EQ(3u, Rows().size());

  // Needed because the list only grows: the row read earlier would stay in front and decide again,
  // whatever the new file says.
  Reload();
  SystemIds("\nD1234 | AB | AB | | yes\n");  // an empty first line matches every board
  // The empty row comes first and its blade cell is empty too, so the "yes" in the row behind it
  // is never reached.
  EXPECT_FALSE(Bind<bool (*)()>("?Is_Blade_System@@YA_NXZ")());
  Script("SMBIOS.1=X-D9-A1\n");
  Reload();
  SystemIds("D1234 | AB | AB | | yes\n");
  EXPECT_FALSE(Bind<bool (*)()>("?Is_Blade_System@@YA_NXZ")());  // no row for this board
}

// Values found but not stored still reach the caller. Under a volatile "Vantrel" key the Dornik
// key cannot be created (a volatile key holds only volatile keys), so no value can be stored.
TEST_F(Identification, FoundValuesReachTheCallerWhenTheyCannotBeStored) {
  {
    win::RegKey volatileKey;
    // The key outlives its handle: a volatile key stays until it is deleted or the system shuts
    // down. TearDown removes it with the rest of the tree.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVantrel.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                               KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, volatileKey.receive(), nullptr));
  }
  SystemIds("D1234 | AB | ABSTRACT-AB | | no\n");
  Script("SMBIOS.1=X-D1234-A1\nWMI.2=AB77\n");
  EXPECT_EQ(std::make_pair(false, std::string("D1234-A1")), DNumber(true));
  // The abstract mapping needs a stored D-number, so the chassis ID comes from WMI, whose
  // value cannot be stored either.
  EXPECT_EQ(std::make_pair(4, std::string()), Text(kAbstractChassisId, true));
  // 55 means that a chassis ID was found but could not be stored, unlike 4, where none was found.
  // The environment variable is set all the same, since it does not depend on the registry.
  EXPECT_EQ(std::make_pair(55, std::string("AB77")), Text(kChassisId, true));
  EXPECT_EQ("AB77", Environment("CHASSISID"));
  EXPECT_EQ("<no key>", DornikValue("Chassis"));
  Script("WMI.0=Virtual Machine\n");
  EXPECT_EQ(std::make_pair(55, std::string("Virtual Machine")), Text(kChassisId, true));
  // Without publishing nothing is stored, so nothing fails.
  EXPECT_EQ(std::make_pair(0, std::string("Virtual Machine")), Text(kChassisId, false));
}

// A stored text that fills the whole read without a terminating zero still ends inside the
// caller's buffer.
TEST_F(Identification, StoredTextsEndInsideTheCallersBuffer) {
  selviddtest::TemporaryMachineKey key(kDornik);
  selviddtest::RegistryValuesBackup values(kDornik, {"Chassis"});
  // 256 characters and no zero among them, so whatever ends the text in the caller's buffer must
  // come from the reader.
  ASSERT_TRUE(values.SetBinary("Chassis", std::vector<unsigned char>(256, 'A')));
  char keyPath[] = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
  char name[] = "Chassis";
  for (const char* reader : {"?getSubKeyValue@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z",
                             "?getSubKeyValue_X64@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z",
                             "?getRegistryValue@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z"}) {
    const struct {
      unsigned size;
      // The reader keeps room for the ending zero. Up to a size of 256 the text is cut to size -
      // 1, so 10 gives 9 and 1 gives 0; from 257 on all 256 characters fit. A cut text still
      // counts as success with result 0.
      std::size_t length;
    } sizes[] = {{256, 255}, {10, 9}, {257, 256}, {512, 256}, {1, 0}};
    for (const auto& size : sizes) {
      char out[600];
      // Filled with "x" instead of zeros, so a missing end shows up as a longer text and is not
      // hidden by the buffer's own zeros.
      std::memset(out, 'x', sizeof(out));
      EXPECT_EQ(0, (Bind<int (*)(char*, char*, int, void*, unsigned)>(reader)(keyPath, name, REG_SZ, out, size.size)))
          << reader;
      EXPECT_EQ(size.length, strnlen(out, sizeof(out))) << reader << " size " << size.size;
    }
  }
  IDsFromRegistry() = true;
  char out[512];
  std::memset(out, 'x', sizeof(out));
  bool found = false;
  EXPECT_TRUE((Bind<bool (*)(char*, char*, bool, bool*)>("?Get_System_Info_REGISTRY@@YA_N" SELVID_PTR "AD0_N" SELVID_PTR
                                                         "A_N@Z")(name, out, false, &found)));
  // This export is not told the buffer size, so the check is that it ends the text itself right
  // after the 256 stored characters.
  EXPECT_EQ(std::string(256, 'A'), std::string(out, strnlen(out, sizeof(out))));
}

}  // namespace
