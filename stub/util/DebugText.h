#pragma once
// The debug channel's and trace log's texts and buffering, free of the operating system.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace debugtext {

// The output device's buffer: a line of up to 126 characters plus CR LF is one chunk, so one
// chunk always fits into a global atom (at most 255 characters).
constexpr std::size_t kChunkSize = 128;

// Collects written bytes and hands them on in chunks: when the buffer is full during a write,
// and at the end of every line (after its LF is stored).
class ChunkBuffer {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit ChunkBuffer(Sink sink) : sink_(std::move(sink)) {}

  void Write(const char* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Hands on whatever is buffered; a failing sink loses the chunk and nothing else.
  void Flush();

 private:
  Sink sink_;
  char buffer_[kChunkSize] = {};
  std::size_t used_ = 0;
};

// " --- " followed by " [ Method = m ] ", " [ Remark = r ] ", " [ ErrMsg = e ] " for each
// field that is not empty.
std::string ExceptionLine(const std::string& method, const std::string& remark, const std::string& message);

// The trace log beside the executable: "X_" + its name (unless it already starts with "X_",
// case-sensitively) with the extension ".log".
std::string StubLogFileNameFor(const std::string& exePath);

// One trace line without its CR LF: date and time, a blank, the thread id right-aligned in
// five places, the indent, the message.
std::string StubLogLine(const std::string& dateTime, std::uint32_t threadId, const std::string& indent,
                        const std::string& message);

// The debug file's form of a chunk: every CR LF, lone CR, lone LF and NUL becomes CR LF.
std::string DebugFileText(const std::string& chunk);

// The slice of WaitYielding: 0 means ms / 10, kept within 1..25.
std::uint32_t WaitSlice(std::uint32_t slice, std::uint32_t ms);

}  // namespace debugtext
