/*
 * Sends numbered commands through RunAgentCommand and checks what each one changes or answers.
 * Some commands read or write values in the two settings files, some set transient slots that
 * override flags of the info file, and others change a ControlState. The fixture joins all three,
 * so a test can run a command and then look at the stored text, the slots or the state.
 * Set-commands and unknown commands both answer 0, so the effect has to be checked separately.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "stub/app/AgentCommands.h"
#include "stub/autoupdate/AutoUpdateSettings.h"
#include "tests/unit/autoupdate/AutoUpdateFakes.h"

using namespace agent;
using autoupdatetest::kInfoFile;
using autoupdatetest::kOriginalFile;

namespace {

struct FileCommands : autoupdatetest::SettingsFixture {
  ControlState state;
  // The lambda holds this object's address, so a FileCommands must not be copied or moved. The
  // settings belong to the base class and therefore exist before this member.
  FileAgentSettings files{[this]() -> autoupdate::AutoUpdateSettings& { return settings; }};
  std::intptr_t Run(int command, std::intptr_t value) { return RunAgentCommand(state, files, command, value); }
};

// Set-commands write the ORIGINAL file and answer 0; the get-commands read it back.
TEST(AgentCommands, SchedulingCommandsWriteAndReadTheOriginalFile) {
  FileCommands c;
  // Each set-command is its get-command plus 4. The interval of -1 makes sure that the sign
  // survives the way through the file.
  const struct {
    int set, get;
    const char* key;
    std::intptr_t value;
  } rows[] = {
      {12, 8, "ProbeSecondsInterval", -1},
      {13, 9, "ReAskSecondsInterval", 86400},
      {14, 10, "ProbeSecondsLast", 1234567},
      {15, 11, "ReAskSecondsLast", 7654321},
  };
  // Reading before writing gives 0 for a missing key. In the third row 1234567 seconds are 14 days
  // and 6:56:07, which counted from 30-DEC-1899 gives the shadow 13-JAN-1900 06:56:07.
  for (const auto& row : rows) {
    EXPECT_EQ(0, c.Run(row.get, 0)) << row.key;
    EXPECT_EQ(0, c.Run(row.set, row.value)) << row.key;
    EXPECT_EQ(std::to_string(row.value), c.ini.Stored(kOriginalFile, "OriginalSetup", row.key));
    EXPECT_EQ(row.value, c.Run(row.get, 0)) << row.key;
  }
  // The two times carry their shadow; the intervals do not.
  EXPECT_EQ("13-JAN-1900 06:56:07", c.ini.Stored(kOriginalFile, "OriginalSetup", "__ProbeSecondsLast"));
  EXPECT_EQ("<missing>", c.ini.Stored(kOriginalFile, "OriginalSetup", "__ProbeSecondsInterval"));
  // Four values and two shadows.
  EXPECT_EQ(6u, c.ini.Size());
}

TEST(AgentCommands, VersionsComeFromBothFiles) {
  FileCommands c;
  c.Original("OriginalSetup", "VersionOriginal", "41");
  c.Info("NewSetup", "VersionNew", "42");
  // Command 4 reads the original file and 5 the info file; different numbers show a mix-up.
  EXPECT_EQ(41, c.Run(4, 0));
  EXPECT_EQ(42, c.Run(5, 0));
}

// Commands 20..25 set the transient slots 0..5 to the value's low byte; the flag readers follow.
TEST(AgentCommands, TransientCommandsOverrideTheInfoFlags) {
  FileCommands c;
  // All five flags are 1 in the info file, so a false below can come only from a slot.
  for (const char* key : {"RequestConfirmationBeforeDownload", "RequestConfirmationBeforeInstall", "BackgroundUpdate",
                          "InformFinish", "RestartProcess"})
    c.Info("NewSetup", key, "1");
  EXPECT_EQ(0, c.Run(20, 1));
  EXPECT_EQ(0, c.Run(21, 0));
  // 0x107 keeps its low byte 7 in slot 3. It is neither 1 nor 255, and the flag then reads as
  // false although the file says 1.
  EXPECT_EQ(0, c.Run(23, 0x100 + 7));
  EXPECT_EQ(0, c.Run(25, 0x101));  // low byte 1: true
  // 255 marks a slot that was not set, where the file decides.
  EXPECT_EQ("|1|0|255|7|255|1|255|255|", c.transient.ToText());
  EXPECT_TRUE(c.settings.AskBeforeProbe());
  EXPECT_FALSE(c.settings.ReadRequestConfirmationBeforeDownload());
  EXPECT_TRUE(c.settings.ReadRequestConfirmationBeforeInstall());  // slot 2 untouched
  EXPECT_FALSE(c.settings.ReadBackgroundUpdate());
  EXPECT_TRUE(c.settings.ReadInformFinish());
  EXPECT_TRUE(c.settings.ReadRestartProcess());
  EXPECT_EQ(0, c.Run(22, 255));  // back to "the file decides"
  EXPECT_TRUE(c.settings.ReadRequestConfirmationBeforeInstall());
}

TEST(AgentCommands, ControlCommandsChangeTheState) {
  FileCommands c;
  EXPECT_EQ(0, c.Run(30, 4));
  EXPECT_EQ(4, c.state.shutdownCount);
  c.state.busy = 9;
  EXPECT_EQ(9, c.Run(7, 0));
  // The flag is set even though the value is 0.
  EXPECT_EQ(0, c.Run(32, 0));
  EXPECT_TRUE(c.state.justDownloadInfoFile);
}

TEST(AgentCommands, UnknownCommandsChangeNothing) {
  FileCommands c;
  // The list includes the neighbours of the known ranges, such as 19 and 26 around 20 to 25.
  for (int command : {0, 1, 6, 16, 19, 26, 29, 33, 1000, -20})
    EXPECT_EQ(0, c.Run(command, 77)) << command;
  EXPECT_EQ(0u, c.ini.Size());
  EXPECT_EQ("|255|255|255|255|255|255|255|255|", c.transient.ToText());
  EXPECT_EQ(ControlState().shutdownCount, c.state.shutdownCount);
  EXPECT_FALSE(c.state.updateCycleRequested);
  EXPECT_FALSE(c.state.justDownloadInfoFile);
}

TEST(AgentCommands, WithoutSettingsFilesEveryReadIsZero) {
  ControlState state;
  // The base class stands for an agent without files: set-commands are accepted and have no
  // effect.
  AgentSettings none;
  for (int command : {4, 5, 8, 9, 10, 11, 12, 20}) EXPECT_EQ(0, RunAgentCommand(state, none, command, 5)) << command;
}

// A countdown of -5 is raised to 1, while 8 stays. The value 1 leaves the manual counter at 0, and
// 2 sets it to 2.
TEST(AgentCommands, UpdateCycleRequestKeepsAPositiveCountdown) {
  FileCommands c;
  c.state.countdown = -5;
  c.Run(kPerformUpdateCycle, 1);
  EXPECT_TRUE(c.state.updateCycleRequested);
  EXPECT_EQ(1, c.state.countdown);
  EXPECT_EQ(0, c.state.manualCheckCounter);
  c.state.countdown = 8;
  c.Run(kPerformUpdateCycle, 2);
  EXPECT_EQ(8, c.state.countdown);
  EXPECT_EQ(2, c.state.manualCheckCounter);
}

// A 32-bit message carries an interval with its sign, and a time (above 2^31 since 1968)
// without one; a 64-bit message carries either whole.
TEST(AgentCommands, MessageValuesAsIntervalsAndTimes) {
  EXPECT_EQ(-1, SignedValue(static_cast<std::intptr_t>(-1)));
  // As a signed 32-bit number 0xDE4A6FCF is -565547057; TimeValue has to read the same bits as
  // 3729420239.
  if (sizeof(std::intptr_t) == 4) {
    EXPECT_EQ(3729420239, TimeValue(static_cast<std::intptr_t>(static_cast<std::int32_t>(0xDE4A6FCFu))));
  } else {
    EXPECT_EQ(3729420239, TimeValue(static_cast<std::intptr_t>(3729420239)));
    EXPECT_EQ(-1, TimeValue(static_cast<std::intptr_t>(-1)));
  }
}

}  // namespace
