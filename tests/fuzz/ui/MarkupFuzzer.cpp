// Message texts come from packages and settings files: the markup conversion and the
// measuring must take any bytes and give runs inside the text, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/ui/MsgBoxInput.h"
#include "stub/ui/MsgBoxLayout.h"
#include "stub/ui/MsgBoxMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string markup(reinterpret_cast<const char*>(data), size);
  const kmsgbox::MarkedText converted = kmsgbox::ConvertMarkup(kmsgbox::ComposeHeading("Error", markup));
  std::size_t previousEnd = 0;
  for (const kmsgbox::BoldRun& run : converted.boldRuns) {
    if (run.start < previousEnd || run.start >= run.end || run.end > converted.text.size()) std::abort();
    previousEnd = run.end;
  }
  const kmsgbox::Size measured = kmsgbox::MeasureText(
      converted.text, 13, [](const std::string& line) { return static_cast<int>(line.size()) * 7; });
  if (measured.cx > kmsgbox::kWrapWidth || measured.cy < 13) std::abort();
  const kmsgbox::InputAction action = kmsgbox::OnKeyDown(size > 0 ? data[0] : 0, -1, {markup, "&No"});
  if (action.kind == kmsgbox::InputAction::kSelect && (action.button < 0 || action.button > 1)) std::abort();
  return 0;
}
