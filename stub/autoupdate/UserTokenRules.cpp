/*
 * Picks the process that stands for the user's shell and builds the command line that opens an
 * address in the browser.
 */
#include "stub/autoupdate/UserTokenRules.h"

#include "stub/util/TextBits.h"

namespace autoupdate {

std::uint32_t UserShellProcess(std::uint32_t shellWindowProcess, const std::vector<ProcessEntry>& processes,
                               std::uint32_t ownSession) {
  if (shellWindowProcess != 0) return shellWindowProcess;
  // Entries with id 0 are skipped, because 0 is the answer for "none found".
  for (const ProcessEntry& entry : processes)
    if (entry.id != 0 && entry.session == ownSession && SameTextAscii(entry.exeName, "explorer.exe")) return entry.id;
  return 0;
}

std::string BrowserCommandLine(const std::string& systemFolder, const std::string& address) {
  const std::string url = textbits::Trim(address);
  if (url.empty()) return std::string();
  // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters,
  // where char is signed.
  for (const char c : url)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string();
  return "\"" + systemFolder + "rundll32.exe\" url.dll,FileProtocolHandler " + url;
}

}  // namespace autoupdate
