/*
 * Drives an httprequestagent against servers on the loopback interface and checks what a caller
 * sees: returned text, status, description, waits and files written. A test opens an address with
 * doOpen, then sets headers, options or a response file for that request, sends it with doGet, and
 * reads the outcome from the agent's accessors. Ordinary answers come from the fixture's routed
 * server, while tests that need an exact request head, a cut connection or a hand-written answer
 * start a RawServer of their own. Parameterized suites run one test body over a table of cases,
 * where the recorded waits also tell whether a second request is expected.
 */
#include "http/http_request_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "gzip/inflate.h"
#include "testing/compression.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "testing/loopback_http.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::LoopbackHttpServer;
using testing::RawServer;

std::u16string U(const std::string& s) { return FromUtf8(s); }

// An agent whose waits are recorded, not slept.
class AgentTest : public ::testing::Test {
 protected:
  // Opens and sends in one step, so whatever doOpen resets is reset here too; a test that sets
  // headers or a response file must call doOpen and doGet itself. An empty encode leaves the agent
  // to find the charset.
  std::u16string Get(const std::string& url, const std::u16string& encode = u"UTF-8") {
    agent.doOpen(U(url), false);
    return agent.doGet(encode);
  }

  // Declared before the agent, so the agent's kept-alive connection is
  // closed before the server stops (else the server waits it out).
  LoopbackHttpServer server;
  // Milliseconds, one entry for each wait the agent asks for. Declared before the agent because
  // the agent's callback writes here and must not outlive it.
  std::vector<std::int32_t> waits;
  httprequestagent agent{[this](std::int32_t ms) { waits.push_back(ms); }};
};

// An error status with a page is an answer, not a failure: the body is still decoded, the
// description stays empty and nothing is repeated.
TEST_F(AgentTest, GivesStatusAndDecodedBody) {
  server.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("没有", "text/html; charset=utf-8");
  });
  EXPECT_EQ(Get(server.Url("/missing")), u"没有");
  EXPECT_EQ(agent.status(), 404);
  EXPECT_EQ(agent.Description(), u"");
  EXPECT_TRUE(waits.empty());
}

// One first answer and the reaction expected to it. An empty waits list means that the page is
// returned after a single request.
struct FirewallCase {
  const char* name;
  std::u16string first;
  std::vector<std::int32_t> waits;  // also tells whether a second request went out
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages instead
// of the struct's raw bytes.
void PrintTo(const FirewallCase& c, std::ostream* os) { *os << c.name; }

// The length counts UTF-16 units, phrase included: the six characters of the first case padded to
// 5119 are followed by 5113 fillers. A length below the phrase's own would cut the phrase.
std::u16string Padded(const std::u16string& phrase, std::size_t length) {
  std::u16string text = phrase;
  text.resize(length, u'x');
  return text;
}

class FirewallRetry : public AgentTest, public ::testing::WithParamInterface<FirewallCase> {};

TEST_P(FirewallRetry, RequestsOnceMoreAfterTheWait) {
  // Atomic because the handler runs on a thread of the server while the test reads the count on
  // its own.
  std::atomic<int> hits{0};
  const std::string first = ToUtf8(GetParam().first);
  server.Routes().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    // The second answer holds the phrase too: it is returned all the same.
    res.set_content(hits++ == 0 ? first : first + "second", "text/html; charset=utf-8");
  });
  const std::u16string result = Get(server.Url("/page"));
  EXPECT_EQ(waits, GetParam().waits);
  // The expected request count and text are both derived from waits, so a case cannot ask for a
  // wait without also asking for the second answer.
  const bool retried = !GetParam().waits.empty();
  EXPECT_EQ(hits.load(), retried ? 2 : 1);
  EXPECT_EQ(result, retried ? GetParam().first + u"second" : GetParam().first);
}

