#include "stub/net/KProgBar.h"

#include <memory>

TProgBar::TProgBar(ProgBarCallback callback, YieldFunction yield)
    : callback_(std::move(callback)), yield_(std::move(yield)) {}

// A pause of 0 is no pause: a step event comes with every chunk of a download, whose loop
// dispatches the window messages before each chunk anyway; a sleep or a second round of
// dispatching here would only cap the transfer rate.
void TProgBar::Pause(std::int32_t milliseconds) const {
  if (yield_ && milliseconds > 0) yield_(static_cast<std::uint32_t>(milliseconds));
}

void TProgBar::SetRange(int position, int maximum) {
  Pause(rangeDelayBefore);
  if (callback_) callback_(0, 0, maximum, position, 1, std::string());
  Pause(rangeDelayAfter);
}

void TProgBar::StepText(const std::string& text) {
  Pause(stepDelayBefore);
  if (callback_) callback_(1, 0, 0, 0, 0, text);
  Pause(stepDelayAfter);
}

// The main window has no caption to show: the event only gives the window a chance to repaint.
void TProgBar::SetCaption(const std::string&) {
  if (yield_) yield_(0);
}

void TProgBar::Bind(ProgBarCallback callback, YieldFunction yield) {
  callback_ = std::move(callback);
  yield_ = std::move(yield);
}

namespace {

// Never released: callers may hold the reference until the process ends.
std::unique_ptr<TProgBar>& SharedSlot() {
  static std::unique_ptr<TProgBar>* slot = new std::unique_ptr<TProgBar>();
  return *slot;
}

}  // namespace

void InstallSharedProgress(ProgBarCallback callback, YieldFunction yield) {
  SharedProgress().Bind(std::move(callback), std::move(yield));
}

TProgBar& SharedProgress() {
  if (!SharedSlot()) SharedSlot() = std::make_unique<TProgBar>(ProgBarCallback(), YieldFunction());
  return *SharedSlot();
}
