#include "platform/http/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/errors/error.h"
#include "platform/text/utf.h"
#include "testing/loopback_http.h"

namespace update {
namespace {

using testing::LoopbackHttpServer;
using testing::RawServer;

std::u16string U(const std::string& s) { return FromUtf8(s); }

// A connection closed before any answer. Wine's WinHTTP reports it as an
// invalid answer (12152), which Windows keeps for answers that are not HTTP.
std::u16string ClosedBeforeAnswer() {
  return testing::RunningUnderWine() ? u"服务器返回的信息无效或不可识别" : u"与服务器的连接意外终止";
}

std::u16string FailureOf(HttpRequest& request, const std::u16string& url) {
  try {
    request.Open(u"GET", url, false);
    request.Send();
    return u"(no failure)";
  } catch (const Error& e) {
    return e.Description();
  }
}

TEST(HttpRequest, GivesStatusHeadersAndRawBody) {
  LoopbackHttpServer server;
  const std::string compressed("\x1f\x8b\x08\x00 not really gzip", 20);
  server.Routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 203;
    res.set_header("X-Two", "b");
    res.set_header("Content-Encoding", "gzip");
    res.set_content(compressed, "application/octet-stream");
  });
  HttpRequest request;
  request.Open(u"GET", U(server.Url("/file")), false);
  request.Send();
  EXPECT_TRUE(request.WaitForResponse());
  EXPECT_EQ(request.Status(), 203);
  EXPECT_EQ(request.ResponseBody(), std::vector<std::uint8_t>(compressed.begin(), compressed.end()));
  const std::u16string headers = request.GetAllResponseHeaders();
  EXPECT_EQ(headers.find(u"HTTP/"), std::u16string::npos);
  EXPECT_NE(headers.find(u"Content-Encoding: gzip\r\n"), std::u16string::npos) << ToUtf8(headers);
  EXPECT_EQ(headers.substr(headers.size() - 2), u"\r\n");
  EXPECT_EQ(request.GetResponseHeader(u"x-two"), u"b");
  EXPECT_THROW((void)request.GetResponseHeader(u"X-Absent"), Error);
}

TEST(HttpRequest, NothingToReadBeforeAResponse) {
  HttpRequest request;
  EXPECT_THROW((void)request.Status(), Error);
  EXPECT_THROW((void)request.ResponseBody(), Error);
  EXPECT_THROW((void)request.GetAllResponseHeaders(), Error);
}

TEST(HttpRequest, EmptyBodyIsATypeMismatch) {
  LoopbackHttpServer server;
  server.Routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  HttpRequest request;
  request.Open(u"GET", U(server.Url("/empty")), false);
  request.Send();
  EXPECT_EQ(request.Status(), 204);
  try {
    (void)request.ResponseBody();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"类型不匹配");
  }
}

TEST(HttpRequest, SendsHeadersAndPostBody) {
  LoopbackHttpServer server;
  server.Routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("X-Name") + "|" + req.body, "text/plain");
  });
  HttpRequest request;
  request.Open(u"POST", U(server.Url("/echo")), false);
  request.SetRequestHeader(u"X-Name", u"中");
  request.Send(u"a=1&b=中");
  const auto& body = request.ResponseBody();
  EXPECT_EQ(std::string(body.begin(), body.end()), "中|a=1&b=中");
  EXPECT_THROW(request.SetRequestHeader(u"X-Bad", u"a\r\nInjected: 1"), Error);
}

TEST(HttpRequest, RedirectsFollowedUnlessOptionSixIsOff) {
  LoopbackHttpServer server;
  server.Routes().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new");
  });
  server.Routes().Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "yes");
    res.set_content("new", "text/plain");
  });
  HttpRequest request;
  request.Open(u"GET", U(server.Url("/old")), false);
  request.SetOption(kOptionEnableRedirects, true);
  request.SetOption(99, std::u16string(u"unknown options are kept and ignored"));
  request.Send();
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.GetResponseHeader(u"X-Final"), u"yes");
  EXPECT_EQ(request.GetAllResponseHeaders().find(u"Location"), std::u16string::npos);

  request.Open(u"GET", U(server.Url("/old")), false);
  request.SetOption(kOptionEnableRedirects, false);
  request.Send();
  EXPECT_EQ(request.Status(), 302);
}