// The padded lengths sit on the edges: a reload phrase counts at 5119 characters but not at 5120,
// a forbidden phrase at 1023 but not at 1024, and the attack phrase even at 20000. Characters are
// counted, not bytes: the 5119-character page takes 5131 bytes in UTF-8 and is still requested
// again.
INSTANTIATE_TEST_SUITE_P(
    Http, FirewallRetry,
    ::testing::Values(
        FirewallCase{"FrequentRefreshShort", Padded(u"频繁刷新限制", 5119), {3000}},
        FirewallCase{"ReloadTraditionalShort", u"頁面重載開啓", {3000}},
        FirewallCase{"ReloadSimplifiedShort", u"页面重载开启", {3000}},
        FirewallCase{"ReloadLongIsReturnedAtOnce", Padded(u"页面重载开启", 5120), {}},
        FirewallCase{"AttackAnyLength", Padded(u"当前访问疑似黑客攻击", 20000), {10000}},
        FirewallCase{"ForbiddenLowerCaseShort", Padded(u"forbidden, please refresh", 1023), {1000}},
        FirewallCase{"ForbiddenCcShort", u"Forbidden, Please turn off CC", {1000}},
        FirewallCase{"ForbiddenLongIsReturnedAtOnce", Padded(u"Forbidden, Please Refresh", 1024), {}},
        FirewallCase{"OrdinaryPage", u"<html>ok</html>", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the request, then resets the connection.
void Reset(RawServer::Socket socket) {
  (void)RawServer::ReadRequestHead(socket);
  RawServer::ResetOnClose(socket);
}

TEST_F(AgentTest, ConnectionEndingTwiceIsTriedOnceMoreAfterThreeSeconds) {
  // Hides the fixture's server within this test; each connection it accepts is reset after the
  // request has been read.
  RawServer server(Reset);
  EXPECT_EQ(Get(server.Url("/")), u"");
  EXPECT_EQ(agent.status(), -1);
  EXPECT_EQ(agent.Description(), u"与服务器的连接意外终止");
  // One wait and two connections together show that the second failure ends the matter instead of
  // starting another round.
  EXPECT_EQ(waits, std::vector<std::int32_t>{3000});
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(agent.LastFailure(), HttpFailure::kConnectionEnded);
}

// The repeated attempt is answered: the first attempt's text stays until
// the next doOpen, but the outcome is the answer's.
TEST_F(AgentTest, ConnectionEndingOnceThenAnsweredIsNoFailure) {
  // Counts connections so that the first is reset and the second answered.
  int connection = 0;
  RawServer server([&connection](RawServer::Socket socket) {
    (void)RawServer::ReadRequestHead(socket);
    if (connection++ == 0) {
      RawServer::ResetOnClose(socket);
      return;
    }
    // The answer gives up the connection because this server is a local of the test and ends
    // before the fixture's agent does.
    RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage");
  });
  EXPECT_EQ(Get(server.Url("/")), u"page");
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(agent.LastFailure(), std::nullopt);
  EXPECT_EQ(agent.Description(), u"与服务器的连接意外终止");
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(AgentTest, UnresolvableNameAndTimeOutAreMinusTwo) {
  // The .invalid top-level domain is reserved and never resolves, so this fails by name lookup
  // without depending on a real host.
  EXPECT_EQ(Get("http://no-such-host.invalid/upinfor.html"), u"");
  EXPECT_EQ(agent.status(), -2);
  EXPECT_EQ(agent.Description(), u"无法解析服务器的名称或地址");

  RawServer slow([](RawServer::Socket socket) {
    (void)RawServer::ReadRequestHead(socket);
    // Stays silent for 2500 ms, well beyond the 1000 ms limits set below, so the agent gives up
    // first. Were the limits longer, the connection's end would be seen instead, which is a
    // different failure and is repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  // Set before Get calls doOpen, so the test relies on the limits surviving a doOpen.
  agent.setTimeouts(0, 1000, 1000, 1000);
  EXPECT_EQ(Get(slow.Url("/")), u"");
  EXPECT_EQ(agent.status(), -2);
  EXPECT_EQ(agent.Description(), u"操作超时");
  // Neither failure leads to a wait: unlike a connection that ends unexpectedly, these are
  // reported at once.
  EXPECT_TRUE(waits.empty());
}

TEST_F(AgentTest, UnusableAddressIsMinusTwoAndRefusedConnectionMinusThree) {
  EXPECT_EQ(Get("ftp://127.0.0.1/x"), u"");
  EXPECT_EQ(agent.status(), -2);
  EXPECT_EQ(agent.Description(), u"URL 未使用可识别的协议");
  // A server is started and ended just to obtain a port number on which nothing listens
  // afterwards, which makes the connection attempt below be refused.
  int port = 0;
  { RawServer closed([](RawServer::Socket) {}); port = closed.Port(); }
  EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(port) + "/"), u"");
  EXPECT_EQ(agent.status(), -3);
  EXPECT_EQ(agent.Description(), u"无法与服务器建立连接");
}

// A response without a body gives no byte array: the type mismatch that
// follows is told as "the server returned empty data", and the HTTP status
// that was already stored stays.
TEST_F(AgentTest, EmptyBodyIsTheServerReturningEmptyData) {
  server.Routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  EXPECT_EQ(Get(server.Url("/empty")), u"");
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(agent.Description(), u"服务器返回空数据");
  EXPECT_TRUE(agent.ResponseBody().empty());
  EXPECT_EQ(agent.Length(), 0);
}

TEST_F(AgentTest, HeadersGoOutInInsertionOrderFirstValueWinsHostNever) {
  std::string head;
  RawServer server([&](RawServer::Socket socket) {
    // The head is stored before the answer is written, so it is complete by the time doGet has
    // received that answer and returned.
    head = RawServer::ReadRequestHead(socket);
    RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  agent.doOpen(U(server.Url("/")), false);
  agent.setRequestHeader(u"X-B", u"1");
  agent.setRequestHeader(u"X-A", u"2");
  // A name already set keeps its first value, so "X-B: 3" must not appear in the head.
  agent.setRequestHeader(u"X-B", u"3");
  agent.setRequestHeader(u"Host", u"evil.example");
  // Host is dropped in either spelling, although other names are told apart by case.
  agent.setRequestHeader(u"HOST", u"evil.example");
  // Differs from X-A only in case and still goes out as a header of its own, after X-A. Repeated
  // names are therefore matched exactly.
  agent.setRequestHeader(u"x-a", u"4");
  agent.setUserAgent(u"update-test");
  EXPECT_EQ(agent.doGet(), u"ok");
  const auto b = head.find("X-B: 1\r\n");
  const auto a = head.find("X-A: 2\r\n");
  const auto lower_a = head.find("x-a: 4\r\n");
  ASSERT_NE(b, std::string::npos) << head;
  ASSERT_NE(a, std::string::npos) << head;
  ASSERT_NE(lower_a, std::string::npos) << head;
  EXPECT_LT(b, a);
  EXPECT_LT(a, lower_a);
  EXPECT_EQ(head.find("X-B: 3"), std::string::npos);
  EXPECT_EQ(head.find("evil"), std::string::npos);
  EXPECT_NE(head.find("User-Agent: update-test\r\n"), std::string::npos);
  // No test step has switched cookies on, so not even the agent's initial pairs are sent.
  EXPECT_EQ(head.find("Cookie"), std::string::npos);
}

TEST_F(AgentTest, CookiesSentAndKeptOnlyWhenSwitchedOn) {
  server.Routes().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=42; path=/; HttpOnly");
    res.set_content("set", "text/plain");
  });
  // Returns the Cookie header the server received, or "none", which makes the sent cookies visible
  // in the page text.
  server.Routes().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Cookie") ? "Cookie=" + req.get_header_value("Cookie") : "none",
                    "text/plain");
  });
  // Both 0 and 1 count as off; the switch goes on with -1 below, the value COM uses for true. With
  // it off, cookies are neither sent nor taken from an answer, and getCookie keeps giving the two
  // initial pairs.
  for (std::int16_t off : {std::int16_t{0}, std::int16_t{1}}) {
    agent.cookieEnable = off;
    Get(server.Url("/set"));
    EXPECT_EQ(Get(server.Url("/echo")), u"none");
    EXPECT_EQ(agent.getCookie(), u"aadds=dfsf; aaaasx=bbbb; ");
  }
  agent.cookieEnable = -1;
  // With cookies on, the answer's sid=42 is kept without its path and HttpOnly attributes, and the
  // initial aaaasx pair is gone from then on.
  Get(server.Url("/set"));
  // The server drops the header's trailing blank.
  EXPECT_EQ(Get(server.Url("/echo")), u"Cookie=aadds=dfsf; sid=42;");
  agent.addCookie(u"lang=zh");
  EXPECT_EQ(agent.getCookie(), u"aadds=dfsf; lang=zh; sid=42; ");
  // Clearing does not leave the jar empty: it brings back the two initial pairs.
  agent.clearCookie();
  EXPECT_EQ(agent.getCookie(), u"aadds=dfsf; aaaasx=bbbb; ");
}

TEST_F(AgentTest, CompressedBodiesAreDecoded) {
  const std::string page = "<p>更新说明</p>";
  server.Routes().Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(testing::CompressText(page, testing::kGzipWindow), "text/html");
  });
  server.Routes().Get("/deflate", [&](const httplib::Request&, httplib::Response& res) {
    // The deflate label goes with data in the zlib wrapping, so both that and the gzip form must
    // be recognised by the decoder.
    res.set_header("Content-Encoding", "deflate");
    res.set_content(testing::CompressText(page, testing::kZlibWindow), "text/html");
  });
  EXPECT_EQ(Get(server.Url("/gzip")), u"<p>更新说明</p>");
  EXPECT_EQ(Get(server.Url("/deflate")), u"<p>更新说明</p>");
  // The body itself stays as it came.
  EXPECT_EQ(agent.ResponseBody().size(), testing::CompressText(page, testing::kZlibWindow).size());
}

