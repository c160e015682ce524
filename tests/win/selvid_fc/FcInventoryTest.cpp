// The FC inventory of the shipped Selvid.dll over a vendor library in the system folder: our
// stand-in, scripted per test, its calls logged.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "selvid/core/HbaApiTypes.h"
#include "selvid/core/SelvidRecords.h"
#include "tests/win/selvid/SelvidModule.h"
#include "tests/win/selvid_fc/HbaStandIn.h"
#include "tests/win/selvid_fc/HostGuard.h"

namespace {

using fctest::SystemHbaLibrary;

// Two adapters with two ports each and devices behind them; between them an adapter whose
// attributes cannot be read.
const char kTwoAdapters[] =
    "version=3\n"
    "[adapter]\n"
    "name=standin-LPe12002-0\n"
    "Manufacturer=  Emulex Corporation  \n"
    "SerialNumber=VM12345678\n"
    "Model=LPe12002-M8\n"
    "ModelDescription=Emulex LPe12002 8Gb 2-port PCIe Fibre Channel Adapter\n"
    "NodeWWN=20:00:00:00:C9:A1:B2:C3\n"
    "NodeSymbolicName=\"Emulex\"\tLPe12002\n"
    "HardwareVersion=31004549\n"
    "DriverVersion=2.74.214.004\n"
    "OptionROMVersion=5.12a2\n"
    "FirmwareVersion=2.02A4\n"
    "VendorSpecificID=0xDEAD\n"
    "DriverName=elxstor\n"
    "[port]\n"
    "NodeWWN=20:00:00:00:C9:A1:B2:C3\n"
    "PortWWN=10:00:00:00:C9:A1:B2:C3\n"
    "PortFcId=0x010200\n"
    "PortType=5\n"
    "PortState=2\n"
    "PortSupportedClassofService=8\n"
    "PortSymbolicName= port 0 \n"
    "OSDeviceName=\\\\.\\Scsi2:\n"
    "PortSupportedSpeed=0x1B\n"
    "PortSpeed=8\n"
    "PortMaxFrameSize=2048\n"
    "FabricName=10:00:00:05:1E:01:02:03\n"
    "[discovered]\n"
    "NodeWWN=50:06:0E:80:10:00:00:01\n"
    "PortWWN=50:06:0E:80:10:00:00:02\n"
    "PortFcId=0x010300\n"
    "PortType=7\n"
    "vendor=HITACHI\n"
    "product=OPEN-V\n"
    "revision=8001\n"
    "[discovered]\n"
    "PortWWN=50:06:0E:80:10:00:00:03\n"
    "inquiry=<fail>\n"
    "[port]\n"
    "PortWWN=10:00:00:00:C9:A1:B2:C4\n"
    "[discovered]\n"
    "PortWWN=50:00:09:72:08:11:22:33\n"
    "vendor=EMC\n"
    "product=SYMMETRIX\n"
    "revision=5876\n"
    "[adapter]\n"
    "name=standin-QLE2562-1\n"
    "attributes=<fail>\n"
    "[port]\n"
    "PortWWN=21:00:00:24:FF:00:00:01\n"
    "[adapter]\n"
    "name=standin-QLE2562-2\n"
    "Manufacturer=QLogic Corporation\n"
    "Model=QLE2562\n"
    "[port]\n"
    "PortWWN=21:00:00:24:FF:00:00:02\n"
    "[port]\n"
    "PortWWN=21:00:00:24:FF:00:00:03\n"
    "[discovered]\n"
    "PortWWN=50:00:09:72:08:11:22:44\n"
    "vendor=EMC\n"
    "product=SYMMETRIX\n"
    "revision=5977\n";

// Eight pairs of digits and seven colons make 23 characters, which fit the buffer with their
// terminator.
std::string Wwn(const HBA_wwn& wwn) {
  char text[32] = {};
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn.wwn[0], wwn.wwn[1], wwn.wwn[2],
                wwn.wwn[3], wwn.wwn[4], wwn.wwn[5], wwn.wwn[6], wwn.wwn[7]);
  return text;
}

