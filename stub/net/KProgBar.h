#pragma once
// The progress reporter: forwards range, step and caption events of a long operation to a
// callback, which in the stub is the main window's progress-bar routine.
#include <cstdint>
#include <functional>
#include <string>

// mode 0 sets a range (maximum, position, step); mode 1 advances by one step. reserved is 0
// and text is handed on unchanged.
using ProgBarCallback =
    std::function<void(int mode, int reserved, int maximum, int position, int step, const std::string& text)>;

// Keeps the thread's windows alive for the given number of milliseconds; 0 means: dispatch what
// is pending and return at once.
using YieldFunction = std::function<void(std::uint32_t milliseconds)>;

class TProgBar {
 public:
  explicit TProgBar(ProgBarCallback callback, YieldFunction yield = YieldFunction());
  virtual ~TProgBar() = default;

  void SetRange(int position, int maximum);
  void StepText(const std::string& text);
  void SetCaption(const std::string& text);

  // Points the reporter at another receiver (the shared reporter is bound once by the main window).
  void Bind(ProgBarCallback callback, YieldFunction yield);

  // Pauses around the events, in which messages are dispatched; all 0 (no pause) in this program.
  std::int32_t rangeDelayBefore = 0, rangeDelayAfter = 0;
  std::int32_t stepDelayBefore = 0, stepDelayAfter = 0;
  std::int32_t finishDelayBefore = 0, finishDelayAfter = 0;

 private:
  void Pause(std::int32_t milliseconds) const;

  ProgBarCallback callback_;
  YieldFunction yield_;
};

// The process-wide reporter shared by the web download and the auto-update agent, created on
// first use. The main window binds its bar routine to it; until then it reports to nobody.
void InstallSharedProgress(ProgBarCallback callback, YieldFunction yield);
TProgBar& SharedProgress();
