/*
 * Builds little-endian request blocks, judges answers by status and payload, and runs the query
 * procedure over a ZarnLink. RunZarnQuery is the path through it: the cabinet number comes first
 * because the state request and the value request both carry it, the server state then decides
 * whether a value is asked for, and the value's payload becomes the text. No state is kept between
 * calls, and the link must be connected before the query starts.
 */
#include "selvid/core/ZarnProtocol.h"

#include <cstring>

#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace zarn {

std::uint32_t ReadField32(const unsigned char* header, std::size_t offset) {
  // Each byte is widened to unsigned before its shift; left as a promoted int, a top byte of 0x80
  // or more shifted by 24 would reach the sign bit. The bytes 80 0C 00 00 give 0x0C80. The caller
  // must provide four readable bytes at offset.
  return static_cast<std::uint32_t>(header[offset]) | static_cast<std::uint32_t>(header[offset + 1]) << 8 |
         static_cast<std::uint32_t>(header[offset + 2]) << 16 | static_cast<std::uint32_t>(header[offset + 3]) << 24;
}

std::uint16_t ReadField16(const unsigned char* header, std::size_t offset) {
  return static_cast<std::uint16_t>(header[offset] | header[offset + 1] << 8);
}

void WriteField32(unsigned char* header, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void WriteField16(unsigned char* header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<unsigned char>(value);
  header[offset + 1] = static_cast<unsigned char>(value >> 8);
}

std::vector<unsigned char> MakeRequest(std::uint32_t command, std::uint32_t object, std::uint32_t cabinet) {
  std::vector<unsigned char> block(kMinimumBlockSize, 0);
  std::memcpy(&block[kSignatureOffset], "$SIP", 4);
  block[kVersionOffset] = kVersion;
  WriteField16(block.data(), kHeaderLengthOffset, static_cast<std::uint16_t>(kHeaderSize));
  WriteField32(block.data(), kCommandOffset, command);
  WriteField32(block.data(), kObjectOffset, object);
  WriteField32(block.data(), kCabinetOffset, cabinet);
  WriteField32(block.data(), kStatusOffset, kStatusRequest);
  return block;
}

bool IsSendable(const unsigned char* block, std::size_t size) {
  // The order of the tests matters: the null and size checks come first, so the signature and the
  // length field are read only from a block that holds a whole header.
  return block != nullptr && size >= kHeaderSize && std::memcmp(block + kSignatureOffset, "$SIP", 4) == 0 &&
         ReadField16(block, kHeaderLengthOffset) >= kHeaderSize;
}

bool IsGoodAnswer(std::uint32_t status, std::size_t payloadLength) {
  // Only the low byte decides: 0x010C gives 12 and is good, 0x010F gives 15 and is not. As an
  // empty payload is refused too, callers may read payload[0] after a good answer.
  const std::uint32_t code = status & 0xFF;
  return payloadLength != 0 && (code == 0 || code == 12 || code == 21 || code == 255);
}

std::string PayloadText(const unsigned char* payload, std::size_t length) {
  if (payload == nullptr) return std::string();
  const void* zero = std::memchr(payload, 0, length);
  // The length is passed on explicitly because the payload need not be terminated: "AB", a zero
  // and "C" with length 4 give "AB".
  const std::size_t textLength = zero != nullptr ? static_cast<const unsigned char*>(zero) - payload : length;
  return std::string(reinterpret_cast<const char*>(payload), textLength);
}

namespace {

bool IsGood(const ZarnAnswer& answer) { return IsGoodAnswer(answer.status, answer.payload.size()); }

std::uint16_t CabinetNumber(ZarnLink& link) {
  std::uint16_t cabinet = 0;
  if (link.CabinetProperty(cabinet)) return cabinet;
  // No cabinet number is known yet, so this request is addressed to all cabinets.
  const ZarnAnswer answer = link.Exchange(MakeRequest(kCommandCabinetNumber, 0, kAllCabinets));
  // An answer that is not exactly two bytes long yields cabinet 0, and the query goes on with that
  // number.
  if (answer.payload.size() != 2) return 0;
  return ReadField16(answer.payload.data(), 0);
}

}  // namespace

ZarnOutcome RunZarnQuery(ZarnLink& link, const ZarnQuery& query) {
  ZarnOutcome outcome;
  const std::uint16_t cabinet = CabinetNumber(link);
  ZarnAnswer state = link.Exchange(MakeRequest(kCommandServerState, 0, cabinet));
  // IsGood is tested before payload[0] is read. A server that stays in the starting state costs 30
  // pauses of 10 seconds, five minutes in all, and 31 state requests.
  for (int pauses = 0; IsGood(state) && state.payload[0] == kStateStarting && pauses < kStartingPauses; ++pauses) {
    link.Pause(kStartingPauseMs);
    state = link.Exchange(MakeRequest(kCommandServerState, 0, cabinet));
  }
  if (!IsGood(state)) {
    outcome.result = RET_NOT_FOUND;
    return outcome;
  }
  // The cabinet number is returned for any good state, even one that still says starting; the
  // stricter test below applies to value queries only.
  if (query.cabinetOnly) {
    outcome.cabinet = cabinet;
    outcome.result = RET_OK;
    return outcome;
  }
  if (state.payload[0] != 2 && state.payload[0] != 3) {
    outcome.result = RET_NOT_FOUND;
    return outcome;
  }
  const ZarnAnswer value = link.Exchange(MakeRequest(kCommandValue, query.object, cabinet));
  // The server had reported itself ready by now, so a bad answer gets a different result from the
  // not-found cases above.
  if (!IsGood(value)) {
    outcome.result = RET_FATAL_ERROR;
    return outcome;
  }
  outcome.text = PayloadText(value.payload.data(), value.payload.size());
  outcome.result = RET_OK;
  return outcome;
}

}  // namespace zarn
}  // namespace selvid
