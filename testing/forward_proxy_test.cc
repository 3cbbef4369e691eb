/*
 * Sends real curl requests through the proxy to a local nginx and compares what curl received with
 * what the proxy recorded and what nginx counted. Each test has its own proxy and fixture, so its
 * counts cover its own requests.
 */
#include "testing/forward_proxy.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/temp_folder.h"

namespace update::testing {
namespace {

using ::testing::ElementsAre;

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  long connect_status = 0;
  std::string body;
};

// curl treats a return value other than the number of bytes passed in as an error and aborts the
// transfer, so the full count is returned.
size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// curl through the proxy; `tunnel` asks for CONNECT even for http.
Fetched Fetch(const std::string& url, const ForwardProxy& proxy, bool tunnel, const std::string& user = "") {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, ("http://" + proxy.HostPort()).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  if (!user.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, user.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  fetched.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  // The proxy's answer to CONNECT is kept apart from the status of the request itself, so a
  // refused tunnel shows up here.
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &fetched.connect_status);
  curl_easy_cleanup(curl);
  return fetched;
}

class ForwardProxyTest : public ::testing::Test {
 protected:
  ForwardProxyTest() { WriteFile(site_.Native() + "/a.txt", "served"); }
  std::string Url(const std::string& path) const { return "http://localhost:" + std::to_string(nginx_.Port()) + path; }

  // site_ must be declared before nginx_, which is built from its path.
  TempFolder site_;
  NginxServer nginx_{site_.Native()};
};

TEST_F(ForwardProxyTest, ForwardsAndTunnelsAndRecordsWhatItSaw) {
  ForwardProxy proxy;
  const Fetched forwarded = Fetch(Url("/a.txt"), proxy, false);
  EXPECT_EQ(forwarded.code, CURLE_OK);
  EXPECT_EQ(forwarded.body, "served");
  const Fetched tunnelled = Fetch(Url("/a.txt"), proxy, true);
  EXPECT_EQ(tunnelled.code, CURLE_OK);
  EXPECT_EQ(tunnelled.body, "served");
  const std::string authority = "localhost:" + std::to_string(nginx_.Port());
  EXPECT_THAT(proxy.Forwarded(),
              ElementsAre("GET http://" + authority + "/a.txt HTTP/1.1", "CONNECT " + authority + " HTTP/1.1"));
  // Both ways reach nginx: once forwarded, once through the tunnel.
  EXPECT_EQ(nginx_.Requests("/a.txt"), 2);
}

TEST_F(ForwardProxyTest, AsksForItsCredentials) {
  ForwardProxy proxy(ForwardProxy::Credentials{"me", "pw"});
  EXPECT_EQ(Fetch(Url("/a.txt"), proxy, false).status, 407);
  EXPECT_EQ(Fetch(Url("/a.txt"), proxy, true).connect_status, 407);
  EXPECT_EQ(Fetch(Url("/a.txt"), proxy, false, "me:wrong").status, 407);
  const Fetched right = Fetch(Url("/a.txt"), proxy, true, "me:pw");
  EXPECT_EQ(right.body, "served");
  // The two requests without credentials and the one with a wrong password were refused. The
  // fourth sends the right ones at once, so it adds no refusal and is the one request nginx sees.
  EXPECT_EQ(proxy.Refused(), 3);
  EXPECT_EQ(nginx_.Requests("/a.txt"), 1);
}

TEST_F(ForwardProxyTest, AnUnreachableServerIsABadGateway) {
  ForwardProxy proxy;
  // Relies on nothing listening on port 1: the connection fails and the proxy itself answers 502.
  EXPECT_EQ(Fetch("http://localhost:1/x", proxy, false).status, 502);
}

}  // namespace
}  // namespace update::testing