TEST(HttpRequest, KeepsTheConnectionAliveAcrossRequests) {
  LoopbackHttpServer server;
  server.Routes().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  HttpRequest request;
  std::vector<std::vector<std::uint8_t>> ports;
  for (int i = 0; i < 2; ++i) {
    request.Open(u"GET", U(server.Url("/port")), false);
    request.Send();
    ports.push_back(request.ResponseBody());
  }
  EXPECT_EQ(ports[0], ports[1]);
}

TEST(HttpRequest, NothingOfOneRequestGoesWithTheNext) {
  LoopbackHttpServer server;
  std::vector<std::string> seen;  // each request as the server saw it
  const auto record = [&seen](const httplib::Request& req, httplib::Response& res) {
    seen.push_back(req.method + "|" + req.get_header_value("Range") + "|" + req.body + "|" +
                   std::to_string(req.remote_port));
    res.set_content("answer", "text/plain");
  };
  server.Routes().Post("/seen", record);
  server.Routes().Get("/seen", record);
  HttpRequest request;
  request.Open(u"POST", U(server.Url("/seen")), false);
  request.SetRequestHeader(u"Range", u"bytes=3-");
  request.Send(u"a=1");
  request.Open(u"GET", U(server.Url("/seen")), false);
  request.Send();
  ASSERT_EQ(seen.size(), 2u);
  const std::string port = seen[0].substr(seen[0].rfind('|') + 1);
  EXPECT_EQ(seen[0], "POST|bytes=3-|a=1|" + port);
  // The same connection, without the first request's header, method or body.
  EXPECT_EQ(seen[1], "GET|||" + port);
}

TEST(HttpRequest, StreamsTheBodyToAConsumer) {
  LoopbackHttpServer server;
  const std::string big(3 << 20, 'x');
  server.Routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  HttpRequest request;
  std::size_t received = 0;
  request.Open(u"GET", U(server.Url("/big")), false);
  request.SendInto([&](std::span<const std::uint8_t> chunk) {
    received += chunk.size();
    return true;
  });
  EXPECT_EQ(received, big.size());
  EXPECT_TRUE(request.ResponseBody().empty());

  request.Open(u"GET", U(server.Url("/big")), false);
  try {
    request.SendInto([](std::span<const std::uint8_t>) { return false; });
    ADD_FAILURE() << "a refusing consumer must fail the request";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"响应正文无法保存");
  }
  // The consumer served that request only: the next body is in memory.
  request.Open(u"GET", U(server.Url("/big")), false);
  request.Send();
  EXPECT_EQ(request.ResponseBody().size(), big.size());
}