// The first port of a controller; it sits unaligned in the record.
fc_port_info* FirstPort(const fc_ctrl_info* controller) {
  fc_port_info* port = nullptr;
  // Copying the bytes avoids reading a pointer through a misaligned address, and offsetof finds
  // the field without binding a reference to it.
  std::memcpy(&port, reinterpret_cast<const char*>(controller) + offsetof(fc_ctrl_info, first_port), sizeof(port));
  return port;
}

// The caller names the link to follow. Ports of a controller hang together by next_port;
// discovered_port leads from a port to its first device and from there to the next device. The
// limit of 100000 ends the loop if a damaged chain runs in a circle, so the test fails on the size
// instead of hanging.
std::vector<fc_port_info*> Chain(fc_port_info* first, fc_port_info* fc_port_info::*next) {
  std::vector<fc_port_info*> chain;
  for (fc_port_info* port = first; port != nullptr && chain.size() < 100000; port = port->*next) chain.push_back(port);
  return chain;
}

// The list is an array of pointers closed by a null entry. The variable itself is null until
// something has been found, which gives an empty result here.
std::vector<fc_ctrl_info*> Controllers(fc_ctrl_info** list) {
  std::vector<fc_ctrl_info*> controllers;
  for (std::size_t index = 0; list != nullptr && list[index] != nullptr; ++index) controllers.push_back(list[index]);
  return controllers;
}

// Counts the calls that begin with the prefix. A trailing blank matters where the name alone is
// meant: "CloseAdapter " matches the call with whatever handle follows.
std::size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.compare(0, prefix.size(), prefix) == 0;
  }));
}

// Serves as a recognisable address: the tests install it and later check that the same pointer is
// still in place. It handles nothing and passes an exception on.
LONG WINAPI HostsLastChanceFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// GetModuleHandleA takes no reference, so asking does not keep the library loaded.
bool LibraryLoaded() { return ::GetModuleHandleA("HbaApi.dll") != nullptr; }

// Each test has its own SelvidModule, and the counts expected below rely on the list being empty
// when a test starts. The tests call the inventory through inventory_ and read its result through
// Found.
class FcInventory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded()) << "Selvid.dll not loadable, error " << ::GetLastError();
    // The lookup uses the decorated C++ names. They encode the types, so a changed signature or
    // variable type in the DLL shows up here as a null pointer.
    inventory_ = selvid_.Get<int (*)()>("?Get_FC_Ctrl_Peripherals@@YAHXZ");
    list_ = selvid_.Variable<fc_ctrl_info**>("?fc_ctrl_info_list@@3" SELVID_PTR "A" SELVID_PTR
                                            "AUfc_ctrl_info@@" SELVID_PTR_DATA);
    ASSERT_NE(nullptr, inventory_);
    ASSERT_NE(nullptr, list_);
  }

  // list_ is the address of the DLL's variable, not its value. It is read again on each call,
  // since an inventory may have put another array there.
  std::vector<fc_ctrl_info*> Found() const { return Controllers(*list_); }

  SelvidModule selvid_;
  int (*inventory_)() = nullptr;
  fc_ctrl_info*** list_ = nullptr;
};

