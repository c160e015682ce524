// The export surface as the setup engine sees it: Selvid.dll loaded by file name, every
// export bound by its decorated name and called.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidModule.h"

namespace {

// Stand-ins for the record types the exports point to; only their addresses cross.
struct HbaWwn {
  unsigned char wwn[8];
};

// Holds one loaded module per test. The names use SELVID_PTR where a pointer type occurs, because
// the 64-bit decoration of a pointer differs from the 32-bit one.
class SelvidExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(selvid_.Loaded()) << "Selvid.dll not loadable, error " << ::GetLastError(); }

  template <typename Function>
  Function Bind(const char* name) {
    // Function has to repeat the export's real signature. The lookup goes by text, so the compiler
    // cannot notice a wrong parameter list.
    Function function = selvid_.Get<Function>(name);
    // A missing export fails the test instead of being called.
    if (function == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return function;
  }

  SelvidModule selvid_;
};

// Asks for index 0, 1, 2 and so on until the export answers null, as a caller that does not know
// the count would. The limit of 100 ends the loop if null never comes.
std::vector<std::string> EnumerateAliases(AliasFunction alias) {
  std::vector<std::string> texts;
  for (unsigned index = 0; index < 100; ++index) {
    char buffer[64];
    // The filler shows whether the call that returns null wrote to the buffer. The longest
    // expected text, "Is Competing Application installed ?", takes 37 bytes with its terminator
    // and fits into the 64.
    std::memset(buffer, 'x', sizeof(buffer));
    char* result = alias(index, buffer);
    if (result == nullptr) {
      EXPECT_EQ('x', buffer[0]) << "the buffer must stay untouched at the end";
      break;
    }
    // The text has to be written to the caller's buffer, not returned from storage inside the
    // module.
    EXPECT_EQ(buffer, result);
    texts.emplace_back(result);
  }
  return texts;
}

TEST_F(SelvidExports, EnumeratesConditionsAndExecutionsUntilNull) {
  const std::vector<std::string> conditions = EnumerateAliases(Bind<AliasFunction>("GetConditionAlias"));
  // The position in this list is the number of the export: entry 5, "Is W2K8 R2 OS ?", belongs to
  // GetCondition_5. Reordering the aliases would attach them to the wrong functions.
  const std::vector<std::string> expectedConditions = {
      "Valid System ?",      "Chassis and/or D-Number found ?", "Is Zarn available ?",
      "Is WinPE OS ?",       "Valid Windows ?",                 "Is W2K8 R2 OS ?",
      "Is Blade System ?",   "Is Virtual Machine ?",            "Is Competing Application installed ?"};
  EXPECT_EQ(expectedConditions, conditions);
  const std::vector<std::string> executions = EnumerateAliases(Bind<AliasFunction>("GetExecutionAlias"));
  const std::vector<std::string> expectedExecutions = {"Extract File",         "Create gf.arg File",
                                                       "Extract gf.par File",  "Extract rel_note.txt File",
                                                       "Display String",       "Show Help"};
  EXPECT_EQ(expectedExecutions, executions);
  // Nine aliases need the exports 0 to 8; the six executions need 0 to 5.
  for (int i = 0; i <= 8; ++i)
    EXPECT_NE(nullptr, selvid_.Address(("GetCondition_" + std::to_string(i)).c_str())) << i;
  for (int i = 0; i <= 5; ++i)
    EXPECT_NE(nullptr, selvid_.Address(("SetExecution_" + std::to_string(i)).c_str())) << i;
}

