/*
 * Checks the request block layout, the judging of answers and the whole query procedure without a
 * real server. RunZarnQuery talks to a ScriptedLink, which picks an answer queue by the command in
 * the request and records requests and pauses. A query first settles the cabinet number, from the
 * property or by a request, then asks for the server state, waits while the server is starting,
 * and at last asks for the value. The tests read the recorded blocks back with ReadField32 to
 * check that order.
 */
#include "selvid/core/ZarnProtocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace zarn {
namespace {

// Copies by the string's length, so zero bytes inside the text survive. Callers must build such
// strings with an explicit length, because a plain literal would end at its first zero.
std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

TEST(ZarnBlock, RequestHeaderMatchesTheLayoutByteForByte) {
  const std::vector<unsigned char> block = MakeRequest(0x0C00, 0x0108, 0x00000003);
  // Worked out by hand from the layout: "$SIP", version 2, header length 48, no payload,
  // command 0x0C00, object 0x0108, index 0, cabinet 3, status 22, the rest zero.
  const unsigned char expected[52] = {'$', 'S', 'I', 'P', 2, 0, 48, 0, 0, 0, 0, 0, 0x00, 0x0C, 0, 0, 0x08, 0x01, 0, 0,
                                      0,   0,   0,   0,   3, 0, 0,  0, 22, 0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0};
  // The initializer lists 40 bytes and the language fills the other 12 with zero, so the
  // comparison also covers the tail of the block. Numbers are stored low byte first: 0x0C00
  // appears as 00 0C.
  ASSERT_EQ(52u, block.size());
  EXPECT_EQ(std::vector<unsigned char>(expected, expected + 52), block);
  const std::vector<unsigned char> all = MakeRequest(kCommandCabinetNumber, 0, kAllCabinets);
  EXPECT_EQ(0xFFFFFFFFu, ReadField32(all.data(), kCabinetOffset));
  EXPECT_EQ(0xE204u, ReadField32(all.data(), kCommandOffset));
}

TEST(ZarnBlock, SendableNeedsTheSignatureAndAFullHeader) {
  std::vector<unsigned char> block = MakeRequest(kCommandServerState, 0, 0);
  EXPECT_TRUE(IsSendable(block.data(), block.size()));
  // The header is 48 bytes long, so 47 is the largest size that must be refused.
  EXPECT_FALSE(IsSendable(block.data(), 47));
  EXPECT_FALSE(IsSendable(nullptr, 52));
  // Lowers the stored header length from 48 to 47 while the real size stays 52, so the field is
  // checked apart from the size argument.
  block[kHeaderLengthOffset] = 47;
  EXPECT_FALSE(IsSendable(block.data(), block.size()));
  // A fresh block restores the header length, which leaves the signature as the only thing wrong.
  block = MakeRequest(kCommandServerState, 0, 0);
  block[1] = 's';
  EXPECT_FALSE(IsSendable(block.data(), block.size()));
}

TEST(ZarnBlock, GoodAnswersByStatusLowByteAndPayload) {
  // Only the low byte of the status counts, and the payload must not be empty. 0x10C has the low
  // byte 12 and is good like 12 itself, and 0x100 counts as 0, while status 0 with no payload is
  // bad.
  const struct {
    std::uint32_t status;
    std::size_t payload;
    bool good;
  } cases[] = {{0, 1, true},   {12, 4, true},    {21, 1, true},      {255, 1, true},  {0x100, 1, true},
               {0, 0, false},  {6, 5, false},    {15, 5, false},     {22, 5, false},  {1, 1, false},
               {0x10C, 2, true}, {254, 1, false}};
  for (const auto& c : cases) EXPECT_EQ(c.good, IsGoodAnswer(c.status, c.payload)) << c.status << "/" << c.payload;
}

TEST(ZarnBlock, PayloadTextEndsAtTheFirstZeroOrTheLength) {
  const std::vector<unsigned char> unterminated = Bytes("RX300S8-CH12");
  EXPECT_EQ("RX300S8-CH12", PayloadText(unterminated.data(), unterminated.size()));
  // The length 10 covers D3348, the zero and junk; without it the string would end before the zero
  // and the cut would go untested.
  const std::vector<unsigned char> terminated = Bytes(std::string("D3348\0junk", 10));
  EXPECT_EQ("D3348", PayloadText(terminated.data(), terminated.size()));
  EXPECT_EQ("", PayloadText(nullptr, 0));
}

// A server scripted per command: a queue of answers per command, the requests it saw, the pauses.
class ScriptedLink : public ZarnLink {
 public:
  bool CabinetProperty(std::uint16_t& cabinet) override {
    if (!hasCabinetProperty) return false;
    cabinet = cabinetProperty;
    return true;
  }
  ZarnAnswer Exchange(const std::vector<unsigned char>& request) override {
    requests.push_back(request);
    const std::uint32_t command = ReadField32(request.data(), kCommandOffset);
    // Any command other than server state and value is answered from the cabinet queue.
    std::deque<ZarnAnswer>& queue = command == kCommandServerState ? states
                                    : command == kCommandValue     ? values
                                                                   : cabinets;
    // An empty queue plays a request that never reached the server.
    if (queue.empty()) return ZarnAnswer{kStatusUndelivered, {}};
    ZarnAnswer answer = queue.front();
    // The last answer stays in the queue and repeats, so one entry serves any number of requests.
    if (queue.size() > 1) queue.pop_front();
    return answer;
  }
  void Pause(unsigned milliseconds) override { pauses.push_back(milliseconds); }

