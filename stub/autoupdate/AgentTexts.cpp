/*
 * Composes the sentences the agent shows and turns two texts of the update settings into usable
 * values. The question builders read flags and text pieces through AutoUpdateSettings at each
 * call, join the pieces first and fill in the program name last, so one replacement covers the
 * whole sentence. No state is kept between calls.
 */
#include "stub/autoupdate/AgentTexts.h"

#include "stub/util/TextBits.h"

namespace autoupdate {

std::string WithProgramName(const std::string& text, const std::string& name) {
  return textbits::ReplaceAll(text, kProgNamePlaceholder, name);
}

std::string DownloadQuestion(const AutoUpdateSettings& settings) {
  const bool confirmInstall = settings.ReadRequestConfirmationBeforeInstall();
  std::string second;
  if (settings.ReadRequestConfirmationBeforeDownloadForce())
    second = settings.ReadAutoUpdateText(confirmInstall ? "s19" : "s18");
  else
    second = settings.ReadAutoUpdateText(confirmInstall ? "s13" : "s12");
  return WithProgramName(settings.ReadAutoUpdateText("s11") + second, settings.ReadInfoProgramName());
}

std::string InstallQuestion(const AutoUpdateSettings& settings) {
  const char* key = settings.ReadRequestConfirmationBeforeInstallForce() ? "s20" : "s14";
  return WithProgramName(settings.ReadAutoUpdateText(key), settings.ReadInfoProgramName());
}

std::string ShutDownRequest(const AutoUpdateSettings& settings, const std::string& process) {
  return WithProgramName(settings.ReadAutoUpdateText("s15"), textbits::FileNamePart(process));
}

std::string FinishMessage(const AutoUpdateSettings& settings, bool withRestartQuestion) {
  std::string text = settings.ReadAutoUpdateText("s16");
  if (withRestartQuestion) text += settings.ReadAutoUpdateText("s17");
  return WithProgramName(text, settings.ReadInfoProgramName());
}

std::string ProbeQuestion(const AutoUpdateSettings& settings, const std::string& source, bool testMode) {
  std::string question = settings.ReadAutoUpdateText("s22");
  if (source.size() >= 2 && source[1] == ':') question += settings.ReadAutoUpdateText("s23");
  question += settings.ReadAutoUpdateText("s24");
  if (testMode) question += kTestModeNote;
  return WithProgramName(question, settings.ReadOriginalProgramName());
}

std::string DeveloperReason(int code, const std::string& reasonText) {
  return "<P><P>(" + std::to_string(code) + " - " + reasonText + ")   ";
}

ShutDownMethod ShutDownMethodOf(const std::string& text) {
  static const struct {
    const char* name;
    ShutDownMethod method;
  } kMethods[] = {{kIssueAMessageBox, ShutDownMethod::kMessageBox},
                  {kUsingWmClose, ShutDownMethod::kClose},
                  {kUsingWmQuit, ShutDownMethod::kQuit},
                  {kUsingTerminateProcess, ShutDownMethod::kTerminate},
                  {kDontShutDown, ShutDownMethod::kDontShutDown}};
  // Case and blanks count: "using WM_CLOSE" matches no entry and ends as kNone, which stays
  // distinct from the explicit kDontShutDown.
  for (const auto& entry : kMethods)
    if (text == entry.name) return entry.method;
  return ShutDownMethod::kNone;
}

std::string UnquotedPath(const std::string& text) {
  const std::string path = textbits::Trim(text);
  // Without the length test a lone quote would count as both opening and closing one. Text after
  // the closing quote, as in "C:\A.exe" /x, leaves the whole text unchanged apart from the trim.
  const bool quoted = path.size() >= 2 && path.front() == '"' && path.back() == '"';
  return quoted ? textbits::Trim(path.substr(1, path.size() - 2)) : path;
}

}  // namespace autoupdate