TEST_F(SelvidExports, EveryListedNameResolvesAndOurOwnNamesDoNot) {
  std::ifstream list(SELVID_EXPORT_LIST);
  ASSERT_TRUE(list.good()) << SELVID_EXPORT_LIST;
  int names = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The name runs up to the first tab. Without a tab, find gives npos and the whole line is the
    // name.
    const std::string name = line.substr(0, line.find('\t'));
    EXPECT_NE(nullptr, selvid_.Address(name.c_str())) << name;
    ++names;
  }
  // The fixed count catches a list that lost entries, where each remaining name would still
  // resolve. Blank lines and lines starting with # are not counted.
  EXPECT_EQ(107, names);
  // Plain names and the GCC-style mangled form of Is_Valid_System must not be visible beside the
  // decorated ones.
  for (const char* internal : {"Is_Valid_System", "VerboseLevel", "_Z15Is_Valid_SystemPcb", "DllMain", "fnSelvid"})
    EXPECT_EQ(nullptr, selvid_.Address(internal)) << internal;
}

TEST_F(SelvidExports, VariablesHoldTheirInitialValues) {
  // Variable gives the address of the module's own variable, so the type has to fit the decorated
  // name: H is an int and _N a bool.
  EXPECT_EQ(6, *selvid_.Variable<int>("?VerboseLevel@@3HA"));
  EXPECT_FALSE(*selvid_.Variable<bool>("?PrintDebugOnScreen@@3_NA"));
  EXPECT_FALSE(*selvid_.Variable<bool>("?ExternalDebugControl@@3_NA"));
  EXPECT_FALSE(*selvid_.Variable<bool>("?IDsFromRegistry@@3_NA"));
  EXPECT_EQ(0, *selvid_.Variable<int>("?nSelvid@@3HA"));
  // The list pointer is null until something has filled it.
  EXPECT_EQ(nullptr, *selvid_.Variable<void*>("?fc_config_entry_list@@3" SELVID_PTR "A" SELVID_PTR "A"
                                              "Ufc_config_file_entry@@" SELVID_PTR_DATA));
}

TEST_F(SelvidExports, SampleClassAndVersion) {
  EXPECT_EQ(11106, Bind<int (*)()>("GetDllVersion")());
  EXPECT_EQ(42, Bind<int (*)()>("?fnSelvid@@YAHXZ")());
  // The members take the object first (in the register the member convention uses) and return it.
#ifdef _WIN64
  alignas(8) unsigned char object[8] = {};
  alignas(8) unsigned char other[8] = {};
  auto construct = Bind<void* (*)(void*)>("??0CSelvid@@QEAA@XZ");
  auto assign = Bind<void* (*)(void*, const void*)>("??4CSelvid@@QEAAAEAV0@AEBV0@@Z");
  EXPECT_EQ(object, construct(object));
  // Assignment returns the left object, not the source.
  EXPECT_EQ(object, assign(object, other));
#else
  // In 32-bit code the object travels in a register that a plain function pointer does not fill,
  // so the members are looked up but not called.
  EXPECT_NE(nullptr, selvid_.Address("??0CSelvid@@QAE@XZ"));
  EXPECT_NE(nullptr, selvid_.Address("??4CSelvid@@QAEAAV0@ABV0@@Z"));
#endif
}