TEST_F(FcInventory, ListsAdaptersPortsDevicesAndTheirInquiryData) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  library.Script(kTwoAdapters);
  EXPECT_EQ(0, inventory_());
  EXPECT_FALSE(LibraryLoaded()) << "the library must be released after the inventory";

  const std::vector<fc_ctrl_info*> controllers = Found();
  ASSERT_EQ(2u, controllers.size());
  const fc_ctrl_info& emulex = *controllers[0];
  // The script has blanks on both sides of this text; the record holds it trimmed.
  EXPECT_STREQ("Emulex Corporation", emulex.manufacturer);
  EXPECT_STREQ("VM12345678", emulex.serial_number);
  EXPECT_STREQ("LPe12002-M8", emulex.model);
  EXPECT_STREQ("Emulex LPe12002 8Gb 2-port PCIe Fibre Channel Adapter", emulex.model_description);
  EXPECT_EQ("20:00:00:00:C9:A1:B2:C3", Wwn(emulex.node_wwn));
  // Quotes and tab are gone as well. The two blanks inside are what remains if the closing quote
  // and the tab each become a blank, while the one from the opening quote is trimmed.
  EXPECT_STREQ("Emulex  LPe12002", emulex.node_symbolic_name);
  EXPECT_STREQ("31004549", emulex.hardware_version);
  EXPECT_STREQ("2.74.214.004", emulex.driver_version);
  EXPECT_STREQ("5.12a2", emulex.option_rom_version);
  EXPECT_STREQ("2.02A4", emulex.firmware_version);
  // The script sets 0xDEAD, yet the record is expected to hold zero: this value is not carried
  // over.
  EXPECT_EQ(0u, emulex.vendor_specific_id);
  EXPECT_EQ(2u, emulex.number_of_ports);
  EXPECT_STREQ("elxstor", emulex.driver_name);
  EXPECT_EQ(0, emulex.reserved);

  const std::vector<fc_port_info*> ports = Chain(FirstPort(&emulex), &fc_port_info::next_port);
  ASSERT_EQ(2u, ports.size());
  const fc_port_info& port0 = *ports[0];
  EXPECT_EQ("20:00:00:00:C9:A1:B2:C3", Wwn(port0.node_wwn));
  EXPECT_EQ("10:00:00:00:C9:A1:B2:C3", Wwn(port0.port_wwn));
  EXPECT_EQ(0x010200u, port0.port_fc_id);
  EXPECT_EQ(5u, port0.port_type);
  EXPECT_EQ(2u, port0.port_state);
  EXPECT_EQ(8u, port0.supported_classes_of_service);
  // The library fills the FC-4 type masks; the records leave them zero.
  EXPECT_EQ(std::vector<std::uint8_t>(32, 0),
            std::vector<std::uint8_t>(port0.supported_fc4_types, port0.supported_fc4_types + 32));
  EXPECT_EQ(std::vector<std::uint8_t>(32, 0),
            std::vector<std::uint8_t>(port0.active_fc4_types, port0.active_fc4_types + 32));
  EXPECT_STREQ("port 0", port0.port_symbolic_name);
  EXPECT_STREQ("\\\\.\\Scsi2:", port0.os_device_name);
  EXPECT_EQ(0x1Bu, port0.supported_speed);
  EXPECT_EQ(8u, port0.speed);
  EXPECT_EQ(2048u, port0.max_frame_size);
  EXPECT_EQ("10:00:00:05:1E:01:02:03", Wwn(port0.fabric_name));
  // Both devices count, including the one whose inquiry fails.
  EXPECT_EQ(2u, port0.number_of_discovered_ports);
  EXPECT_EQ(-1, port0.unused_minus_one);
  // Ports and devices share one record type. A port of the adapter itself has no inquiry data;
  // only a discovered device can have it.
  EXPECT_EQ(nullptr, port0.inquiry);

  const std::vector<fc_port_info*> devices = Chain(port0.discovered_port, &fc_port_info::discovered_port);
  ASSERT_EQ(2u, devices.size());
  EXPECT_EQ("50:06:0E:80:10:00:00:02", Wwn(devices[0]->port_wwn));
  EXPECT_EQ(0x010300u, devices[0]->port_fc_id);
  EXPECT_EQ(7u, devices[0]->port_type);
  // Devices are linked by discovered_port alone, so next_port stays null in them.
  EXPECT_EQ(nullptr, devices[0]->next_port);
  ASSERT_NE(nullptr, devices[0]->inquiry);
  // The inquiry record points back to the controller in the list, the very same object and not a
  // copy.
  EXPECT_EQ(&emulex, devices[0]->inquiry->controller);
  EXPECT_STREQ("HITACHI", devices[0]->inquiry->vendor_id);
  EXPECT_STREQ("OPEN-V", devices[0]->inquiry->product_id);
  EXPECT_STREQ("8001", devices[0]->inquiry->product_revision);
  // A failed inquiry leaves the device without inquiry data.
  EXPECT_EQ("50:06:0E:80:10:00:00:03", Wwn(devices[1]->port_wwn));
  EXPECT_EQ(nullptr, devices[1]->inquiry);

  const std::vector<fc_port_info*> behindPort1 = Chain(ports[1]->discovered_port, &fc_port_info::discovered_port);
  ASSERT_EQ(1u, behindPort1.size());
  ASSERT_NE(nullptr, behindPort1[0]->inquiry);
  EXPECT_STREQ("SYMMETRIX", behindPort1[0]->inquiry->product_id);

  // The adapter whose attributes failed is skipped; the third one follows.
  const fc_ctrl_info& qlogic = *controllers[1];
  EXPECT_STREQ("QLogic Corporation", qlogic.manufacturer);
  const std::vector<fc_port_info*> qlogicPorts = Chain(FirstPort(&qlogic), &fc_port_info::next_port);
  ASSERT_EQ(2u, qlogicPorts.size());
  // The first port of this adapter has no devices, so the device must hang on the second one.
  const std::vector<fc_port_info*> qlogicDevices =
      Chain(qlogicPorts[1]->discovered_port, &fc_port_info::discovered_port);
  ASSERT_EQ(1u, qlogicDevices.size());
  ASSERT_NE(nullptr, qlogicDevices[0]->inquiry);
  EXPECT_EQ(&qlogic, qlogicDevices[0]->inquiry->controller);
  EXPECT_STREQ("5977", qlogicDevices[0]->inquiry->product_revision);

  // Every adapter opened is closed, the skipped one included; the standard INQUIRY asks LUN 0
  // without a vital product data page into prefilled buffers of 256 and 32 bytes.
  const std::vector<std::string> calls = library.LoggedCalls();
  EXPECT_EQ(1u, Count(calls, "RefreshAdapterConfiguration"));
  for (const char* handle : {"256", "257", "258"}) {
    EXPECT_EQ(1u, Count(calls, std::string("OpenAdapter ") + handle)) << handle;
    EXPECT_EQ(1u, Count(calls, std::string("RefreshInformation ") + handle)) << handle;
    EXPECT_EQ(1u, Count(calls, std::string("CloseAdapter ") + handle)) << handle;
  }
  // The log shows each buffer as its size and the character it was filled with, here x for the
  // response and y for the sense data.
  EXPECT_EQ(1u, Count(calls, "SendScsiInquiry 256 50:06:0E:80:10:00:00:02 lun=0 evpd=0 page=0 response=256/x "
                             "sense=32/y"));
  // Three devices are asked through the first adapter, two behind port 0 and one behind port 1,
  // and one through the third. The failed inquiry is among them and is not repeated.
  EXPECT_EQ(4u, Count(calls, "SendScsiInquiry "));
  EXPECT_EQ(2u, Count(calls, "GetRNIDMgmtInfo 256"));  // once per port read
  // Failing attributes end the work on an adapter before its ports are read.
  EXPECT_EQ(0u, Count(calls, "GetRNIDMgmtInfo 257"));
}