// The manifest stage keeps the text only; a signed page's check takes the
// bytes once more. Either way the agent holds the body no longer.
TEST_F(AgentTest, BodyTakenOrForgottenIsHeldNoLonger) {
  const std::string page = "<p>更新说明</p>";
  server.Routes().Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(testing::CompressText(page, testing::kGzipWindow), "text/html");
  });
  server.Routes().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  // The page's UTF-8 bytes, which are what the decoded body must equal whether or not it travelled
  // compressed.
  const std::vector<std::uint8_t> bytes(page.begin(), page.end());
  // Both a compressed and a plain body are tried, since only the first needs decoding before it is
  // handed over.
  for (const char* path : {"/gzip", "/plain"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Get(server.Url(path)), u"<p>更新说明</p>");
    // Reading the decoded bytes leaves the body held, so the take that follows still gets the same
    // bytes; after the take both accessors are empty, while the status stays.
    EXPECT_EQ(agent.DecodedResponseBody(), bytes);
    EXPECT_EQ(agent.TakeDecodedResponseBody(), bytes);
    EXPECT_TRUE(agent.ResponseBody().empty());
    EXPECT_TRUE(agent.DecodedResponseBody().empty());
    EXPECT_EQ(agent.status(), 200);

    // Requested anew because the take above left nothing to forget.
    EXPECT_EQ(Get(server.Url(path)), u"<p>更新说明</p>");
    agent.ForgetResponseBody();
    EXPECT_TRUE(agent.ResponseBody().empty());
    EXPECT_EQ(agent.Length(), 0);
    EXPECT_TRUE(agent.TakeDecodedResponseBody().empty());
  }
  // Nothing to give up before a response, or twice.
  agent.ForgetResponseBody();
  EXPECT_EQ(agent.status(), 200);
}