TEST_F(SelvidExports, WindowsFamilyAnswersFromThisSystem) {
  // Starting at -1 makes a number that was never written fail the checks below.
  int major = -1, minor = -1, build = -1;
  EXPECT_EQ(0, Bind<int (*)(int*, int*, int*)>("?GetWindowsVersion@@YAH" SELVID_PTR "AH00@Z")(&major, &minor, &build));
  EXPECT_GE(major, 5);
  char text[512] = {};
  int m2 = -1, n2 = -1, b2 = -1;
  // The call stands in extra parentheses because the commas between the template arguments would
  // otherwise split the macro's arguments. The registry route must give the same three numbers as
  // GetWindowsVersion.
  EXPECT_TRUE((Bind<bool (*)(char*, int, int*, int*, int*)>(
      "?Get_Windows_Version_Info_REGISTRY@@YA_N" SELVID_PTR "ADH" SELVID_PTR "AH11@Z")(text, 512, &m2, &n2, &b2)));
  EXPECT_EQ(major, m2);
  EXPECT_EQ(minor, n2);
  EXPECT_EQ(build, b2);
  char key[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  char value[] = "CurrentBuildNumber";
  char data[512] = {};
  EXPECT_EQ(0, (Bind<int (*)(char*, char*, int, void*, unsigned)>(
                   "?getRegistryValue@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z")(key, value, 1, data, sizeof(data))));
  // The registry keeps the build as text, so the number is converted first: 19045 is compared as
  // "19045".
  EXPECT_EQ(std::to_string(build), data);

  // The bounds are wide enough to include the system the test runs on.
  char range[] = "winminver=\"5.0\" winmaxver=\"99.0\"";
  EXPECT_TRUE(Bind<bool (*)(char*)>("?Is_Valid_Windows@@YA_N" SELVID_PTR "AD@Z")(range));
  char low[] = "5.0";
  char high[] = "99.0";
  EXPECT_TRUE(Bind<bool (*)(char*)>("?Is_GreaterEqual_WinMinVer@@YA_N" SELVID_PTR "AD@Z")(low));
  EXPECT_TRUE(Bind<bool (*)(char*)>("?Is_LessEqual_WinMaxVer@@YA_N" SELVID_PTR "AD@Z")(high));
  // With 5.0 as the upper bound the answer must be false, which relies on a system newer than 5.0.
  EXPECT_FALSE(Bind<bool (*)(char*)>("?Is_LessEqual_WinMaxVer@@YA_N" SELVID_PTR "AD@Z")(low));

  // A 64-bit process runs on 64-bit Windows.
  EXPECT_TRUE(Bind<bool (*)()>("?isOSTypeX64@@YA_NXZ")());
  EXPECT_FALSE(Bind<bool (*)()>("?isOSTypeX86@@YA_NXZ")());
  EXPECT_FALSE(Bind<bool (*)()>("?Is_WinPE_OS@@YA_NXZ")());

  // Exactly one of the named releases matches the registry's version, or none.
  const bool is2012 = Bind<bool (*)()>("?isWindows2012@@YA_NXZ")();
  const bool is2012R2 = Bind<bool (*)()>("?isWindows2012R2@@YA_NXZ")();
  const bool is2016 = Bind<bool (*)()>("?isWindows2016@@YA_NXZ")();
  // Each answer is checked in both directions: true on the matching version and false on the
  // others.
  EXPECT_EQ(major == 6 && minor == 2, is2012);
  EXPECT_EQ(major == 6 && minor == 3, is2012R2);
  // Later Windows releases also report 10.0, so this answer is true there as well.
  EXPECT_EQ(major == 10 && minor == 0, is2016);
  // The two families of names must agree with each other for the same release.
  EXPECT_EQ(is2012, Bind<bool (*)()>("?Is_Win2012_OS@@YA_NXZ")());
  EXPECT_EQ(is2012R2, Bind<bool (*)()>("?Is_Win2012R2_OS@@YA_NXZ")());
  EXPECT_EQ(is2016, Bind<bool (*)()>("?Is_Win2016_OS@@YA_NXZ")());
  const bool is2008R2 = Bind<bool (*)()>("?isWindows2008R2@@YA_NXZ")();
  EXPECT_EQ(is2008R2, Bind<bool (*)()>("?Is_Win2008R2_OS@@YA_NXZ")());
  // Adds the three answers as 0 or 1. They name different releases, so a sum of 2 would mean that
  // one system was taken for two.
  const int versionCallTrue = int(Bind<bool (*)()>("?Is_Win2000_OS@@YA_NXZ")()) +
                              int(Bind<bool (*)()>("?Is_WinXP_OS@@YA_NXZ")()) + int(is2008R2);
  EXPECT_LE(versionCallTrue, 1);
  // The numbered condition passes on the answer of the function behind it as 1 or 0.
  EXPECT_EQ(is2008R2 ? 1 : 0, Bind<ConditionFunction>("GetCondition_5")(0, 0, nullptr));
  EXPECT_EQ(0, Bind<ConditionFunction>("GetCondition_3")(0, 0, nullptr));
  // This condition reads its range from the third argument, in the same winminver and winmaxver
  // form as Is_Valid_Windows.
  EXPECT_EQ(1, Bind<ConditionFunction>("GetCondition_4")(0, 0, range));
}

TEST_F(SelvidExports, FileAndDebugFamilies) {
  const std::string pattern = testsupport::ThisProgramFolder() + "Selv*.dll";
  // The export takes char*, so the pattern is copied into a writable buffer with a terminator of
  // its own.
  std::vector<char> patternText(pattern.begin(), pattern.end());
  patternText.push_back('\0');
  char name[512] = {};
  auto findFirst = Bind<bool (*)(char*, char*)>("?DLL_FindFirstFile@@YA_N" SELVID_PTR "AD0@Z");
  EXPECT_TRUE(findFirst(patternText.data(), name));
  // The result is the bare file name without the folder.
  EXPECT_STREQ("Selvid.dll", name);
  char nothing[] = "Z:\\no\\such\\folder\\*.none";
  EXPECT_FALSE(findFirst(nothing, name));

  // With the log file off there is no stream, so both print functions below get null and answer
  // false even at level 1.
  EXPECT_EQ(nullptr, Bind<FILE* (*)()>("?OpenDebugFile@@YA" SELVID_PTR "AU_iobuf@@XZ")());
  char message[] = "\nnot written";
  EXPECT_FALSE((Bind<bool (*)(int, char*, FILE*)>("?PrintDebug@@YA_NH" SELVID_PTR "AD" SELVID_PTR "AU_iobuf@@@Z")(
      1, message, nullptr)));
  EXPECT_FALSE((Bind<bool (*)(int, char*, FILE*)>("?PrintDbgStd@@YA_NH" SELVID_PTR "AD" SELVID_PTR "AU_iobuf@@@Z")(
      1, message, nullptr)));
  auto closeDebug = Bind<int (*)(int)>("?CloseDebugFile@@YAHH@Z");
  EXPECT_EQ(1, closeDebug(0));
  // Closing succeeds although no file was ever opened.
  EXPECT_EQ(0, closeDebug(1));
  *selvid_.Variable<bool>("?ExternalDebugControl@@3_NA") = true;
  // While external control is on, the answer is 2 even with nothing open. The flag is cleared
  // afterwards because other checks expect it to be false.
  EXPECT_EQ(2, closeDebug(1));
  *selvid_.Variable<bool>("?ExternalDebugControl@@3_NA") = false;
  // Only checks that the call can be made and returns.
  Bind<void (*)()>("?PrintDLLVersion@@YAXXZ")();
}

TEST_F(SelvidExports, FcHelpers) {
  // The bytes include 0x00 and 0x0F, which show that each byte is printed with two digits.
  HbaWwn wwn = {{0x20, 0x00, 0x00, 0x25, 0xB5, 0xAA, 0x00, 0x0F}};
  char text[512] = {};
  auto printWwn = Bind<char* (*)(HbaWwn*, char*)>("?PrintWWN@@YA" SELVID_PTR "AD" SELVID_PTR "AUHBA_wwn@@" SELVID_PTR
                                                  "AD@Z");
  EXPECT_EQ(text, printWwn(&wwn, text));
  EXPECT_STREQ("20:00:00:25:B5:AA:00:0F", text);
  // A null record still writes a readable text to the caller's buffer.
  EXPECT_STREQ("invalid", printWwn(nullptr, text));
  auto toInt = Bind<int (*)(char*, int)>("?string2int@@YAH" SELVID_PTR "ADH@Z");
  char hex[] = "1A", bad[] = "1G", empty[] = "";
  // 1 * 16 + 10 = 26.
  EXPECT_EQ(26, toInt(hex, 16));
  // One bad character refuses the whole text; the valid "1" in front of it is not returned as a
  // partial result.
  EXPECT_EQ(-1, toInt(bad, 16));
  EXPECT_EQ(-1, toInt(empty, 10));

  // This is the address of the list variable, so *ctrlList reads the array as it stands after both
  // calls.
  auto ctrlList = selvid_.Variable<void**>("?fc_ctrl_info_list@@3" SELVID_PTR "A" SELVID_PTR "AUfc_ctrl_info@@" SELVID_PTR_DATA);
  void* first = Bind<void* (*)()>("?get_new_ctrl_info_entry@@YA" SELVID_PTR "AUfc_ctrl_info@@XZ")();
  void* second = Bind<void* (*)()>("?get_new_ctrl_info_entry@@YA" SELVID_PTR "AUfc_ctrl_info@@XZ")();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, *ctrlList);
  // Entries are appended in call order and a null pointer ends the array. Finding the first one at
  // index 0 requires that nothing added a controller to this module before.
  EXPECT_EQ(first, (*ctrlList)[0]);
  EXPECT_EQ(second, (*ctrlList)[1]);
  EXPECT_EQ(nullptr, (*ctrlList)[2]);
  EXPECT_NE(nullptr, Bind<void* (*)()>("?get_new_port_info_entry@@YA" SELVID_PTR "AUfc_port_info@@XZ")());
  EXPECT_NE(nullptr, Bind<void* (*)()>("?get_new_inquiry_entry@@YA" SELVID_PTR "AUfc_scsi_inquiry@@XZ")());
}

