/*
 * Cuts the program's own path off a command line and looks switches up in what remains. Valued
 * switches are found by rewriting the arguments into a list in which 0x01 stands before each
 * switch and at the end, so a value may contain blanks and still has a clear end. HasSwitchIn and
 * RemoveSwitch skip that list and search the raw text.
 */
#include "stub/util/Switches.h"

#include "stub/util/TextBits.h"

namespace switches {
namespace {

constexpr char kSeparator = '\x01';

// The arguments as a list of switches without their switch character, each behind 0x01.
std::string SwitchList(const std::string& arguments, char switchChar) {
  // The added blank lets a switch at the very start match the " /" pattern below.
  std::string list = " " + arguments;
  list = textbits::ReplaceAll(list, "\"", "");
  list = textbits::ReplaceAll(list, std::string(" ") + switchChar, std::string(1, kSeparator));
  list = kSeparator + list + kSeparator;
  // "/SpanCdLvl = 2" reads like "/SpanCdLvl=2": blanks before "=" go, however many.
  if (list.find(' ') != std::string::npos) {
    // The search steps back one place after each erase, because the blank before the erased one
    // may now stand in front of "=".
    for (std::size_t at = list.find(" ="); at != std::string::npos; at = list.find(" =", at > 0 ? at - 1 : 0))
      list.erase(at, 1);
  }
  return list;
}

}  // namespace

std::string ArgumentsTextOf(const std::string& commandLine, const std::string& exePath) {
  const std::string name = textbits::FileNamePart(exePath);
  std::string rest = commandLine;
  bool cutAfterName = false;
  std::size_t at;
  // Name plus closing quote is tried first; otherwise a quoted path would leave its quote at the
  // head of the arguments.
  if (!name.empty() && (at = textbits::FindNoCase(commandLine, name + "\"")) != std::string::npos) {
    rest = commandLine.substr(at + name.size() + 1);
    cutAfterName = true;
  } else if (!name.empty() && (at = textbits::FindNoCase(commandLine, name)) != std::string::npos) {
    rest = commandLine.substr(at + name.size());
    cutAfterName = true;
  } else if (!exePath.empty() && (at = textbits::FindNoCase(commandLine, exePath)) != std::string::npos) {
    rest = commandLine;
    rest.erase(at, exePath.size());
  }
  rest = textbits::Trim(rest);
  // One lone character left behind the name counts as no arguments.
  if (cutAfterName && rest.size() == 1) rest.clear();
  return rest;
}

std::string SwitchValueIn(const std::string& arguments, const std::string& name, const std::string& fallback) {
  std::string key = textbits::Trim(name);
  const char switchChar = (!key.empty() && key[0] == '-') ? '-' : '/';
  key = textbits::ReplaceAll(key, std::string(1, switchChar), "");
  if (key.empty() || key.back() != '=') key += '=';
  // The separator in front ties the match to the start of a name: "Lvl=" is not found inside
  // "SpanCdLvl=".
  key = kSeparator + key;

  const std::string list = SwitchList(arguments, switchChar);
  const std::size_t at = textbits::FindNoCase(list, key);
  if (at == std::string::npos) return fallback;
  const std::size_t valueStart = at + key.size();
  const std::size_t valueEnd = list.find(kSeparator, valueStart);
  return textbits::Trim(list.substr(valueStart, valueEnd - valueStart));
}

long long SwitchIntIn(const std::string& arguments, const std::string& name, long long fallback) {
  long long value = 0;
  // An absent switch gives an empty text, which fails to parse, so it yields the fallback just as
  // a malformed number does.
  return textbits::ParseInt64(SwitchValueIn(arguments, name, std::string()), value) ? value : fallback;
}

bool HasSwitchIn(const std::string& arguments, const std::string& name) {
  // The blank on both sides of the comparison makes the name match up to its end, also as the last
  // argument: "/S" is not found in "/Silent".
  return textbits::FindNoCase(arguments + " ", name + " ") != std::string::npos;
}

std::string RemoveSwitch(const std::string& commandLine, const std::string& name) {
  const std::size_t at = name.empty() ? std::string::npos : commandLine.find(name);
  if (at == std::string::npos) return commandLine;
  std::size_t end = at + 1;  // the switch's own "/" always goes
  while (end < commandLine.size() && commandLine[end] != '/') ++end;
  return commandLine.substr(0, at) + commandLine.substr(end);
}

}  // namespace switches