TEST_F(AgentTest, LabelledBodiesThatDoNotDecodeCompletely) {
  // Not compressed at all, in spite of the label put on it below.
  const std::string page = "<p>plain page, labelled deflate</p>";
  server.Routes().Get("/junk", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "deflate");
    res.set_content(page, "text/html");
  });
  server.Routes().Get("/empty-member", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    // A complete gzip member that holds nothing. The body itself has bytes, so this is an empty
    // page with no description, unlike an answer without a body.
    res.set_content(testing::CompressText("", testing::kGzipWindow), "text/html");
  });
  server.Routes().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    // One byte above the cap once inflated. The run of blanks compresses well, so only a small
    // body has to travel.
    res.set_content(testing::CompressText(std::string(kMaxInflatedSize + 1, ' '), testing::kGzipWindow),
                    "text/html");
  });
  // A body that does not decode under its label is read as it came.
  EXPECT_EQ(Get(server.Url("/junk")), FromUtf8(page));
  EXPECT_EQ(Get(server.Url("/empty-member")), u"");
  EXPECT_EQ(agent.Description(), u"");

  // Over the cap is a failed request with its reason, not an empty page.
  EXPECT_EQ(Get(server.Url("/bomb")), u"");
  // The HTTP status stays 200, so here only the description tells the failure from an empty page.
  EXPECT_EQ(agent.status(), 200);
  EXPECT_NE(agent.Description().find(u"上限"), std::u16string::npos) << ToUtf8(agent.Description());
}

TEST_F(AgentTest, RedirectToAnotherSchemeFailsWithoutARetry) {
  server.Routes().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/upinfor.html", 301);
  });
  EXPECT_EQ(Get(server.Url("/moved")), u"");
  // The 301 answer does not become the status: a redirect that is refused is reported as -3, like
  // a failed connection, but with its own description and no wait.
  EXPECT_EQ(agent.status(), -3);
  EXPECT_NE(agent.Description().find(u"重定向被拒绝"), std::u16string::npos) << ToUtf8(agent.Description());
  EXPECT_TRUE(waits.empty());
}

TEST_F(AgentTest, CharsetFromContentTypeInLowerCaseUnlessGiven) {
  // The same GBK bytes serve two routes: one labels them wrongly as UTF-8, the other names no
  // charset.
  const auto gbk = EncodeText(u"中文", u"GBK");
  server.Routes().Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("中文", "text/html; charset=UTF-8");
  });
  server.Routes().Get("/gbk", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(gbk.begin(), gbk.end()), "text/html; charset=UTF-8");
  });
  server.Routes().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(gbk.begin(), gbk.end()), "text/html");
  });
  // The empty encode makes the agent take the charset from the header, and getCharset gives it in
  // lower case: "UTF-8" becomes "utf-8".
  EXPECT_EQ(Get(server.Url("/utf8"), u""), u"中文");
  EXPECT_EQ(agent.getCharset(), u"utf-8");
  // A given charset is used unchanged and the header is not consulted.
  EXPECT_EQ(Get(server.Url("/gbk"), u"GBK"), u"中文");
  EXPECT_EQ(agent.getCharset(), u"GBK");
  // Neither: found from the body.
  EXPECT_EQ(Get(server.Url("/plain"), u""), u"中文");
  // For GBK bytes found from the body alone, the name reported is gb2312, not GBK.
  EXPECT_EQ(agent.getCharset(), u"gb2312");
}

