// HTTPS from a server whose certificate chains to a root that the machine does not trust.
#include <gtest/gtest.h>

#include "stub/net/InetHTTP.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

// The refusal is checked from three sides: the error text, the empty scratch folder and the size
// query's -1, which other tests also get for a body without a length.
TEST(HttpsUntrusted, ACertificateFromAnUnknownRootIsRefused) {
  const nettest::ServerPorts ports = nettest::ReadServerPorts();
  ASSERT_NE(0, ports.https) << "the loopback servers are not running (fixture netservers)";
  nettest::ScratchFolder scratch;
  const std::string url = "https://localhost:" + std::to_string(ports.https) + "/small.bin";
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, url, scratch.path() + "small.bin", content, nullptr, error);
  EXPECT_EQ("Unable to open Internet Connection: " + url, error);
  EXPECT_TRUE(scratch.Names().empty());
  EXPECT_EQ(-1, HTTP_GetFileSize(url));
}

// Acts as the control for the refusal above: if the client still fetches five bytes over plain
// HTTP, a general client or server failure did not cause it. The empty destination puts the body
// in content.
TEST(HttpsUntrusted, ThePlainHttpServerAnswersMeanwhile) {
  const nettest::ServerPorts ports = nettest::ReadServerPorts();
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, "http://127.0.0.1:" + std::to_string(ports.http) + "/five.bin", "", content,
                                nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_EQ(nettest::Pattern(5), content);
}

}  // namespace