TEST_F(FcInventory, ASecondInventoryAppendsBehindTheFirst) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  library.Script(kTwoAdapters);
  EXPECT_EQ(0, inventory_());
  const std::vector<fc_ctrl_info*> first = Found();
  library.Script("[adapter]\nname=later\nModel=added later\n");
  EXPECT_EQ(0, inventory_());
  const std::vector<fc_ctrl_info*> both = Found();
  ASSERT_EQ(3u, both.size());
  // The pointers are compared, not the contents: records of the first inventory stay where they
  // are, so a caller may go on using them after a second one.
  EXPECT_EQ(first[0], both[0]);
  EXPECT_EQ(first[1], both[1]);
  EXPECT_STREQ("added later", both[2]->model);
  // An adapter without ports is still listed, with a null first port.
  EXPECT_EQ(nullptr, FirstPort(both[2]));
}

// Whatever cannot be read is skipped with what depends on it.
TEST_F(FcInventory, SkipsWhatCannotBeRead) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  // Each step of the walk fails once: reading a name, opening an adapter, reading a port and
  // reading a device. Behind each failure stands something readable, which shows whether the walk
  // goes on.
  library.Script(
      "[adapter]\nname=<fail>\nModel=no name\n"
      "[adapter]\nname=closed\nopen=<fail>\nModel=not opened\n"
      "[adapter]\nname=open\nModel=readable\n"
      "[port]\nattributes=<fail>\nPortWWN=10:00:00:00:00:00:00:01\n"
      "[discovered]\nPortWWN=50:00:00:00:00:00:00:01\n"
      "[port]\nPortWWN=10:00:00:00:00:00:00:02\n"
      "[discovered]\nattributes=<fail>\nPortWWN=50:00:00:00:00:00:00:02\n"
      "[discovered]\nPortWWN=50:00:00:00:00:00:00:03\nvendor=V\n");
  EXPECT_EQ(0, inventory_());
  const std::vector<fc_ctrl_info*> controllers = Found();
  ASSERT_EQ(1u, controllers.size());
  EXPECT_STREQ("readable", controllers[0]->model);
  const std::vector<fc_port_info*> ports = Chain(FirstPort(controllers[0]), &fc_port_info::next_port);
  // The failed port takes its device ending in 01 with it. The failed device ending in 02 is left
  // out alone, and the chain goes on to 03.
  ASSERT_EQ(1u, ports.size());
  EXPECT_EQ("10:00:00:00:00:00:00:02", Wwn(ports[0]->port_wwn));
  const std::vector<fc_port_info*> devices = Chain(ports[0]->discovered_port, &fc_port_info::discovered_port);
  ASSERT_EQ(1u, devices.size());
  EXPECT_EQ("50:00:00:00:00:00:00:03", Wwn(devices[0]->port_wwn));
  const std::vector<std::string> calls = library.LoggedCalls();
  EXPECT_EQ(1u, Count(calls, "OpenAdapter failed"));
  // Only the third adapter was opened, so only one close is due; a failed open must not be
  // followed by a close.
  EXPECT_EQ(1u, Count(calls, "CloseAdapter "));
}