TEST_F(AgentTest, RedirectsFollowedWithOptionSix) {
  server.Routes().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  server.Routes().Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("new", "text/plain");
  });
  agent.doOpen(U(server.Url("/old")), false);
  // Set after doOpen and before doGet. The false that follows must not take effect, or the
  // redirect from /old to /new would not be followed.
  agent.setOption(6, true);
  agent.setOption(6, false);  // the first value holds
  EXPECT_EQ(agent.doGet(), u"new");
  EXPECT_EQ(agent.status(), 200);
}

TEST_F(AgentTest, OneConnectionForTwoRequests) {
  server.Routes().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
    // Answers with the client's port. Two requests that see the same port came over the same
    // connection.
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  agent.doOpen(U(server.Url("/port")), false);
  agent.setRequestHeader(u"Connection", u"Keep-Alive");
  const std::u16string first = agent.doGet();
  // A second doGet without a doOpen sends the request again; the line after shows that a new
  // doOpen keeps the connection as well.
  EXPECT_EQ(agent.doGet(), first);
  EXPECT_EQ(Get(server.Url("/port")), first);
}

TEST_F(AgentTest, OpenRemovesTheForceMarkFromTheAddress) {
  server.Routes().Get("/up/upinfor.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("manifest", "text/html");
  });
  // Only the address without the mark has a route, so the manifest text arrives only if the mark
  // was removed before the request went out.
  EXPECT_EQ(Get(server.Url("/up/upinfor强制.html")), u"manifest");
}

TEST_F(AgentTest, ResponseMembersBeforeAndAfterARequest) {
  // Before a request the accessors give empty values rather than fail, so callers may ask without
  // checking first.
  EXPECT_EQ(agent.getResponse(u"GBK"), u"");
  EXPECT_EQ(agent.GetAllResponseHeaders(), u"");
  EXPECT_EQ(agent.GetResponseHeader(u"Content-Type"), u"");
  EXPECT_TRUE(agent.ResponseBody().empty());
  EXPECT_EQ(agent.Length(), 0);
  server.Routes().Get("/100", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100, 'a'), "text/plain");
  });
  Get(server.Url("/100"));
  // Length is one less than the number of bytes, like the upper bound of an array counted from
  // zero: 100 bytes give 99. Without a body it is 0, not -1.
  EXPECT_EQ(agent.Length(), 99);
  EXPECT_EQ(agent.ResponseBody().size(), 100u);
  EXPECT_EQ(agent.GetResponseHeader(u"X-Absent"), u"");
  EXPECT_EQ(agent.getResponse(u"UTF-8"), std::u16string(100, u'a'));
}

struct ProgressCase {
  const char* name;
  bool announced;  // the server sends Content-Length
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class Progress : public AgentTest, public ::testing::WithParamInterface<ProgressCase> {};

// A body that arrives in two halves, a second and a half apart: its progress
// is told while it arrives and once complete, and the callback stays until
// it is replaced.
TEST_P(Progress, ToldWhileTheBodyArrives) {
  // 32768 bytes, so the complete body has 65536.
  const std::string half(32 << 10, 'p');
  const bool announced = GetParam().announced;
  // The offset is the number of bytes already sent: 0 for the first half, 32768 for the second.
  // The pause before the second half gives the agent time to report the first by itself.
  const auto halves = [half, announced](std::size_t offset, httplib::DataSink& sink) {
    if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sink.write(half.data(), half.size());
    // A chunked body has no announced end, so the sink must be told that it is done; with a length
    // announced, the server stops once that many bytes are sent.
    if (offset > 0 && !announced) sink.done();
    return true;
  };
  server.Routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    if (announced) {
      res.set_content_provider(2 * half.size(), "application/octet-stream",
                               [halves](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return halves(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream", halves);
    }
  });
  using Told = std::pair<std::uint64_t, std::uint64_t>;
  std::vector<Told> told;
  agent.setProgressCallback([&](std::uint64_t received, std::uint64_t total) { told.emplace_back(received, total); });
  Get(server.Url("/slow"), u"");
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(agent.ResponseBody().size(), 2 * half.size());
  // Without a Content-Length the callback is given 0 as the total, for the last report too.
  const std::uint64_t total = GetParam().announced ? 2 * half.size() : 0;
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), Told(2 * half.size(), total));
  // One report must fall exactly between the halves, at 32768 bytes; reports made only at
  // completion would fail here.
  EXPECT_NE(std::find(told.begin(), told.end(), Told(half.size(), total)), told.end());
  // The total is the same in each expected report, so sorted pairs mean that the received count
  // never goes back.
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));

  const std::size_t before = told.size();
  // Needed for the check below, and also because the callback refers to a local of this test while
  // the agent lives on until the fixture ends.
  agent.setProgressCallback(nullptr);
  Get(server.Url("/slow"), u"");
  EXPECT_EQ(told.size(), before);
}