// On a machine without the maker's management products and without a registered Zarn server,
// the management and Zarn exports answer "not available" through the real table.
TEST_F(SelvidExports, ManagementAndZarnWithoutProductsOrServerAnswerNotAvailable) {
  char text[512] = "x";
  char other[512] = "y";
  char list[] = "board=\"D1\"";
  bool flag = false;
  // These exports share one signature and can be bound in a loop. Get_CabinetNumber_Zarn writes a
  // number instead of text and is called separately below.
  for (const char* name : {"?Get_Chassis_ID_Zarn@@YAH" SELVID_PTR "AD_N@Z", "?Get_CabinetModel_Zarn@@YAH" SELVID_PTR "AD_N@Z",
                           "?Get_Systemboard_Sachnummer_Zarn@@YAH" SELVID_PTR "AD_N@Z",
                           "?Get_Systemboard_Model_Zarn@@YAH" SELVID_PTR "AD_N@Z", "?Get_BIOS_Version@@YAH" SELVID_PTR "AD_N@Z",
                           "?Get_QVB_Firmware_Zarn@@YAH" SELVID_PTR "AD_N@Z", "?Get_QVB_Model_Zarn@@YAH" SELVID_PTR "AD_N@Z"})
    EXPECT_EQ(55, Bind<int (*)(char*, bool)>(name)(text, false)) << name;  // no Zarn server registered
  unsigned long cabinet = 0;
  EXPECT_EQ(55, Bind<int (*)(unsigned long*, bool)>("?Get_CabinetNumber_Zarn@@YAH" SELVID_PTR "AK_N@Z")(&cabinet, false));
  // The availability functions answer a plain 0 here, not the 55 of the queries above.
  EXPECT_EQ(0, Bind<int (*)(bool)>("?Is_Zarn_available@@YAH_N@Z")(false));
  EXPECT_EQ(0, Bind<int (*)(bool)>("?Is_Orbin_available@@YAH_N@Z")(false));
  // Prefilled to show that the function clears the buffer even when the product is not there.
  char productCode[512] = "untouched";
  EXPECT_EQ(0, Bind<int (*)(bool, char*)>("?Is_Pendra_available@@YAH_N" SELVID_PTR "AD@Z")(false, productCode));
  EXPECT_STREQ("", productCode);
  // The version functions report a missing product with 1, so here 0 is not the "not found" answer
  // as it is for the availability functions.
  EXPECT_EQ(1, Bind<int (*)(char*, char*, bool, char*)>("?GetWelkonVersion@@YAH" SELVID_PTR "AD0_N0@Z")(text, other, false,
                                                                                                     text));
  EXPECT_EQ(1, Bind<int (*)(char*, char*, bool)>("?GetOrbinVersion@@YAH" SELVID_PTR "AD0_N@Z")(text, other, false));
  EXPECT_EQ(1, Bind<int (*)(char*, char*)>("?GetAppVersion@@YAH" SELVID_PTR "AD0@Z")(text, other));
  EXPECT_EQ(0, Bind<int (*)(char*)>("?CheckForRivalApplication@@YAH" SELVID_PTR "AD@Z")(list));
  // Conditions 2 and 8 have to give the same 0 as the functions called directly above.
  EXPECT_EQ(0, Bind<ConditionFunction>("GetCondition_2")(0, 0, nullptr));
  EXPECT_EQ(0, Bind<ConditionFunction>("GetCondition_8")(0, 0, list));
  (void)flag;
}

}  // namespace