// Texts without terminating zeros, counts beyond what the library holds, an inquiry answer
// shorter than the buffer: the records stay bounded and the walk ends.
TEST_F(FcInventory, BadAnswersOfTheLibraryStayBounded) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  // The script promises 1000 adapters, 0xFFFFFFFF ports and 100000 devices but describes one of
  // each. Reading an entry that does not exist has to end or skip the loop without adding a
  // record.
  library.Script(
      "adapters=1000\n"
      "[adapter]\nname=<fill:N>\nManufacturer=<fill:M>\nModel=<fill:O>\nDriverName=<fill:D>\n"
      "NumberOfPorts=0xFFFFFFFF\n"
      "[port]\nPortWWN=10:00:00:00:00:00:00:01\nPortSymbolicName=<fill:S>\nOSDeviceName=<fill:P>\n"
      "NumberofDiscoveredPorts=100000\n"
      "[discovered]\nPortWWN=50:00:00:00:00:00:00:01\nvendor=<fill:V>\nproduct=OPEN-V\ninquiry.length=20\n");
  EXPECT_EQ(0, inventory_());
  const std::vector<fc_ctrl_info*> controllers = Found();
  ASSERT_EQ(1u, controllers.size());
  const fc_ctrl_info& controller = *controllers[0];
  // The library's fields of 64 and 256 characters are full to the last one. The records keep 63
  // and 255, which leaves room for the terminator.
  EXPECT_EQ(std::string(63, 'M'), controller.manufacturer);
  EXPECT_EQ(std::string(255, 'O'), controller.model);
  EXPECT_EQ(std::string(255, 'D'), controller.driver_name);
  // The count is stored as the library reports it, although only one port is chained. Code that
  // walks the ports must follow the links and not this number.
  EXPECT_EQ(0xFFFFFFFFu, controller.number_of_ports);
  const std::vector<fc_port_info*> ports = Chain(FirstPort(&controller), &fc_port_info::next_port);
  ASSERT_EQ(1u, ports.size());
  EXPECT_EQ(std::string(255, 'S'), ports[0]->port_symbolic_name);
  EXPECT_EQ(std::string(255, 'P'), ports[0]->os_device_name);
  const std::vector<fc_port_info*> devices = Chain(ports[0]->discovered_port, &fc_port_info::discovered_port);
  ASSERT_EQ(1u, devices.size());
  ASSERT_NE(nullptr, devices[0]->inquiry);
  EXPECT_EQ(std::string(8, 'V'), devices[0]->inquiry->vendor_id);
  // The answer ended inside the product field: the rest shows the buffer's prefill.
  EXPECT_STREQ("OPENxxxxxxxxxxxx", devices[0]->inquiry->product_id);
  EXPECT_STREQ("xxxx", devices[0]->inquiry->product_revision);
  // The 256-character name without terminator still opened its adapter.
  EXPECT_EQ(1u, Count(library.LoggedCalls(), "OpenAdapter 256"));
}

