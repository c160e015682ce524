// Redirects, followed by the client's own rule against nginx (HTTP and HTTPS) and the fault
// server: within http and https only, never from https down to http, at most ten in a row;
// the download, the size query and the probe before them all keep to it, and the address
// that answered last is written to the debug channel.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/net/InetHTTP.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

class Redirects : public testing::Test {
 protected:
  void SetUp() override {
    ports_ = nettest::ReadServerPorts();
    ASSERT_NE(0, ports_.http) << "the loopback servers are not running (fixture netservers)";
    SetDownloadAbort(false);
    SetNetDebugSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override { SetNetDebugSink(nullptr); }

  std::string Http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(ports_.http) + path; }
  std::string Https(const std::string& path) const {
    return "https://localhost:" + std::to_string(ports_.https) + path;
  }
  std::string Fault(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ports_.fault) + path;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  nettest::ServerPorts ports_;
  std::vector<std::string> lines_;
};

TEST_F(Redirects, AreFollowedWithinHttpAndHttpsAndRefusedOtherwise) {
  nettest::TrustedRoot root(nettest::ReadWholeFile(nettest::ServerStateFolder() + "ca.der"));
  ASSERT_TRUE(root.ok());
  struct Case {
    std::string url;
    std::string finalUrl;  // empty: refused
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {Fault("/hop/3"), Fault("/hop/0"), ""},
      {Fault("/dir/a/b"), Fault("/dir/a/five"), ""},
      {Http("/redirect/tosecure"), Https("/five.bin"), ""},
      {Https("/redirect/tohttps"), Https("/five.bin"), ""},
      {Https("/redirect/tohttp"), "", "an https transfer does not go on over http"},
      {Fault("/goto/file"), "", "only http and https are followed"},
      {Fault("/goto/ftp"), "", "only http and https are followed"},
      {Fault("/goto/loop"), "", "more than 10 redirects"},
  };
  for (const Case& c : cases) {
    lines_.clear();
    nettest::ScratchFolder folder;
    std::string content, error;
    HTTP_DownloadFile_Incremental(nullptr, c.url, folder.path() + "x.bin", content, nullptr, error);
    if (c.finalUrl.empty()) {
      EXPECT_EQ(0u, error.rfind("Unable to open Internet Connection: " + c.url, 0)) << error;
      EXPECT_NE(std::string::npos, error.find(c.refusal)) << c.url << ": " << error;
      EXPECT_TRUE(folder.Names().empty()) << c.url << ": nothing is written";
      EXPECT_EQ(-1, HTTP_GetFileSize(c.url)) << c.url;
    } else {
      EXPECT_EQ("", error) << c.url;
      std::string difference;
      EXPECT_TRUE(nettest::SameBytes(nettest::Pattern(5), nettest::ReadWholeFile(folder.path() + "x.bin"),
                                     &difference))
          << c.url << ": " << difference;
      EXPECT_TRUE(Logged("HTTP final address: " + c.finalUrl)) << c.url;
      EXPECT_EQ(5, HTTP_GetFileSize(c.url)) << c.url;
    }
  }
}

}  // namespace
