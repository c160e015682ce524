#pragma once
// The update decision: whether a probe leads to an update (or inform) cycle. A fixed chain of
// six tests over the ORIGINAL file, the freshly downloaded INFO file and the update file on the
// server; the code reached names the first test that failed.
//
// Portable: files, the web size, the connection and the logs come in through
// DecisionEnvironment, the clock through the settings.
#include <cstdint>
#include <string>

#include "stub/autoupdate/AutoUpdateSettings.h"

namespace autoupdate {

// The reason texts, fields 0..6 of a "|"-list.
extern const char kDecisionReasons[];
constexpr int kDecisionOk = 6;
// A server file counts as the expected one when its size differs by less than this.
constexpr std::int64_t kSizeTolerance = 100;
// |actual - expected| < 100, taken exactly (sizes far apart never wrap into a small difference).
bool SizeWithinTolerance(std::int64_t actual, std::int64_t expected);

std::string DecisionReason(int code);

class DecisionEnvironment {
 public:
  virtual ~DecisionEnvironment() = default;
  virtual bool FileExists(const std::string& path) = 0;
  virtual std::int64_t FileSize(const std::string& path) = 0;
  virtual bool InternetConnected() = 0;
  // The Content-Length the web server announces for url, or -1.
  virtual std::int32_t WebFileSize(const std::string& url) = 0;
  // A line for the debug channel (written after the process id and a blank).
  virtual void Debug(const std::string& line) = 0;
  // A line for the trace log.
  virtual void Trace(const std::string& line) = 0;
};

// What the agent knows about the probe under way.
struct ProbeState {
  bool manualCheck = false;       // the manual-check counter is 1
  bool testMode = false;          // updates come from the test-mode folder
  std::string testModeFolder;
};

class UpdateDecision {
 public:
  UpdateDecision(const AutoUpdateSettings& settings, DecisionEnvironment& environment, ProbeState probe)
      : settings_(settings), environment_(environment), probe_(std::move(probe)) {}

  // True exactly when code reaches 6; code and reasonText name the first test that failed.
  bool GetOkToPerformAU(bool infoDownloaded, int& code, std::string& reasonText);

  // ReAskSecondsLast + ReAskSecondsInterval < now, with a positive interval.
  bool ReAskDue() const;
  // ValidVersions is empty, or lists VersionOriginal (text match, no trimming).
  bool VersionIsValid() const;
  // The server's update (or inform) file has the size the INFO file expects, within 100 bytes.
  bool CheckDownloadFileSize(const std::string& base, const std::string& updateFileName,
                             const std::string& informFileName);

 private:
  const AutoUpdateSettings& settings_;
  DecisionEnvironment& environment_;
  ProbeState probe_;
};

}  // namespace autoupdate
