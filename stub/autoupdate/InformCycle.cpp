// The inform cycle: instead of updating, show the page of the new version, with a button that
// opens its download address; once shown, the installed version counts as informed.
#include "stub/autoupdate/Agent.h"

#include "stub/autoupdate/InformLayout.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

namespace {
const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }
}  // namespace

bool Agent::PerformAutoInform() {
  system_.Trace("PerformAutoInform() - START ");
  DebugMarker("PerformAutoInform-1");
  bool result = false;
  const std::string base = settings_.ReadDownloadUrlUpdate();
  const std::string name = settings_.ReadNameOfInformFile();
  if (!base.empty() && !name.empty()) {
    DebugMarker("PerformAutoInform-2");
    SetBusyValue(kBusyDownloading);
    Notify(kNotifyFileDownload, kNotifyBefore);
    std::string errorText;
    std::unique_ptr<AgentSystem::FileHold> hold;
    const bool fetched = DownloadFileAU(base, name, kInformFileKind, errorText, hold);
    Notify(kNotifyFileDownload, kNotifyAfter);
    if (!fetched) ReleaseDownloadFolder();
    if (fetched) {
      DebugMarker("PerformAutoInform-3");
      const std::string localFile = DownloadFolder() + textbits::FileNamePart(name);
      // The page shown is the page checked: it is read while still held.
      std::string page;
      const bool read = system_.ReadFile(localFile, kInformPageLimit, page);
      hold.reset();
      system_.RemoveFile(localFile);
      ReleaseDownloadFolder();
      // A page that could not be read is not shown: the version stays to be informed of.
      if (!read) system_.Trace("ERROR: the inform page could not be read: " + localFile);
      InformRequest request;
      request.title = settings_.ReadAutoUpdateText("s34");
      request.buttonCaption = settings_.ReadAutoUpdateText("s35");
      request.charset = settings_.ReadCharSet();
      request.fontSize = settings_.ReadFontSize();
      request.fontName = settings_.ReadFontName();
      request.width = settings_.ReadAutoInformW();
      request.height = settings_.ReadAutoInformH();
      request.downloadUrl = textbits::Trim(settings_.ReadDownloadUrlInform());
      request.text = InformPageText(page);
      result = read && ShowInform(request);
      if (result && !settings_.WriteVersionOriginal(settings_.ReadVersionNew())) StateNotWritten("VersionOriginal");
      DebugMarker("PerformAutoInform-4");
    }
  }
  system_.Trace(std::string("PerformAutoInform() - END ") + TrueFalse(result));
  return result;
}

bool Agent::ShowInform(const InformRequest& request) {
  if (system_.Ending()) return false;
  if (request.text.empty()) {
    // Nothing to read: the address itself is the news.
    if (request.downloadUrl.empty()) return false;
    OpenAddress(request.downloadUrl);
    return true;
  }
  // The button's call comes from the window procedure: nothing may leave it.
  system_.ShowInformWindow(request, [this](const std::string& address) {
    try {
      OpenAddress(address);
    } catch (...) {
    }
  });
  return true;
}

void Agent::OpenAddress(const std::string& address) {
  if (!IsWebAddress(address)) {
    system_.Trace("Not opened (not a web address): " + address);
    return;
  }
  // The browser runs with the user's rights, never the agent's.
  std::string why;
  const std::unique_ptr<AgentSystem::UserToken> token = system_.ShellToken(why);
  if (!token) {
    const std::string line = "Not opened: " + address + ": the user's shell token could not be had (" + why + ")";
    system_.Debug(line);
    system_.Trace(line);
    return;
  }
  system_.ShellOpenAs(*token, textbits::Trim(address));
}

}  // namespace autoupdate