INSTANTIATE_TEST_SUITE_P(AgentTest, Progress,
                         ::testing::Values(ProgressCase{"LengthAnnounced", true},
                                           ProgressCase{"Chunked", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentTest, BodyStreamedToAFileKeepsOnlyThePageSizedHead) {
  testing::TempFolder dir;
  std::string big(3 << 20, '\0');
  // Gives the bytes a pattern that shifts along the body, so lost or misplaced blocks show up in
  // the comparison: at i = 1 the value is 131 >> 7 = 1, at i = 128 it is 131.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 >> 7);
  server.Routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.Routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>小页面</p>", "text/html; charset=utf-8");
  });
  agent.doOpen(U(server.Url("/big")), false);
  // Must follow doOpen, which forgets the file of the request before.
  agent.setResponseFile(dir / u"big.bin");
  EXPECT_EQ(agent.doGet(), u"");
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(dir.Read(u"big.bin"), big);
  // Length and ResponseBody still describe the whole body of 3145728 bytes although it went to the
  // file, so Length is 3145727.
  EXPECT_EQ(agent.Length(), static_cast<std::int32_t>(big.size()) - 1);
  EXPECT_EQ(agent.ResponseBody().size(), big.size());

  agent.doOpen(U(server.Url("/small")), false);
  agent.setResponseFile(dir / u"small.html");
  // Not read as text unless asked.
  EXPECT_EQ(agent.doGet(), u"");
  EXPECT_EQ(agent.getResponse(u""), u"<p>小页面</p>");
  EXPECT_EQ(dir.Read(u"small.html"), "<p>小页面</p>");

  // The next doOpen forgets the file: the body is held in memory again.
  agent.doOpen(U(server.Url("/small")), false);
  EXPECT_EQ(agent.doGet(), u"<p>小页面</p>");
  EXPECT_EQ(dir.Read(u"small.html"), "<p>小页面</p>");
}

TEST_F(AgentTest, StreamedAttackPageOfAnyLengthIsRequestedOnceMore) {
  testing::TempFolder dir;
  const auto phrase = EncodeText(u"当前访问疑似黑客攻击", u"GBK");
  std::string page(200000, 'x');
  // Replaces as many bytes as it inserts, so the page stays 200000 bytes long. The phrase lies in
  // the middle, where looking only at the beginning or end of the stream would miss it.
  page.replace(100000, phrase.size(), std::string(phrase.begin(), phrase.end()));
  std::atomic<int> hits{0};
  server.Routes().Get("/guarded", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(hits++ == 0 ? page : std::string(200000, 'y'), "text/html");
  });
  agent.doOpen(U(server.Url("/guarded")), false);
  agent.setResponseFile(dir / u"page.bin");
  (void)agent.doGet();
  EXPECT_EQ(waits, std::vector<std::int32_t>{10000});
  EXPECT_EQ(hits.load(), 2);
  // The second answer begins the file again; nothing of the first page may remain in it.
  EXPECT_EQ(dir.Read(u"page.bin"), std::string(200000, 'y'));
}

// Like FirewallCase, but with the first answer as raw bytes and its own Content-Type, since
// finding a phrase in a file depends on how it is encoded.
struct StreamedFirewallCase {
  const char* name;
  std::string first;
  std::string content_type;
  std::vector<std::int32_t> waits;  // also tells whether a second request went out
};
void PrintTo(const StreamedFirewallCase& c, std::ostream* os) { *os << c.name; }

class StreamedFirewall : public AgentTest, public ::testing::WithParamInterface<StreamedFirewallCase> {};

TEST_P(StreamedFirewall, BodiesInAFileAreLookedAtAsPagesAre) {
  const StreamedFirewallCase& c = GetParam();
  testing::TempFolder dir;
  std::atomic<int> hits{0};
  server.Routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(hits++ == 0 ? c.first : "second answer", c.content_type);
  });
  agent.doOpen(U(server.Url("/file")), false);
  agent.setResponseFile(dir / u"file.bin");
  // Empty for all cases: the text is not returned for a body that goes to a file, so the outcome
  // is read from the file instead.
  EXPECT_EQ(agent.doGet(), u"");
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(waits, c.waits);
  const bool retried = !c.waits.empty();
  EXPECT_EQ(hits.load(), retried ? 2 : 1);
  EXPECT_EQ(dir.Read(u"file.bin"), retried ? "second answer" : c.first);
}

std::string InCharset(std::u16string_view text, std::u16string_view charset) {
  const auto bytes = EncodeText(text, charset);
  return {bytes.begin(), bytes.end()};
}

// Counts bytes, unlike Padded. Twelve bytes of GBK extended to 6000 are six characters and 5988
// fillers, 5994 characters in all, which is still above the 5120 limit.
std::string Extended(std::string page, std::size_t length, char filler) {
  page.resize(length, filler);
  return page;
}

