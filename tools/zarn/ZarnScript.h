#pragma once
// The script of the stand-in Zarn server: which members it knows and how it answers each
// request. A text file of lines (blanks around '=' are free, '#' starts a comment line):
//
//   members = CmdRequest VCRequestEx ClientName ...   the members the server knows (default: all)
//   cabinet = 5            "ServerCabinetNumber" answers 5; "none": reading it fails (default)
//   state = 2              the state byte of the state request 0x0C80 (default 2)
//   starting = 3           the first 3 state requests of a connection answer 1 (starting)
//   answer 0x0C00 0x0108 = 0 text RX300-CH1    status, then the payload: "text" (no zero),
//                                              "textz" (with a terminating zero), "hex 4142",
//                                              or "empty"
//   delay 0x0C00 0x0108 = 600000               wait so many milliseconds before answering
//   crash 0x0C00 0x0108                        end the server while it handles the request
//   quit                                       end the server now (it revokes its class first)
//
// A request without an answer line gets status 1 and no payload. Portable: no <windows.h>.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zarnserver {

struct Reply {
  bool answered = false;  // an answer line exists
  std::uint32_t status = 1;
  std::vector<unsigned char> payload;
  unsigned delayMs = 0;
  bool crash = false;
};

struct ZarnScript {
  std::set<std::string> members;
  bool hasCabinet = false;
  std::uint16_t cabinet = 0;
  std::uint8_t state = 2;
  int starting = 0;
  bool quit = false;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Reply> replies;
};

// Every member the real server offers.
const std::vector<std::string>& AllMembers();

ZarnScript ParseZarnScript(const std::string& text);

// The reply to one request; stateRequestsBefore counts the state requests this connection
// made before this one.
Reply ReplyFor(const ZarnScript& script, std::uint32_t command, std::uint32_t object, int stateRequestsBefore);

}  // namespace zarnserver
