// Token decoding, the agent record reader and the string scrambler on any bytes; the
// scrambler must give every text back, and a scrambled token must decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/package/PackX.h"
#include "stub/util/Utils.h"
#include "tools/pack/TokenScrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)TryDecodeToken(text);
  (void)TGFileInfo::ReadTokenRecord(text);
  (void)Scramble(text, false, false);
  (void)Scramble(text, false, true);
  if (!text.empty() && !IsScrambled(text)) {
    for (bool hex : {false, true}) {
      const int key = 33 + (size > 0 ? data[0] % 90 : 0);
      if (Scramble(ScrambleWithKey(text, key, hex), false, hex) != text) std::abort();
    }
  }
  if (!text.empty() && text.size() <= 200) {
    const std::optional<std::string> back = TryDecodeToken(kpack::ScrambleToken(text));
    if (!back || *back != text) std::abort();
  }
  return 0;
}
