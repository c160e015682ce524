/*
 * Decides whether an update may go ahead by raising a code from 0 to 6, one passed test at a time,
 * and turns the code reached into a reason text. The chain runs from the caller's download flag
 * through stored stamps and versions to the size of the file on offer, so the disk or the web
 * server is asked only once the cheaper tests agree. No result is kept between calls: the settings
 * are asked again, while the probe state stays as given at construction.
 */
#include "stub/autoupdate/UpdateDecision.h"

#include <limits>

#include "stub/net/TransferRules.h"
#include "stub/util/KSUB.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

// The order is tied to the codes: code 3, for example, means the version comparison failed and
// selects the version text. A test added to the chain needs its text at the same place, and
// kDecisionOk has to move with it.
const char kDecisionReasons[] =
    "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting|"
    "New version is not higher then old version|\"Valid for version\" mismatch|Download file size error|OK|";

bool SizeWithinTolerance(std::int64_t actual, std::int64_t expected) {
  // A difference beyond the 64-bit range is no match.
  if ((expected > 0 && actual < std::numeric_limits<std::int64_t>::min() + expected) ||
      (expected < 0 && actual > std::numeric_limits<std::int64_t>::max() + expected))
    return false;
  const std::int64_t difference = actual - expected;
  // Both bounds are exclusive: with 5000 expected, 4901 to 5099 pass, while 4900 and 5100 fail.
  return difference > -kSizeTolerance && difference < kSizeTolerance;
}

std::string DecisionReason(int code) { return SUB::Item(kDecisionReasons, code); }

bool UpdateDecision::GetOkToPerformAU(bool infoDownloaded, int& code, std::string& reasonText) {
  // Each test runs only while every earlier one has passed.
  code = infoDownloaded ? 1 : 0;
  if (code == 1 && settings_.ReadVersionOriginal() > 0) code = 2;
  // Equal stamps end the chain at 2, unless the re-ask interval has run out or the check is
  // manual.
  if (code == 2 && (settings_.ReadInfoStamp() != settings_.ReadOriginalStamp() || ReAskDue() || probe_.manualCheck))
    code = 3;
  if (code == 3 && settings_.ReadVersionNew() > settings_.ReadVersionOriginal()) code = 4;
  if (code == 4 && VersionIsValid()) code = 5;
  if (code == 5 && CheckDownloadFileSize(settings_.ReadDownloadUrlUpdate(), settings_.ReadNameOfUpdateFile(),
                                         settings_.ReadNameOfInformFile()))
    code = 6;
  reasonText = DecisionReason(code);
  environment_.Debug("GetOkToPerformAU=" + std::to_string(code));
  environment_.Trace("GetOkToPerformAU = " + std::to_string(code) + " - " + reasonText);
  return code == kDecisionOk;
}

bool UpdateDecision::ReAskDue() const {
  const std::int64_t interval = settings_.ReadReAskSecondsInterval();
  if (interval <= 0) return false;
  const std::int64_t last = settings_.ReadReAskSecondsLast();
  const std::int64_t now = settings_.NowSeconds();
  // A sum beyond the 64-bit range lies beyond any clock value.
  if (last > std::numeric_limits<std::int64_t>::max() - interval) return false;
  // The comparison is strict: with last = 1000 and interval = 600, the re-ask is due from 1601 on,
  // not at 1600.
  return last + interval < now;
}

bool UpdateDecision::VersionIsValid() const {
  const std::string valid = settings_.ReadValidVersions();
  if (valid.empty()) return true;
  // The commas on both sides force a whole-entry match: version 12 is not found in "112,123".
  const std::string version = "," + std::to_string(settings_.ReadVersionOriginal()) + ",";
  return ("," + valid + ",").find(version) != std::string::npos;
}

bool UpdateDecision::CheckDownloadFileSize(const std::string& base, const std::string& updateFileName,
                                           const std::string& informFileName) {
  std::int32_t expected = settings_.ReadSizeOfUpdateFile();
  std::string name = updateFileName;
  if (settings_.ReadAutoInform() == 1) {
    // The inform page lies under the same base as the update file.
    name = informFileName;
    expected = settings_.ReadSizeOfInformFile();
  }
  name = textbits::FileNamePart(name);
  const std::string folder = probe_.testMode ? probe_.testModeFolder : base;

  // Stays -1 when nothing is measured: file absent, no connection, a relative folder, or a web
  // address in test mode.
  std::int32_t actual = -1;
  std::string source = folder + "\\" + name;
  // Only a drive or UNC path is measured on disk; a relative path is no source at all.
  const SourceKind where = ClassifySource(folder);
  if (where == SourceKind::LocalPath) {
    if (environment_.FileExists(source)) actual = Int32Value(environment_.FileSize(source));
  } else if (where == SourceKind::WebAddress && !probe_.testMode && environment_.InternetConnected()) {
    source = folder + "/" + name;
    actual = environment_.WebFileSize(source);
  }
  const bool matches = SizeWithinTolerance(actual, expected);
  if (!matches) {
    environment_.Trace("  InfoSize=" + std::to_string(expected));
    environment_.Trace("  HttpSize=" + std::to_string(actual));
    environment_.Trace("  URL=" + source);
  }
  return matches;
}

}  // namespace autoupdate
