/*
 * Formats log and debug text and cuts written bytes into chunks for a sink; only ChunkBuffer keeps
 * state between calls.
 */
#include "stub/util/DebugText.h"

#include <algorithm>
#include <cstring>

#include "stub/util/TextBits.h"

namespace debugtext {

void ChunkBuffer::Write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // Tested before storing, so a buffer that has just become full waits for the next byte or a
    // Flush.
    if (used_ == kChunkSize) Flush();
    buffer_[used_++] = data[i];
    if (data[i] == '\n') Flush();
  }
}

void ChunkBuffer::Flush() {
  if (used_ == 0) return;
  const std::string chunk(buffer_, used_);
  // Emptied before the sink runs, so a chunk whose sink throws is not sent again.
  used_ = 0;
  try {
    if (sink_) sink_(chunk);
  } catch (...) {
    // Diagnostics never stop the work they describe.
  }
}

std::string ExceptionLine(const std::string& method, const std::string& remark, const std::string& message) {
  std::string line = " --- ";
  if (!method.empty()) line += " [ Method = " + method + " ] ";
  if (!remark.empty()) line += " [ Remark = " + remark + " ] ";
  if (!message.empty()) line += " [ ErrMsg = " + message + " ] ";
  return line;
}

std::string StubLogFileNameFor(const std::string& exePath) {
  const std::string folder = textbits::FolderPart(exePath);
  std::string name = textbits::FileNamePart(exePath);
  if (name.compare(0, 2, "X_") != 0) name = "X_" + name;
  // Only the last extension goes: "a.b.exe" gives "X_a.b.log".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".log";
  return folder.empty() ? name : folder + "\\" + name;
}

std::string StubLogLine(const std::string& dateTime, std::uint32_t threadId, const std::string& indent,
                        const std::string& message) {
  std::string id = std::to_string(threadId);
  // Id 42 gets three blanks; longer ids are never cut.
  if (id.size() < 5) id.insert(0, 5 - id.size(), ' ');
  return dateTime + " " + id + indent + message;
}

std::string DebugFileText(const std::string& chunk) {
  std::string out;
  out.reserve(chunk.size() + 16);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const char c = chunk[i];
    // Taken as a pair, or it would become two line breaks.
    if (c == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == '\r' || c == '\n' || c == '\0') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::uint32_t WaitSlice(std::uint32_t slice, std::uint32_t ms) {
  if (slice != 0) return slice;
  // 100 ms gives 10, 5 ms gives 1 and 1000 ms gives 25.
  return std::clamp<std::uint32_t>(ms / 10, 1, 25);
}

}  // namespace debugtext