TEST_F(FcInventory, AFaultInsideTheLibraryEndsTheInventoryWithWhatWasFound) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  library.Script(
      "[adapter]\nname=good\nModel=before the fault\n"
      "[adapter]\nname=faulty\nfault=attributes\n"
      "[adapter]\nname=behind\nModel=never reached\n");
  // The host's own last-chance filter is back in place afterwards.
  const LPTOP_LEVEL_EXCEPTION_FILTER hostFilter = HostsLastChanceFilter;
  // SetUnhandledExceptionFilter returns the filter it replaces. The second call below uses this
  // twice over: it restores the earlier filter and shows which one the inventory left behind.
  const LPTOP_LEVEL_EXCEPTION_FILTER earlier = ::SetUnhandledExceptionFilter(hostFilter);
  EXPECT_EQ(0, inventory_());
  EXPECT_EQ(hostFilter, ::SetUnhandledExceptionFilter(earlier));
  EXPECT_FALSE(LibraryLoaded()) << "the library must be released after a fault";
  std::vector<fc_ctrl_info*> controllers = Found();
  // A fault ends the whole walk, unlike a failed answer, which only skips an entry. The adapter
  // behind the faulty one is therefore missing although it is readable.
  ASSERT_EQ(1u, controllers.size());
  EXPECT_STREQ("before the fault", controllers[0]->model);

  // The next inventory runs normally.
  library.Script("[adapter]\nname=again\nModel=after the fault\n");
  EXPECT_EQ(0, inventory_());
  controllers = Found();
  // The adapter found before the fault is still in the list, and the new one follows it.
  ASSERT_EQ(2u, controllers.size());
  EXPECT_STREQ("after the fault", controllers[1]->model);
}

// The guard calls a function with a single void pointer, so the function to run and its result
// travel together in this record. RunInventory unpacks it.
struct GuardedInventory {
  int (*inventory)();
  int result;
};

void RunInventory(void* argument) {
  GuardedInventory& call = *static_cast<GuardedInventory*>(argument);
  call.result = call.inventory();
}

using GetAdapterAttributesFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_ADAPTERATTRIBUTES*);

void ReadFirstAdapterAttributes(void* argument) {
  HBA_ADAPTERATTRIBUTES attributes = {};
  reinterpret_cast<GetAdapterAttributesFunction>(argument)(256, &attributes);
}

