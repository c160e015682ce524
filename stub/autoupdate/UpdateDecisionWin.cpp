/*
 * Connects the decision's environment interface to the program's real file, network and log
 * functions, through one shared object.
 */
#include "stub/autoupdate/UpdateDecisionWin.h"

#include "stub/net/InetHTTP.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/StubLog.h"

namespace autoupdate {
namespace {

class SystemEnvironment : public DecisionEnvironment {
 public:
  // The leading :: is needed: without it the name would find this member, which would call itself
  // forever.
  bool FileExists(const std::string& path) override { return ::FileExists(path); }
  std::int64_t FileSize(const std::string& path) override { return FileSizeByName(path); }
  bool InternetConnected() override { return ::InternetConnected(); }
  std::int32_t WebFileSize(const std::string& url) override { return HTTP_GetFileSize(url); }
  void Debug(const std::string& line) override { Writeln(ProcessIdText() + " " + line); }
  void Trace(const std::string& line) override { StubLog(line); }
};

}  // namespace

DecisionEnvironment& SystemDecisionEnvironment() {
  // Built on the first call and kept until the program exits; callers borrow it and must not
  // delete it.
  static SystemEnvironment environment;
  return environment;
}

}  // namespace autoupdate
