/*
 * Appends one line per message to a log file while logging is on. The enabled flag and the indent
 * are state shared by the whole process, so both affect only messages logged after they are set.
 */
#include "stub/util/StubLog.h"

#include <windows.h>

#include "stub/util/DebugText.h"
#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"

namespace {

bool g_stubLogEnabled = false;
std::string g_stubLogIndent = "   ";

}  // namespace

void SetStubLogEnabled(bool enabled) { g_stubLogEnabled = enabled; }
bool StubLogEnabled() { return g_stubLogEnabled; }
void SetStubLogIndent(const std::string& indent) { g_stubLogIndent = indent; }

std::string StubLogFileName() {
  // Worked out on the first call and kept for the rest of the run.
  static const std::string path = debugtext::StubLogFileNameFor(ExePath(false));
  return path;
}

void StubLog(const std::string& message) {
  if (!g_stubLogEnabled) return;
  const std::string line =
      debugtext::StubLogLine(LocalShortDateTimeText(false, -1), ::GetCurrentThreadId(), g_stubLogIndent, message);
  AppendText(StubLogFileName(), line, true, 0);
}