  bool hasCabinetProperty = true;
  std::uint16_t cabinetProperty = 0;
  // State 2 is a ready state, so tests that do not script the states get straight to the value
  // request.
  std::deque<ZarnAnswer> states{ZarnAnswer{0, {2}}};
  std::deque<ZarnAnswer> values;
  std::deque<ZarnAnswer> cabinets;
  std::vector<std::vector<unsigned char>> requests;
  std::vector<unsigned> pauses;
};

ZarnAnswer Answer(std::uint32_t status, const std::string& payload) { return ZarnAnswer{status, Bytes(payload)}; }

TEST(ZarnQueryProcedure, ValueRequestCarriesObjectAndCabinet) {
  ScriptedLink link;
  link.cabinetProperty = 7;
  link.values = {Answer(0, "ABC-12")};
  const ZarnOutcome outcome = RunZarnQuery(link, ZarnQuery{false, kObjectChassisId});
  EXPECT_EQ(RET_OK, outcome.result);
  EXPECT_EQ("ABC-12", outcome.text);
  // Exactly two requests: the cabinet came from the property, so no cabinet request precedes the
  // state request.
  ASSERT_EQ(2u, link.requests.size());
  EXPECT_EQ(kCommandServerState, ReadField32(link.requests[0].data(), kCommandOffset));
  EXPECT_EQ(7u, ReadField32(link.requests[0].data(), kCabinetOffset));
  EXPECT_EQ(kCommandValue, ReadField32(link.requests[1].data(), kCommandOffset));
  EXPECT_EQ(kObjectChassisId, ReadField32(link.requests[1].data(), kObjectOffset));
  EXPECT_EQ(7u, ReadField32(link.requests[1].data(), kCabinetOffset));
  EXPECT_EQ(kStatusRequest, ReadField32(link.requests[1].data(), kStatusOffset));
  EXPECT_TRUE(link.pauses.empty());
}

TEST(ZarnQueryProcedure, CabinetFromTheRequestWhenThePropertyFails) {
  // The two payload bytes are read low byte first, so 05 01 becomes 0x0105. Any other length
  // leaves the cabinet at 0, and the query still succeeds.
  const struct {
    std::deque<ZarnAnswer> cabinetAnswers;
    unsigned long cabinet;
  } cases[] = {
      {{Answer(0, std::string("\x05\x01", 2))}, 0x0105},
      {{Answer(0, std::string("\x05", 1))}, 0},           // not two bytes: stays 0
      {{Answer(0, std::string("\x05\x01\x00", 3))}, 0},
      {{}, 0},                                             // the request fails
  };
  for (const auto& c : cases) {
    ScriptedLink link;
    link.hasCabinetProperty = false;
    link.cabinets = c.cabinetAnswers;
    const ZarnOutcome outcome = RunZarnQuery(link, ZarnQuery{true, 0});
    EXPECT_EQ(RET_OK, outcome.result);
    EXPECT_EQ(c.cabinet, outcome.cabinet);
    // The loop body reads requests[0] and requests[1], so the test must stop here if fewer were
    // sent.
    ASSERT_GE(link.requests.size(), 2u);
    EXPECT_EQ(kCommandCabinetNumber, ReadField32(link.requests[0].data(), kCommandOffset));
    EXPECT_EQ(kAllCabinets, ReadField32(link.requests[0].data(), kCabinetOffset));
    EXPECT_EQ(c.cabinet, ReadField32(link.requests[1].data(), kCabinetOffset));
  }
}

TEST(ZarnQueryProcedure, WaitsWhileTheServerStartsAtMostThirtyTimes) {
  // The state is asked once before the first pause and once after each pause, 31 times at most.
  // With 30 starting answers the 31st request gets state 3 and succeeds; with 31 the last request
  // still sees state 1.
  const struct {
    int startingAnswers;
    bool cabinetOnly;
    int result;
    std::size_t pauses;
  } cases[] = {
      {3, false, RET_OK, 3},
      {30, false, RET_OK, 30},
      {31, false, RET_NOT_FOUND, 30},  // still starting after the last pause
      {31, true, RET_OK, 30},          // the cabinet number needs no ready server
  };
  for (const auto& c : cases) {
    ScriptedLink link;
    // Removes the default ready state, which would otherwise be answered first and end the wait at
    // once.
    link.states.clear();
    for (int i = 0; i < c.startingAnswers; ++i) link.states.push_back(Answer(0, "\x01"));
    link.states.push_back(Answer(0, "\x03"));
    link.values = {Answer(21, "V1")};
    const ZarnOutcome outcome = RunZarnQuery(link, ZarnQuery{c.cabinetOnly, kObjectBiosVersion});
    EXPECT_EQ(c.result, outcome.result) << c.startingAnswers;
    // Comparing whole vectors checks the length of each pause as well as their number.
    EXPECT_EQ(std::vector<unsigned>(c.pauses, kStartingPauseMs), link.pauses) << c.startingAnswers;
  }
}

TEST(ZarnQueryProcedure, BadStateIsNotFoundBadValueIsFatal) {
  // A failure before the server is ready gives RET_NOT_FOUND, a failure of the value request gives
  // RET_FATAL_ERROR. The first three rows hold a good value, so their result can only come from
  // the state.
  const struct {
    std::deque<ZarnAnswer> states;
    std::deque<ZarnAnswer> values;
    int result;
    const char* text;
  } cases[] = {
      {{Answer(6, "\x02")}, {Answer(0, "X")}, RET_NOT_FOUND, ""},
      {{Answer(0, "")}, {Answer(0, "X")}, RET_NOT_FOUND, ""},
      {{Answer(0, "\x04")}, {Answer(0, "X")}, RET_NOT_FOUND, ""},       // neither ready state
      {{Answer(0, "\x01"), Answer(15, "\x01")}, {}, RET_NOT_FOUND, ""},  // the wait loses the server
      {{Answer(0, "\x02")}, {Answer(7, "X")}, RET_FATAL_ERROR, ""},
      {{Answer(0, "\x02")}, {Answer(0, "")}, RET_FATAL_ERROR, ""},
      {{Answer(0, "\x02")}, {}, RET_FATAL_ERROR, ""},                    // the value call fails
      {{Answer(255, "\x02")}, {Answer(12, std::string("D3348\0", 6))}, RET_OK, "D3348"},
  };
  for (const auto& c : cases) {
    ScriptedLink link;
    link.states = c.states;
    link.values = c.values;
    const ZarnOutcome outcome = RunZarnQuery(link, ZarnQuery{false, kObjectBoardModel});
    EXPECT_EQ(c.result, outcome.result);
    EXPECT_EQ(c.text, outcome.text);
  }
}

}  // namespace
}  // namespace zarn
}  // namespace selvid
