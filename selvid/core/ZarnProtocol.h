#pragma once
// The Zarn management server's request block and the query procedure every Zarn export runs.
// Portable: the server is reached through the ZarnLink interface, so the procedure is tested
// on the host as well as over real COM.
//
// A block is a 48-byte header followed by the payload:
//   0 "$SIP" | 4 version 2 | 5 reserved | 6 header length 48 | 8 payload length | 12 command
//   16 object ID | 20 index | 24 cabinet number | 28 status | 32 reserved | 36 flags A (6 bits)
//   38 flags B (2 bits) | 40 reserved (8) | 48 payload
// All numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace selvid {
namespace zarn {

constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kMinimumBlockSize = 52;
constexpr std::uint8_t kVersion = 2;

constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kHeaderLengthOffset = 6;
constexpr std::size_t kPayloadLengthOffset = 8;
constexpr std::size_t kCommandOffset = 12;
constexpr std::size_t kObjectOffset = 16;
constexpr std::size_t kIndexOffset = 20;
constexpr std::size_t kCabinetOffset = 24;
constexpr std::size_t kStatusOffset = 28;
constexpr std::size_t kFlagsAOffset = 36;
constexpr std::size_t kFlagsBOffset = 38;

constexpr std::uint32_t kStatusRequest = 22;      // every request starts with this status
constexpr std::uint32_t kStatusUndelivered = 6;   // the call to the server failed
constexpr std::uint32_t kStatusBusy = 15;
constexpr std::uint32_t kStatusNoBlock = 23;

constexpr std::uint32_t kCommandServerState = 0x0C80;
constexpr std::uint32_t kCommandValue = 0x0C00;
constexpr std::uint32_t kCommandCabinetNumber = 0xE204;
constexpr std::uint32_t kAllCabinets = 0xFFFFFFFFu;

constexpr std::uint8_t kStateStarting = 1;

// Object IDs of the value requests.
constexpr std::uint32_t kObjectChassisId = 0x0108;
constexpr std::uint32_t kObjectCabinetModel = 0x0608;
constexpr std::uint32_t kObjectBoardPartNumber = 0x0201;
constexpr std::uint32_t kObjectBoardModel = 0x0208;
constexpr std::uint32_t kObjectBiosVersion = 0xA006;
constexpr std::uint32_t kObjectServiceBoardFirmware = 0x1B06;
constexpr std::uint32_t kObjectServiceBoardModel = 0x1B08;

// While the server says it is starting, the state is asked again after a pause, this many times.
constexpr unsigned kStartingPauseMs = 10000;
constexpr int kStartingPauses = 30;

std::uint32_t ReadField32(const unsigned char* header, std::size_t offset);
std::uint16_t ReadField16(const unsigned char* header, std::size_t offset);
void WriteField32(unsigned char* header, std::size_t offset, std::uint32_t value);
void WriteField16(unsigned char* header, std::size_t offset, std::uint16_t value);

// A request block without payload: header fields set, everything else zero; at least 52 bytes.
std::vector<unsigned char> MakeRequest(std::uint32_t command, std::uint32_t object, std::uint32_t cabinet);

// A block the client may send: the signature "$SIP" and a header length of at least 48.
bool IsSendable(const unsigned char* block, std::size_t size);

// An answer is good when the low byte of its status is 0, 12, 21 or 255 and it has a payload.
bool IsGoodAnswer(std::uint32_t status, std::size_t payloadLength);

// An answer payload as text: up to its first zero byte, or all of it when it has none.
std::string PayloadText(const unsigned char* payload, std::size_t length);

// One exchange with the server, as the procedure needs it.
struct ZarnAnswer {
  std::uint32_t status = kStatusNoBlock;
  std::vector<unsigned char> payload;
};

class ZarnLink {
 public:
  virtual ~ZarnLink() = default;
  // The property "ServerCabinetNumber"; false when it cannot be read or is no 16-bit integer.
  virtual bool CabinetProperty(std::uint16_t& cabinet) = 0;
  // Sends the request block and returns the answer; a failed call answers status 6.
  virtual ZarnAnswer Exchange(const std::vector<unsigned char>& request) = 0;
  // Waits before the state is asked again.
  virtual void Pause(unsigned milliseconds) = 0;
};

// What a query asks for: a value (command 0x0C00 with an object ID) or the cabinet number only.
struct ZarnQuery {
  bool cabinetOnly = false;
  std::uint32_t object = 0;
};

struct ZarnOutcome {
  int result = 0;  // RET_OK, RET_NOT_FOUND (no good state, server not ready) or RET_FATAL_ERROR
  std::string text;
  unsigned long cabinet = 0;
};

// The query procedure after the connection is made: cabinet number, server state (waiting
// while it starts), then the value.
ZarnOutcome RunZarnQuery(ZarnLink& link, const ZarnQuery& query);

}  // namespace zarn
}  // namespace selvid