// An engine that guards its plug-in calls with a frame handler of its own sees none of the
// faults inside the vendor's library: the inventory contains them, ends with what it found and
// returns, each time; afterwards nothing of the containment is left behind.
TEST_F(FcInventory, FaultsInsideTheLibraryNeverReachAHostThatGuardsTheCall) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  const LPTOP_LEVEL_EXCEPTION_FILTER hostFilter = HostsLastChanceFilter;
  const LPTOP_LEVEL_EXCEPTION_FILTER earlier = ::SetUnhandledExceptionFilter(hostFilter);
  const char* const models[] = {"first inventory", "second inventory"};
  for (std::size_t run = 0; run < 2; ++run) {
    library.Script(std::string("[adapter]\nname=good\nModel=") + models[run] +
                   "\n[adapter]\nname=faulty\nfault=attributes\n[adapter]\nname=behind\nModel=never reached\n");
    // The result starts at -1, so a call that was cut short cannot pass for the 0 of a completed
    // inventory.
    GuardedInventory call = {inventory_, -1};
    DWORD caught = 0;
    EXPECT_TRUE(fctest::CallGuardedByHost(RunInventory, &call, &caught))
        << "inventory " << run << ": the host's handler took exception " << std::hex << caught;
    EXPECT_EQ(0, call.result) << run;
    EXPECT_FALSE(LibraryLoaded()) << "inventory " << run << ": the library must be released after a fault";
    const std::vector<fc_ctrl_info*> controllers = Found();
    // The list grows by one adapter per run, so the record of this run is at index run; its model
    // name tells the two runs apart.
    ASSERT_EQ(run + 1, controllers.size());
    EXPECT_STREQ(models[run], controllers[run]->model);
    // Script deletes the log, so the count covers this run alone. The adapter read before the
    // fault has been closed once.
    EXPECT_EQ(1u, Count(library.LoggedCalls(), "CloseAdapter 256")) << run;
  }
  EXPECT_EQ(hostFilter, ::SetUnhandledExceptionFilter(earlier));

  // A fault in the library outside an inventory is the host's again.
  library.Script("[adapter]\nname=faulty\nfault=attributes\n");
  win::Module vendor(::LoadLibraryA(fctest::SystemLibraryPath().c_str()));
  ASSERT_TRUE(static_cast<bool>(vendor));
  auto attributes = reinterpret_cast<void*>(::GetProcAddress(vendor.get(), "HBA_GetAdapterAttributes"));
  ASSERT_NE(nullptr, attributes);
  DWORD caught = 0;
  // The counterpart to the check in the loop: here the handler does take the access violation,
  // which proves that the guard would have noticed a fault leaving the inventory.
  EXPECT_FALSE(fctest::CallGuardedByHost(ReadFirstAdapterAttributes, attributes, &caught));
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), caught);
}

TEST_F(FcInventory, WithoutAdaptersTheListStaysAsItWas) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  library.Script("version=2\n");
  EXPECT_EQ(0, inventory_());
  // The variable stays null; no empty array is put there, so readers must check for null before
  // they look at the first entry.
  EXPECT_EQ(nullptr, *list_);
}

// Only the system folder is searched: a copy in the current folder, where anyone may plant
// one, is not loaded.
TEST_F(FcInventory, WithoutALibraryInTheSystemFolderTheAnswerIs53) {
  ASSERT_TRUE(fctest::SystemFolderFreeOfLibrary());
  const std::string planted = fctest::TempPath("planted");
  ASSERT_TRUE(::CreateDirectoryA(planted.c_str(), nullptr));
  const std::string plantedLibrary = planted + "\\HbaApi.dll";
  ASSERT_TRUE(::CopyFileA(fctest::StandInPath(fctest::kFullLibrary).c_str(), plantedLibrary.c_str(), FALSE));
  char previous[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  ::SetCurrentDirectoryA(planted.c_str());
  // The result is kept while the old folder is restored, because Windows does not remove a
  // directory that is the current one of a process.
  const int result = inventory_();
  ::SetCurrentDirectoryA(previous);
  ::DeleteFileA(plantedLibrary.c_str());
  ::RemoveDirectoryA(planted.c_str());
  EXPECT_EQ(53, result);
  EXPECT_EQ(nullptr, *list_);
}

}  // namespace
