#include <gtest/gtest.h>

#include <map>

#include "stub/app/AgentCommands.h"

using namespace agent;

namespace {

class RecordingSettings : public AgentSettings {
 public:
  std::int64_t Get(int command) override { return values[command]; }
  void Set(int command, std::int64_t value) override { values[command - 4] = value; }
  std::map<int, std::int64_t> values;
};

TEST(AgentCommands, GetReturnsAndSetStores) {
  ControlState state;
  RecordingSettings settings;
  EXPECT_EQ(0, RunAgentCommand(state, settings, 12, -60));  // sets what command 8 reads
  EXPECT_EQ(-60, RunAgentCommand(state, settings, 8, 0));
  EXPECT_EQ(0, RunAgentCommand(state, settings, 30, 4));
  EXPECT_EQ(4, state.shutdownCount);
  state.busy = 9;
  EXPECT_EQ(9, RunAgentCommand(state, settings, 7, 0));
}

TEST(AgentCommands, UnknownCommandsChangeNothing) {
  ControlState state;
  RecordingSettings settings;
  for (int command : {0, 6, 16, 19, 26, 33, 1000}) EXPECT_EQ(0, RunAgentCommand(state, settings, command, 77)) << command;
  EXPECT_TRUE(settings.values.empty());
  EXPECT_EQ(0, state.shutdownCount);
  EXPECT_FALSE(state.updateCycleRequested);
  for (std::uint8_t t : state.transient) EXPECT_EQ(kTransientUnset, t);
}

TEST(AgentCommands, UpdateCycleRequestKeepsAPositiveCountdown) {
  ControlState state;
  RecordingSettings settings;
  state.countdown = -5;
  RunAgentCommand(state, settings, kPerformUpdateCycle, 1);
  EXPECT_TRUE(state.updateCycleRequested);
  EXPECT_EQ(1, state.countdown);
  EXPECT_EQ(0, state.manualCheckCounter);
  state.countdown = 8;
  RunAgentCommand(state, settings, kPerformUpdateCycle, 2);
  EXPECT_EQ(8, state.countdown);
  EXPECT_EQ(2, state.manualCheckCounter);
}

TEST(AgentCommands, TransientOverridesHoldAByte) {
  ControlState state;
  RecordingSettings settings;
  RunAgentCommand(state, settings, 20, 1);
  RunAgentCommand(state, settings, 25, 0x100 + 7);
  EXPECT_EQ(1, state.transient[0]);
  EXPECT_EQ(7, state.transient[5]);
  EXPECT_EQ(kTransientUnset, state.transient[3]);
}

}  // namespace
