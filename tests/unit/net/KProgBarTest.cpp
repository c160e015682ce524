/*
 * These tests record what TProgBar passes on, as one ordered list of callback calls and yields, so
 * that order and pauses are checked together. The last test covers the shared reporter, whose
 * callback can be installed after other code has already taken a reference to it.
 */
#include "stub/net/KProgBar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder {
  std::vector<std::string> events;
  ProgBarCallback callback() {
    // The callback points back to this recorder, which therefore must outlive its use by a bar.
    return [this](int mode, int reserved, int maximum, int position, int step, const std::string& text) {
      events.push_back(std::to_string(mode) + "," + std::to_string(reserved) + "," + std::to_string(maximum) + "," +
                       std::to_string(position) + "," + std::to_string(step) + "," + text);
    };
  }
  YieldFunction yield() {
    return [this](std::uint32_t ms) { events.push_back("yield " + std::to_string(ms)); };
  }
};

TEST(TProgBar, ForwardsRangeAndStepWithoutPausingAndOnlyYieldsForACaption) {
  Recorder recorder;
  TProgBar bar(recorder.callback(), recorder.yield());
  bar.SetRange(1, 124);
  bar.StepText("8.0/976.6 KB");
  bar.SetCaption("Full.exe");
  // Mode 0 carries the range and mode 1 a step with its text. Delays left unset cause no yield at
  // all, whereas a caption gives a yield of 0 and no callback.
  const std::vector<std::string> expected = {"0,0,124,1,1,", "1,0,0,0,0,8.0/976.6 KB", "yield 0"};
  EXPECT_EQ(expected, recorder.events);
}

TEST(TProgBar, WaitsTheConfiguredDelaysAroundAStep) {
  Recorder recorder;
  TProgBar bar(recorder.callback(), recorder.yield());
  bar.stepDelayBefore = 30;
  bar.stepDelayAfter = 40;
  bar.StepText("x");
  EXPECT_EQ((std::vector<std::string>{"yield 30", "1,0,0,0,0,x", "yield 40"}), recorder.events);
}

TEST(SharedProgress, IsOneReporterThatTheMainWindowBinds) {
  TProgBar& before = SharedProgress();
  before.StepText("nobody listens yet");
  Recorder recorder;
  InstallSharedProgress(recorder.callback(), YieldFunction());
  EXPECT_EQ(&before, &SharedProgress());
  SharedProgress().SetRange(1, 6);
  EXPECT_EQ((std::vector<std::string>{"0,0,6,1,1,"}), recorder.events);
  // The shared reporter lives on after this test, so the callback into the local recorder has to
  // be dropped before the recorder is destroyed.
  InstallSharedProgress(ProgBarCallback(), YieldFunction());
}

}  // namespace
