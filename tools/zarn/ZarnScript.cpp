/*
 * Turns script text into a ZarnScript and picks the reply to a request from it. ParseZarnScript
 * cuts a line at its first '=', splits the left side into a keyword and two optional numbers, and
 * files replies under the pair (command, object), which ReplyFor looks up again. Errors are not
 * reported: a line with an unknown keyword is skipped. ReplyFor keeps no count of its own, so the
 * caller passes in the number of earlier state requests.
 */
#include "tools/zarn/ZarnScript.h"

#include <cstdlib>
#include <sstream>

namespace zarnserver {
namespace {

constexpr std::uint32_t kServerStateCommand = 0x0C80;

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Base 0 lets the prefix choose: "0x10" is 16, "010" is octal 8. Text without a number gives 0.
std::uint32_t Number(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// Digits must follow without blanks, and an odd last digit is dropped: "41424" gives 0x41 0x42.
std::vector<unsigned char> HexBytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// "STATUS KIND DATA": DATA runs to the end of the line, blanks included.
void ReadAnswer(const std::string& value, Reply& reply) {
  std::istringstream fields(value);
  std::string status, kind;
  fields >> status >> kind;
  reply.answered = true;
  reply.status = Number(status);
  std::string data;
  std::getline(fields, data);
  // Only the separating blank goes; further leading blanks belong to the payload.
  if (!data.empty() && data[0] == ' ') data.erase(0, 1);
  if (kind == "text" || kind == "textz") {
    reply.payload.assign(data.begin(), data.end());
    if (kind == "textz") reply.payload.push_back(0);
  } else if (kind == "hex") {
    reply.payload = HexBytes(Trim(data));
  } else {
    reply.payload.clear();
  }
}

}  // namespace

// The order matters: the server uses position plus 1 as dispatch id, so "CmdRequest" is 8.
const std::vector<std::string>& AllMembers() {
  static const std::vector<std::string> members = {"SyncRequest", "DefaultTimeout", "VCRequest",   "ServerCabinetNumber",
                                                   "ServerControlVersion", "VCRequestEx", "ClientName", "CmdRequest",
                                                   "EnableEvents", "DisableEvents"};
  return members;
}

ZarnScript ParseZarnScript(const std::string& text) {
  ZarnScript script;
  script.members.insert(AllMembers().begin(), AllMembers().end());
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Also removes the '\r' that a file read in binary mode leaves.
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    // Without '=', substr(0, npos) takes the whole line, as "quit" needs.
    const std::string left = Trim(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
    std::istringstream words(left);
    std::string keyword, command, object;
    words >> keyword >> command >> object;
    if (keyword == "members") {
      script.members.clear();
      std::istringstream names(value);
      for (std::string name; names >> name;) script.members.insert(name);
    } else if (keyword == "cabinet") {
      script.hasCabinet = value != "none";
      script.cabinet = static_cast<std::uint16_t>(Number(value));
    } else if (keyword == "state") {
      script.state = static_cast<std::uint8_t>(Number(value));
    } else if (keyword == "quit") {
      script.quit = true;
    } else if (keyword == "starting") {
      script.starting = static_cast<int>(Number(value));
    } else if (keyword == "answer" || keyword == "delay" || keyword == "crash") {
      // Creates the entry on first use, so answer, delay and crash lines for one pair add up in
      // any order.
      Reply& reply = script.replies[{Number(command), Number(object)}];
      if (keyword == "answer") ReadAnswer(value, reply);
      if (keyword == "delay") reply.delayMs = Number(value);
      if (keyword == "crash") reply.crash = true;
    }
  }
  return script;
}

Reply ReplyFor(const ZarnScript& script, std::uint32_t command, std::uint32_t object, int stateRequestsBefore) {
  const auto found = script.replies.find({command, object});
  Reply reply = found != script.replies.end() ? found->second : Reply();
  // A delay or crash line alone leaves answered false, so the built-in state reply still applies
  // and keeps the delay. With starting = 3, counts 0 to 2 give 1 and count 3 gives script.state.
  if (command == kServerStateCommand && !reply.answered) {
    reply.status = 0;
    reply.payload = {static_cast<unsigned char>(stateRequestsBefore < script.starting ? 1 : script.state)};
  }
  return reply;
}

}  // namespace zarnserver
