/*
 * Checks NginxServer from the outside: each test writes files into a temporary site folder, starts
 * an nginx on it and fetches addresses with curl. The answers are compared with what was written,
 * and the access log with what was requested. Small helpers make test bytes, encode paths and
 * probe a port. The folder belongs to the fixture and the server to the test body, so nginx is
 * stopped before its files go.
 */
#include "testing/nginx_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_folder.h"

namespace update::testing {
namespace {

using namespace std::string_literals;

struct Response {
  long status = 0;
  std::string body;
};

// One handle for all requests of a test, so they reuse a kept-alive
// connection as the updater does.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {
    if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { curl_easy_cleanup(curl_); }

  Response Get(const std::string& url) {
    Response response;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::Append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(curl_);
    // Only transfer failures throw. A 404 is still CURLE_OK, as CURLOPT_FAILONERROR is not set, so
    // tests can check the status.
    if (code != CURLE_OK) throw std::runtime_error(url + ": " + curl_easy_strerror(code));
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

 private:
  // curl calls this once per received piece, so it appends. Returning anything but the full size
  // would make curl abort the transfer.
  static std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  CURL* curl_;
};

bool Accepts(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

// Every byte but the unreserved ones and '/' as %XX, as a client sends a
// UTF-8 path.
std::string PercentEncoded(std::string_view path) {
  std::string encoded;
  // Unsigned matters: a negative char is not a valid argument to isalnum, and %02X would print it
  // as eight digits. The bytes of 中 become %E4%B8%AD.
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminating null.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

// Every byte value, in an order that no off-by-one or truncation preserves.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& b : bytes) {
    // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so each run gets the
    // same bytes. The top eight bits become the output.
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

class NginxServerTest : public ::testing::Test {
 protected:
  TempFolder site_;
};

TEST_F(NginxServerTest, ServesFilesByteForByteByTheirUtf8Names) {
  // 3,145,735 bytes: large enough to arrive in many pieces, with an odd length so that the last
  // one is not a round block.
  const std::string binary = Bytes(3 * 1024 * 1024 + 7);
  // The s suffix keeps the text after the embedded null; a plain literal converted to std::string
  // would end there.
  const std::string text = "更新内容\r\n第二行\0尾"s;
  site_.Write(u"data.bin", binary);
  site_.Write(u"目录/中文名.txt", text);
  NginxServer server(site_.Native());
  Client client;

  const Response data = client.Get(server.Url("/data.bin"));
  EXPECT_EQ(data.status, 200);
  EXPECT_EQ(data.body.size(), binary.size());
  // Compared as a bool so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(data.body == binary);

  const std::string chinese = PercentEncoded("/目录/中文名.txt");
  ASSERT_NE(chinese.find("%E4%B8%AD"), std::string::npos);  // the URL is encoded
  const Response named = client.Get(server.Url(chinese));
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(named.body, text);
}

TEST_F(NginxServerTest, AnswersNotFoundForAMissingFile) {
  site_.Write(u"here.txt", "here");
  NginxServer server(site_.Native());
  Client client;

  EXPECT_EQ(client.Get(server.Url("/missing.txt")).status, 404);
  EXPECT_EQ(client.Get(server.Url("/here.txt")).status, 200);
}

TEST_F(NginxServerTest, AccessLogCountsEveryRequest) {
  site_.Write(u"a.txt", "a");
  site_.Write(u"b.txt", "b");
  site_.Write(u"中.txt", "c");
  NginxServer server(site_.Native());
  Client client;

  for (const char* path : {"/a.txt", "/b.txt", "/a.txt", "/missing.txt"}) (void)client.Get(server.Url(path));
  (void)client.Get(server.Url(PercentEncoded("/中.txt")));

  EXPECT_EQ(server.Requests("/a.txt"), 2);
  EXPECT_EQ(server.Requests("/b.txt"), 1);
  EXPECT_EQ(server.Requests("/missing.txt"), 1);
  EXPECT_EQ(server.Requests(PercentEncoded("/中.txt")), 1);
  EXPECT_EQ(server.Requests("/c.txt"), 0);

  const std::vector<std::string> log = server.AccessLog();
  // Four requests from the loop and one for the encoded name; the missing file is logged too.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "GET /a.txt HTTP/1.1 200 1");
  // The size is not checked, because the body is nginx's own error page and not a file of the
  // test.
  EXPECT_TRUE(log[3].starts_with("GET /missing.txt HTTP/1.1 404 ")) << log[3];
}

TEST_F(NginxServerTest, ExtraDirectivesGoIntoTheServerBlock) {
  site_.Write(u"a.txt", "a");
  // No file is named teapot, so a 418 can come only from the added directive.
  NginxServer server(site_.Native(), "location = /teapot { return 418; }");
  Client client;
  EXPECT_EQ(client.Get(server.Url("/teapot")).status, 418);
  EXPECT_EQ(client.Get(server.Url("/a.txt")).body, "a");
}

TEST_F(NginxServerTest, PortIsClosedOnceDestroyed) {
  site_.Write(u"a.txt", "a");
  int port = 0;
  {
    // The inner scope destroys the server before the port is probed; the number is copied out
    // because the server is gone by then.
    NginxServer server(site_.Native());
    port = server.Port();
    ASSERT_EQ(server.Url("/a.txt"), "http://127.0.0.1:" + std::to_string(port) + "/a.txt");
    Client client;
    ASSERT_EQ(client.Get(server.Url("/a.txt")).body, "a");
  }
  EXPECT_FALSE(Accepts(port));
}

}  // namespace
}  // namespace update::testing