// The head comes before the first body piece: the final response's, after
// a redirect; refusing it ends the request; a body-less answer has none.
TEST(HttpRequest, HeadOfTheFinalResponseComesBeforeItsBody) {
  LoopbackHttpServer server;
  server.Routes().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/part"); });
  server.Routes().Get("/part", [](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("Content-Range", "bytes 3-5/6");
    res.set_content("def", "application/octet-stream");
  });
  server.Routes().Get("/none", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  HttpRequest request;
  std::vector<std::string> seen;
  const auto consumer = [&](std::span<const std::uint8_t> piece) {
    seen.emplace_back(piece.begin(), piece.end());
    return true;
  };
  const auto head = [&](std::int32_t status, std::u16string_view headers) {
    seen.push_back(std::to_string(status) + " " + ToUtf8(headers));
    return true;
  };
  request.Open(u"GET", U(server.Url("/old")), false);
  request.SetOption(kOptionEnableRedirects, true);
  request.SendInto(consumer, {}, head);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("206 ", 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find("Content-Range: bytes 3-5/6\r\n"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[0].find("Location"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1], "def");

  seen.clear();
  request.Open(u"GET", U(server.Url("/part")), false);
  EXPECT_THROW(request.SendInto(consumer, {}, [](std::int32_t, std::u16string_view) { return false; }), Error);
  EXPECT_TRUE(seen.empty());

  request.Open(u"GET", U(server.Url("/none")), false);
  request.SendInto(consumer, {}, head);
  EXPECT_EQ(request.Status(), 204);
  EXPECT_TRUE(seen.empty());
}

struct FailureCase {
  const char* name;
  std::u16string url;
  std::u16string description;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UnusableAddress : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UnusableAddress, FailsWithThePlatformsDescription) {
  HttpRequest request;
  EXPECT_EQ(FailureOf(request, GetParam().url), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    HttpRequest, UnusableAddress,
    ::testing::Values(FailureCase{"NoHost", u"http://", u"URL 无效"},
                      FailureCase{"NotAnAddress", u"::::", u"URL 无效"},
                      FailureCase{"OtherScheme", u"ftp://127.0.0.1/file", u"URL 未使用可识别的协议"},
                      FailureCase{"FileScheme", u"file:///etc/passwd", u"URL 未使用可识别的协议"},
                      FailureCase{"UnknownHost", u"http://no-such-host.invalid/x",
                                  u"无法解析服务器的名称或地址"}),
    [](const auto& info) { return std::string(info.param.name); });

// Closes the connection at once with a reset.
void Reset(RawServer::Socket socket) {
  (void)RawServer::ReadRequestHead(socket);
  RawServer::ResetOnClose(socket);
}

TEST(HttpRequest, BrokenAnswersHaveTheirDescriptions) {
  HttpRequest request;
  {
    RawServer reset(Reset);
    EXPECT_EQ(FailureOf(request, U(reset.Url("/"))), u"与服务器的连接意外终止");
  }
  {
    RawServer silent([](RawServer::Socket socket) { (void)RawServer::ReadRequestHead(socket); });
    EXPECT_EQ(FailureOf(request, U(silent.Url("/"))), ClosedBeforeAnswer());
  }
  {
    RawServer garbage([](RawServer::Socket socket) {
      (void)RawServer::ReadRequestHead(socket);
      RawServer::WriteAll(socket, "SOMETHING ELSE ENTIRELY\r\n\r\nbody");
    });
    EXPECT_EQ(FailureOf(request, U(garbage.Url("/"))), u"服务器返回的信息无效或不可识别");
  }
  {
    RawServer cut([](RawServer::Socket socket) {
      (void)RawServer::ReadRequestHead(socket);
      RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    });
    EXPECT_EQ(FailureOf(request, U(cut.Url("/"))), u"与服务器的连接意外终止");
  }
}

TEST(HttpRequest, SilentServerTimesOut) {
  RawServer slow([](RawServer::Socket socket) {
    (void)RawServer::ReadRequestHead(socket);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  HttpRequest request;
  request.SetTimeouts(0, 1000, 1000, 1000);
  EXPECT_EQ(FailureOf(request, U(slow.Url("/"))), u"操作超时");
}

TEST(HttpRequest, RefusedConnectionIsOtherFailure) {
  int port = 0;
  { RawServer closed([](RawServer::Socket) {}); port = closed.Port(); }
  HttpRequest request;
  EXPECT_EQ(FailureOf(request, U("http://127.0.0.1:" + std::to_string(port) + "/")), u"无法与服务器建立连接");
}

// Sends a chunked body that never ends, until the client goes away.
void EndlessBody(RawServer::Socket socket) {
  (void)RawServer::ReadRequestHead(socket);
  RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string piece(64 * 1024, 'x');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  const std::string chunk = size + piece + "\r\n";
  while (RawServer::SendSome(socket, chunk)) {
  }
}

TEST(HttpRequest, BodyInMemoryIsCappedWhateverTheSenderSends) {
  RawServer endless(EndlessBody);
  HttpRequest request;
  const std::u16string failure = FailureOf(request, U(endless.Url("/")));
  EXPECT_NE(failure.find(u"上限"), std::u16string::npos) << ToUtf8(failure);
  EXPECT_THROW((void)request.ResponseBody(), Error);

  // Downloaded into a consumer, the same body is no failure: the consumer decides.
  std::uint64_t taken = 0;
  request.Open(u"GET", U(endless.Url("/")), false);
  try {
    request.SendInto([&](std::span<const std::uint8_t> piece) {
      taken += piece.size();
      return taken < 2 * kMaxBodyInMemory;
    });
    ADD_FAILURE() << "the consumer ended the endless body";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"响应正文无法保存");
  }
  EXPECT_GE(taken, 2 * kMaxBodyInMemory);
}

TEST(HttpRequest, RedirectToAnotherSchemeIsItsOwnFailure) {
  for (const std::string target : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(target);
    LoopbackHttpServer server;
    server.Routes().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target, 302);
    });
    HttpRequest request;
    const std::u16string failure = FailureOf(request, U(server.Url("/moved")));
    EXPECT_NE(failure.find(u"重定向被拒绝"), std::u16string::npos) << ToUtf8(failure);
  }
}

// Headers at once, then a byte every `pause`: never silent, never useful.
RawServer Trickle(std::chrono::milliseconds pause) {
  return RawServer([pause](RawServer::Socket socket) {
    (void)RawServer::ReadRequestHead(socket);
    RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    for (int i = 0; i < 100 && RawServer::SendSome(socket, "x"); ++i) std::this_thread::sleep_for(pause);
  });
}

TEST(HttpRequest, TricklingServerTimesOut) {
  RawServer trickle = Trickle(std::chrono::milliseconds(100));
  HttpRequest request;
  request.SetMinimumSpeed(1024, 1500);
  EXPECT_EQ(FailureOf(request, U(trickle.Url("/"))), u"操作超时");
}

TEST(HttpRequest, DeadlineBoundsTheWholeRequest) {
  RawServer trickle = Trickle(std::chrono::milliseconds(100));
  HttpRequest request;
  request.SetMinimumSpeed(0, 0);
  request.SetDeadline(1500);
  EXPECT_EQ(FailureOf(request, U(trickle.Url("/"))), u"操作超时");
}

// The user stops the run while bytes trickle in: the request ends as
// cancelled, not as a time-out, and a cancelled check refuses the next one.
TEST(HttpRequest, CancelCheckEndsTheRequestUnderWay) {
  RawServer trickle = Trickle(std::chrono::milliseconds(100));
  HttpRequest request;
  request.SetMinimumSpeed(0, 0);
  std::atomic<bool> stop{false};
  request.SetProgressCallback([&](std::uint64_t received, std::uint64_t) {
    if (received > 0) stop = true;
  });
  request.SetCancelCheck([&] { return stop.load(); });
  EXPECT_EQ(FailureOf(request, U(trickle.Url("/"))), u"操作已取消");
  EXPECT_EQ(FailureOf(request, U(trickle.Url("/"))), u"操作已取消");
}

// A body cut short still leaves the head that arrived: the validator a
// later request continues the download with. Nothing before any head.
TEST(HttpRequest, HeadOfACutResponseStaysReadable) {
  RawServer cut([](RawServer::Socket socket) {
    (void)RawServer::ReadRequestHead(socket);
    RawServer::WriteAll(socket,
                        "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nLast-Modified: Wed, 16 Dec 2026 10:00:00 GMT\r\n"
                        "Content-Length: 100000\r\n\r\nthe first bytes");
  });
  HttpRequest request;
  EXPECT_NE(FailureOf(request, U(cut.Url("/"))), u"(no failure)");
  EXPECT_EQ(request.ArrivedHeader(u"etag"), u"\"v1\"");
  EXPECT_EQ(request.ArrivedHeader(u"Last-Modified"), u"Wed, 16 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(request.ArrivedHeader(u"Content-Range"), std::nullopt);
  EXPECT_THROW((void)request.GetResponseHeader(u"ETag"), Error);

  HttpRequest refused;
  EXPECT_NE(FailureOf(refused, u"http://127.0.0.1:1/"), u"(no failure)");
  EXPECT_EQ(refused.ArrivedHeader(u"ETag"), std::nullopt);
}

// A stand-in proxy that answers for the server: the body is the request
// line it was sent. With `authorization`, a request without that
// Proxy-Authorization header gets 407. Each answer closes its connection,
// so that no connection kept for later holds the stand-in, which serves
// one at a time.
RawServer AnsweringProxy(const std::string& authorization = "") {
  return RawServer([authorization](RawServer::Socket socket) {
    const std::string head = RawServer::ReadRequestHead(socket);
    const std::string line = head.substr(0, head.find("\r\n"));
    if (!authorization.empty() && head.find("Proxy-Authorization: " + authorization + "\r\n") == std::string::npos) {
      RawServer::WriteAll(socket,
                          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(line.size()) + "\r\n\r\n" + line);
  });
}

std::string BodyOf(HttpRequest& request, const std::u16string& url) {
  request.Open(u"GET", url, false);
  request.Send();
  const auto& body = request.ResponseBody();
  return std::string(body.begin(), body.end());
}

// The process's choice back to the system's settings, whatever a test did.
struct ProcessProxyReset {
  ~ProcessProxyReset() { SetProcessProxy(ProxyMode::kSystem); }
};

// The server is "localhost" and the proxy 127.0.0.1: Wine sends a proxy of
// the server's own name a bare path.
TEST(HttpRequest, TheObjectsProxyCarriesItsRequests) {
  RawServer proxy = AnsweringProxy();
  HttpRequest request;
  request.SetProxy(2, U("127.0.0.1:" + std::to_string(proxy.Port())));
  EXPECT_EQ(BodyOf(request, u"http://localhost:9/a?b"), "GET http://localhost:9/a?b HTTP/1.1");
  request.SetProxy(1, u"");
  LoopbackHttpServer server;
  server.Routes().Get("/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  EXPECT_EQ(BodyOf(request, U(server.Url("/direct"))), "direct");
}

TEST(HttpRequest, TheProcessChoiceAppliesUnlessTheObjectNamesAProxy) {
  const ProcessProxyReset reset;
  RawServer proxy = AnsweringProxy();
  LoopbackHttpServer server;
  server.Routes().Get("/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  SetProcessProxy(ProxyMode::kGiven, U("http://127.0.0.1:" + std::to_string(proxy.Port())));
  HttpRequest given;
  EXPECT_EQ(BodyOf(given, u"http://localhost:9/x"), "GET http://localhost:9/x HTTP/1.1");
  SetProcessProxy(ProxyMode::kDirect);
  HttpRequest direct;
  EXPECT_EQ(BodyOf(direct, U(server.Url("/direct"))), "direct");
  direct.SetProxy(2, U("127.0.0.1:" + std::to_string(proxy.Port())));
  EXPECT_EQ(BodyOf(direct, u"http://localhost:9/y"), "GET http://localhost:9/y HTTP/1.1");
}

TEST(HttpRequest, TheProxysOwnFailuresHaveTheirReasons) {
  const ProcessProxyReset reset;
  int closed_port = 0;
  { RawServer closed([](RawServer::Socket) {}); closed_port = closed.Port(); }
  // "me:pw!" in Basic.
  RawServer proxy = AnsweringProxy("Basic bWU6cHch");
  const std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
  const struct {
    std::string proxy;
    std::u16string outcome;
  } cases[] = {
      {"http://me:pw!@127.0.0.1:" + std::to_string(closed_port), u"无法连接到代理服务器"},
      {"http://" + at, u"代理服务器要求身份验证"},
      {"http://me:wrong!@" + at, u"代理服务器要求身份验证"},
      {"http://me:pw%21@" + at, u"(no failure)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    SetProcessProxy(ProxyMode::kGiven, U(c.proxy));
    HttpRequest request;
    const std::u16string outcome = FailureOf(request, u"http://localhost:9/z");
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ToUtf8(outcome).find("pw"), std::string::npos);
  }
}

}  // namespace
}  // namespace update
