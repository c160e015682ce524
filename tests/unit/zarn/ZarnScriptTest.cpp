/*
 * Checks how a script text is parsed and which reply follows from it for a given command and
 * object. Each test parses a few literal lines and passes the result to ReplyFor, whose last
 * argument is a count that the tests supply themselves and that decides how long the starting
 * state is reported. Status, payload, delay and crash mark are then read from the returned Reply.
 */
#include "tools/zarn/ZarnScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnserver {
namespace {

std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

// An empty script still answers: the members are complete, the state request 0x0C80 gives state 2
// with status 0, and a request without a line gives status 1 and no payload.
TEST(ZarnScript, DefaultsWithoutLines) {
  const ZarnScript script = ParseZarnScript("# nothing but a comment\n\n");
  EXPECT_EQ(AllMembers().size(), script.members.size());
  EXPECT_FALSE(script.hasCabinet);
  EXPECT_FALSE(script.quit);
  const Reply state = ReplyFor(script, 0x0C80, 0, 0);
  EXPECT_EQ(0u, state.status);
  EXPECT_EQ(std::vector<unsigned char>{2}, state.payload);
  const Reply unknown = ReplyFor(script, 0x0C00, 0x0108, 0);
  EXPECT_EQ(1u, unknown.status);
  EXPECT_TRUE(unknown.payload.empty());
}

// Numbers may be hexadecimal or decimal: 3072 and 520 are 0x0C00 and 0x0208. The kind textz
// appends a zero byte, so "D3348" takes six bytes, while text adds none.
TEST(ZarnScript, AnswerPayloadKinds) {
  const ZarnScript script = ParseZarnScript(
      "answer 0x0C00 0x0108 = 0 text RX300 S8 \n"
      "answer 0x0C00 0x0201 = 12 textz D3348\n"
      "answer 3072 520 = 0x100 hex 41420043\n"
      "answer 0xE204 0 = 0 empty\n");
  const struct {
    unsigned command, object, status;
    std::vector<unsigned char> payload;
  } cases[] = {
      {0x0C00, 0x0108, 0, Bytes("RX300 S8")},  // the line's trailing blank is trimmed with it
      {0x0C00, 0x0201, 12, Bytes(std::string("D3348\0", 6))},
      {0x0C00, 0x0208, 0x100, {0x41, 0x42, 0x00, 0x43}},
      {0xE204, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const Reply reply = ReplyFor(script, c.command, c.object, 0);
    EXPECT_TRUE(reply.answered) << c.object;
    EXPECT_EQ(c.status, reply.status) << c.object;
    EXPECT_EQ(c.payload, reply.payload) << c.object;
  }
}

TEST(ZarnScript, StartingStateMembersDelaysCrashesAndQuit) {
  const ZarnScript script = ParseZarnScript(
      "members = CmdRequest ClientName\n"
      "cabinet = 7\n"
      "state = 3\n"
      "starting = 2\n"
      "delay 0x0C00 0x0108 = 1500\n"
      "crash 0x0C80 0\n"
      "quit\n");
  EXPECT_EQ((std::set<std::string>{"CmdRequest", "ClientName"}), script.members);
  EXPECT_TRUE(script.hasCabinet);
  EXPECT_EQ(7, script.cabinet);
  EXPECT_TRUE(script.quit);
  // With starting = 2 the counts 0 and 1 report state 1, and from 2 on the scripted state 3
  // appears.
  for (int before : {0, 1}) EXPECT_EQ(std::vector<unsigned char>{1}, ReplyFor(script, 0x0C80, 0, before).payload);
  EXPECT_EQ(std::vector<unsigned char>{3}, ReplyFor(script, 0x0C80, 0, 2).payload);
  EXPECT_TRUE(ReplyFor(script, 0x0C80, 0, 2).crash);
  EXPECT_EQ(1500u, ReplyFor(script, 0x0C00, 0x0108, 0).delayMs);
  EXPECT_FALSE(ParseZarnScript("cabinet = none\n").hasCabinet);
  // An explicit answer to the state request replaces the scripted state.
  const Reply state = ReplyFor(ParseZarnScript("starting = 5\nanswer 0x0C80 0 = 6 hex 02\n"), 0x0C80, 0, 0);
  EXPECT_EQ(6u, state.status);
  EXPECT_EQ(std::vector<unsigned char>{2}, state.payload);
}

}  // namespace
}  // namespace zarnserver