// "&#39029;" for each character.
std::string AsReferences(std::u16string_view text) {
  std::string out;
  // Writes one decimal reference for each UTF-16 unit, so the text must not hold surrogate pairs.
  // The first character of the reload phrase, U+9875, becomes "&#39029;".
  for (const char16_t c : text) out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
  return out;
}

// Bytes of many values, none of them beginning a reference or a comment.
std::string Noise(std::size_t n) {
  std::string out;
  // Runs until enough bytes are kept, not for a fixed number of steps, because the excluded ones
  // are skipped. The bytes follow from i alone, so each run tests the same noise.
  for (std::size_t i = 0; out.size() < n; ++i) {
    const char c = static_cast<char>((i * 2654435761u) >> 13);
    if (c != '&' && c != '\\' && c != '<') out += c;
  }
  return out;
}

// The phrases must be found as GBK without a label, as UTF-8 with or without one, as numeric
// references, and in big5 named by a meta tag or by the header. The noise has 4096 bytes, below
// the 5120 limit, so its length alone does not rule out a reload phrase.
INSTANTIATE_TEST_SUITE_P(
    Http, StreamedFirewall,
    ::testing::Values(
        StreamedFirewallCase{"ReloadInGbkShort", InCharset(u"页面重载开启", u"GBK"), "text/html", {3000}},
        StreamedFirewallCase{"ReloadInGbkLong", Extended(InCharset(u"页面重载开启", u"GBK"), 6000, 'x'), "text/html", {}},
        StreamedFirewallCase{"ReloadInUtf8Short", ToUtf8(u"頻繁刷新限制"), "text/html; charset=utf-8", {3000}},
        StreamedFirewallCase{"AttackInUtf8Short", ToUtf8(u"当前访问疑似黑客攻击"), "application/octet-stream", {10000}},
        StreamedFirewallCase{"AttackInUtf8Long", Extended(ToUtf8(u"当前访问疑似黑客攻击"), 100000, 'y'), "text/html", {10000}},
        StreamedFirewallCase{"ReloadAsReferences", AsReferences(u"页面重载开启"), "text/html", {3000}},
        StreamedFirewallCase{"ReloadUnderAMetaCharset",
                             "<meta content=\"text/html; charset=big5\">" + InCharset(u"頻繁刷新限制", u"big5"), "text/html",
                             {3000}},
        StreamedFirewallCase{"ReloadUnderAContentTypeCharset", InCharset(u"頻繁刷新限制", u"big5"),
                             "text/html; charset=big5", {3000}},
        StreamedFirewallCase{"ForbiddenShort", "forbidden, please refresh", "text/plain", {1000}},
        StreamedFirewallCase{"ForbiddenLong", Extended("Forbidden, Please Refresh", 1024, ' '), "text/plain", {}},
        StreamedFirewallCase{"AbsentFromNoise", Noise(4096), "application/octet-stream", {}},
        StreamedFirewallCase{"AbsentFromAPage", "<html>" + InCharset(u"更新文件", u"GBK") + "</html>", "text/html", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentTest, StreamedEmptyBodyIsTheServerReturningEmptyData) {
  testing::TempFolder dir;
  server.Routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  agent.doOpen(U(server.Url("/empty")), false);
  agent.setResponseFile(dir / u"empty.bin");
  EXPECT_EQ(agent.doGet(), u"");
  // The same description as for an empty body held in memory, so callers need not tell the two
  // ways apart.
  EXPECT_EQ(agent.Description(), u"服务器返回空数据");
  EXPECT_EQ(dir.Read(u"empty.bin"), "");
  EXPECT_TRUE(agent.ResponseBody().empty());
}

// A request header's value from a raw request head; empty when absent.
std::string RequestHeader(const std::string& head, const std::string& name) {
  // The line break in front keeps a name from matching the end of a longer one: a search for
  // "Range" must not stop at "If-Range". The 4 added below covers that break and the colon with
  // its blank.
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

// A body whose start the file holds is continued: each attempt asks for the
// bytes after those in the file, with the validator; a 206 from there is
// appended, a whole body begins the file again, an answer that is no
// success (or a part from elsewhere) leaves the file as it was.
struct ContinueCase {
  const char* name;
  std::string status_line;
  std::string content_range;  // empty: none
  std::string body;
  // The file starts as "abc"; this is what it must hold after the answer.
  std::string file_after;
  httprequestagent::FileUse use;
};
void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

class ContinuedDownload : public AgentTest, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinuedDownload, UsesTheBodyAsItsHeadSays) {
  const ContinueCase& c = GetParam();
  testing::TempFolder dir;
  // Three bytes already present, hence the expected request for "bytes=3-".
  dir.Write(u"file.bin", "abc");
  std::string head;
  RawServer server([&](RawServer::Socket socket) {
    head = RawServer::ReadRequestHead(socket);
    RawServer::WriteAll(socket, "HTTP/1.1 " + c.status_line + "\r\nETag: \"v2\"\r\n" +
                                    (c.content_range.empty() ? "" : "Content-Range: " + c.content_range + "\r\n") +
                                    "Content-Length: " + std::to_string(c.body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + c.body);
  });
  std::vector<httprequestagent::FileUse> uses;
  agent.doOpen(U(server.Url("/file")), false);
  // The validator is passed with its quotes, as it goes out in If-Range. The callback records how
  // the agent decided to use the body.
  agent.setResponseFile(dir / u"file.bin", u"\"v1\"",
                        [&](std::int32_t, std::u16string_view, httprequestagent::FileUse use) { uses.push_back(use); });
  (void)agent.doGet();
  EXPECT_EQ(RequestHeader(head, "Range"), "bytes=3-");
  EXPECT_EQ(RequestHeader(head, "If-Range"), "\"v1\"");
  // stoi reads the leading digits and stops at the blank: "206 Partial Content" gives 206.
  EXPECT_EQ(agent.status(), std::stoi(c.status_line));
  EXPECT_EQ(dir.Read(u"file.bin"), c.file_after);
  // The decision is told exactly once for the single answer.
  EXPECT_EQ(uses, std::vector<httprequestagent::FileUse>{c.use});
}

// A part is judged by where it starts: "bytes 3-5/6" continues the three bytes held, while "bytes
// 0-5/6" does not and is left out of the file, though its status is 206 as well.
INSTANTIATE_TEST_SUITE_P(
    AgentTest, ContinuedDownload,
    ::testing::Values(
        ContinueCase{"RestAppended", "206 Partial Content", "bytes 3-5/6", "def", "abcdef",
                     httprequestagent::FileUse::kContinued},
        ContinueCase{"WholeBodyBeginsAgain", "200 OK", "", "ABCDEF", "ABCDEF", httprequestagent::FileUse::kBegun},
        ContinueCase{"ErrorPageLeavesTheFile", "503 Service Unavailable", "", "busy", "abc",
                     httprequestagent::FileUse::kKept},
        ContinueCase{"PartFromElsewhereLeavesTheFile", "206 Partial Content", "bytes 0-5/6", "abcdef", "abc",
                     httprequestagent::FileUse::kKept}),
    [](const auto& info) { return std::string(info.param.name); });

// An attempt cut mid-body is continued by the next one from where it ended,
// with the validator the server gave when the file was begun again.
TEST_F(AgentTest, AttemptCutShortIsContinuedFromWhereItEnded) {
  testing::TempFolder dir;
  std::string body(300000, '\0');
  // Letters that repeat every 26 bytes, so a continuation from a wrong offset would usually break
  // the sequence as well as the length.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string> heads;
  RawServer server([&](RawServer::Socket socket) {
    heads.push_back(RawServer::ReadRequestHead(socket));
    if (heads.size() == 1) {
      // The whole body announced, half of it sent, then the connection ends.
      RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
      return;
    }
    const std::string range = RequestHeader(heads.back(), "Range");
    // Skips the six characters of "bytes="; stoul then stops at the dash, so "bytes=150000-" gives
    // 150000.
    const std::size_t from = std::stoul(range.substr(6));
    RawServer::WriteAll(socket, "HTTP/1.1 206 Partial Content\r\nETag: \"v2\"\r\nContent-Range: bytes " +
                                    std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                    std::to_string(body.size()) + "\r\nContent-Length: " +
                                    std::to_string(body.size() - from) + "\r\nConnection: close\r\n\r\n" +
                                    body.substr(from));
  });
  // Five bytes that do not belong to the body. The first answer is a 200, so they must be dropped,
  // not continued.
  dir.Write(u"file.bin", "stale");
  agent.doOpen(U(server.Url("/file")), false);
  agent.setResponseFile(dir / u"file.bin", u"\"v1\"");
  (void)agent.doGet();
  EXPECT_EQ(agent.status(), 206);
  EXPECT_EQ(waits, std::vector<std::int32_t>{3000});
  // Asserted rather than expected, because heads[1] is read below.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(RequestHeader(heads[0], "Range"), "bytes=5-");
  EXPECT_EQ(RequestHeader(heads[0], "If-Range"), "\"v1\"");
  // The validator given at the start no longer fits the file once it was begun again, so the
  // second attempt must send the one from the first answer.
  EXPECT_EQ(RequestHeader(heads[1], "If-Range"), "\"v2\"");
  // The exact offset is not fixed, since it depends on how much of the first half was received
  // before the connection ended; the comparison of the whole file shows that it was right.
  EXPECT_NE(RequestHeader(heads[1], "Range"), "bytes=0-");
  EXPECT_EQ(dir.Read(u"file.bin"), body);
}

}  // namespace
}  // namespace update