namespace {

// With every hardware source failing (an empty script for the stand-in library) and no
// System-ID file, identification finds nothing; the key functions create what they are asked to.
TEST_F(SelvidExports, IdentificationFamilyFindsNothingWithoutSources) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string script = std::string(temp) + "selvid_exports_script.txt";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the library can read it.
  std::ofstream(script, std::ios::trunc) << "# every source fails\n";
  ::SetEnvironmentVariableA("TRELWYN_SCRIPT", script.c_str());
  // The test creates keys under both names and later deletes the whole trees. It must not start on
  // a machine where they already hold data.
  ASSERT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel"));
  ASSERT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel Dravost"));
  char out[512] = {};
  char text[] = "board=\"D1\" chassis=\"C\"";
  bool reserved = false;
  // The general, native, WMI and SMBIOS variants must all answer 4, so no route may report a
  // chassis by itself.
  for (const char* name : {"?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", "?Get_Abstract_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z",
                           "?Get_Native_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", "?Get_WMI_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z",
                           "?Get_SMBIOS_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", "?Get_Model_Name@@YAH" SELVID_PTR "AD_N@Z"})
    EXPECT_EQ(4, Bind<int (*)(char*, bool)>(name)(out, false)) << name;
  // These take the text as a writable argument and answer false for the board and chassis it
  // names.
  for (const char* name : {"?Is_Valid_System@@YA_N" SELVID_PTR "AD_N@Z", "?Is_Valid_Chassis@@YA_N" SELVID_PTR "AD_N@Z",
                           "?Is_Valid_Systemboard@@YA_N" SELVID_PTR "AD_N@Z",
                           "?Is_ChassisBoardID_Available@@YA_N" SELVID_PTR "AD_N@Z",
                           "?Get_Systemboard_D_Nummer@@YA_N" SELVID_PTR "AD_N@Z"})
    EXPECT_FALSE(Bind<bool (*)(char*, bool)>(name)(text, false)) << name;
  // The systemboard queries have a further bool pointer as third parameter, so they need a
  // signature and a loop of their own.
  for (const char* name : {"?Get_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z",
                           "?Get_Native_Systemboard_DNumber@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z",
                           "?Get_WMI_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z",
                           "?Get_SMBIOS_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z"})
    EXPECT_FALSE(Bind<bool (*)(char*, bool, bool*)>(name)(out, false, &reserved)) << name;
  for (const char* name : {"?Is_ChassisID_Available@@YA_N_N@Z", "?Is_BoardID_Available@@YA_N_N@Z",
                           "?Is_Virtual_Machine@@YA_N_N@Z", "?Is_Virtual_Systemboard@@YA_N_N@Z", "?Is_PVX_Chassis@@YA_N_N@Z"})
    EXPECT_FALSE(Bind<bool (*)(bool)>(name)(false)) << name;
  EXPECT_FALSE(Bind<bool (*)()>("?Is_Blade_System@@YA_NXZ")());
  char valueName[] = "Chassis";
  EXPECT_FALSE((Bind<bool (*)(char*, char*, bool, bool*)>("?Get_System_Info_REGISTRY@@YA_N" SELVID_PTR "AD0_N" SELVID_PTR
                                                          "A_N@Z")(valueName, out, false, &reserved)));
  // The key does not exist yet, so both readers answer 1. These calls have to stay ahead of the
  // create functions below.
  char key[] = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
  for (const char* name : {"?getSubKeyValue@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z",
                           "?getSubKeyValue_X64@@YAH" SELVID_PTR "AD0H" SELVID_PTR "AXI@Z"})
    EXPECT_EQ(1, (Bind<int (*)(char*, char*, int, void*, unsigned)>(name)(key, valueName, 1, out, sizeof(out)))) << name;
  // Both checks must be false before the keys are created; otherwise the true answers further down
  // would prove nothing.
  EXPECT_FALSE(Bind<bool (*)()>("?checkZKWkey@@YA_NXZ")());
  EXPECT_FALSE(Bind<bool (*)()>("?checkZKQkey@@YA_NXZ")());
  // Creating answers false when the key exists afterwards.
  EXPECT_FALSE(Bind<bool (*)()>("?createZKWkey@@YA_NXZ")());
  EXPECT_FALSE(Bind<bool (*)()>("?createZKQkey@@YA_NXZ")());
  // Creating a key that is already there gives the same answer as creating a new one.
  EXPECT_FALSE(Bind<bool (*)()>("?createZKWkey@@YA_NXZ")());
  EXPECT_TRUE(Bind<bool (*)()>("?checkZKWkey@@YA_NXZ")());
  EXPECT_TRUE(Bind<bool (*)()>("?checkZKQkey@@YA_NXZ")());
  // The keys live in the 32-bit view of a 64-bit system; Wine's 64-bit processes see them in
  // the 64-bit view as well.
  for (const char* created : {"SOFTWARE\\Vantrel\\Velmora Suite\\Dornik", "SOFTWARE\\Vantrel Dravost\\Dornik"}) {
    // Either view is accepted, so the check does not depend on where the system stores the key.
    EXPECT_TRUE(selviddtest::MachineKeyExists(created, KEY_WOW64_32KEY) ||
                selviddtest::MachineKeyExists(created, KEY_WOW64_64KEY))
        << created;
  }
  // Removes both trees from their top key in both views, whichever holds them. A key left behind
  // would stop the next run at the assertions above.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel", view);
    selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel Dravost", view);
  }
  // Without the file the function answers 50 and leaves the entry list null.
  EXPECT_EQ(50, Bind<int (*)()>("?Read_System_ID_File@@YAHXZ")());
  EXPECT_EQ(nullptr, *selvid_.Variable<void*>("?system_id_entry_list@@3" SELVID_PTR "A" SELVID_PTR "A"
                                              "Usystem_id_file_entry@@" SELVID_PTR_DATA));
  // Conditions 0, 1, 6 and 7 depend on identification, so all four must answer 0 when no source
  // delivers anything.
  for (int index : {0, 1, 6, 7}) {
    EXPECT_EQ(0, Bind<ConditionFunction>(("GetCondition_" + std::to_string(index)).c_str())(0, 0, text)) << index;
  }
  // Condition 1 also has to cope with a null text.
  EXPECT_EQ(0, Bind<ConditionFunction>("GetCondition_1")(0, 0, nullptr));
  ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
  ::DeleteFileA(script.c_str());
}

}  // namespace
