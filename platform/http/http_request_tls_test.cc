// HTTPS against a real nginx with certificates of a throwaway authority:
// what is trusted, why a certificate is refused, and HTTP/2.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_request.h"
#include "platform/text/utf.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"

namespace update {
namespace {

using testing::CertificateFiles;
using testing::NginxServer;
using testing::ScopedEnvironment;
using testing::TestCertificates;

class HttpsRequest : public ::testing::Test {
 protected:
  HttpsRequest() { testing::WriteFile(site_.Native() + "/page.html", "hello over TLS"); }

  NginxServer Serve(const CertificateFiles& files) const {
    return NginxServer(site_.Native(), "", NginxServer::Tls{files.certificate, files.key});
  }

  // The failure of a GET, or nothing when it succeeded with the page.
  static std::optional<HttpFailure> FailureOfGet(const std::string& url) {
    HttpRequest request;
    try {
      request.Open(u"GET", FromUtf8(url), false);
      request.Send();
    } catch (const HttpError& e) {
      return e.Kind();
    }
    EXPECT_EQ(request.Status(), 200);
    const auto& body = request.ResponseBody();
    EXPECT_EQ(std::string(body.begin(), body.end()), "hello over TLS");
    return std::nullopt;
  }

  static const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
  }

  testing::TempFolder site_;
};

TEST_F(HttpsRequest, TrustsTheAuthorityNamedBySslCertFileOrSslCertDir) {
  const NginxServer nginx = Serve(Certificates().Valid());
  const std::string url = nginx.Url("/page.html");
  {
    SCOPED_TRACE("neither set: the system's authorities only");
    ScopedEnvironment file("SSL_CERT_FILE", "");
    ScopedEnvironment dir("SSL_CERT_DIR", "");
    EXPECT_EQ(FailureOfGet(url), HttpFailure::kCertificateUnknownIssuer);
  }
  {
    SCOPED_TRACE("SSL_CERT_FILE");
    ScopedEnvironment file("SSL_CERT_FILE", Certificates().AuthorityFile());
    EXPECT_EQ(FailureOfGet(url), std::nullopt);
  }
  {
    SCOPED_TRACE("SSL_CERT_DIR");
    ScopedEnvironment dir("SSL_CERT_DIR", Certificates().AuthorityFolder());
    EXPECT_EQ(FailureOfGet(url), std::nullopt);
  }
}

TEST_F(HttpsRequest, EachRefusedCertificateHasItsOwnReason) {
  struct Case {
    const char* what;
    const CertificateFiles& files;
    HttpFailure kind;
  };
  const TestCertificates& c = Certificates();
  const Case cases[] = {
      {"an authority nobody trusts", c.UnknownIssuer(), HttpFailure::kCertificateUnknownIssuer},
      {"another name", c.OtherName(), HttpFailure::kCertificateNameMismatch},
      {"expired", c.Expired(), HttpFailure::kCertificateExpired},
  };
  ScopedEnvironment trust("SSL_CERT_FILE", c.AuthorityFile());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const NginxServer nginx = Serve(test.files);
    EXPECT_EQ(FailureOfGet(nginx.Url("/page.html")), test.kind);
    EXPECT_EQ(nginx.Requests("/page.html"), 0) << "nothing was asked of a server not trusted";
  }
}

TEST_F(HttpsRequest, ReasonsAreTheUsersOwnWordsNotTheLibrarys) {
  const std::u16string unknown = DescribeHttpFailure(HttpFailure::kCertificateUnknownIssuer, u"curl's words");
  const std::u16string name = DescribeHttpFailure(HttpFailure::kCertificateNameMismatch, u"curl's words");
  const std::u16string expired = DescribeHttpFailure(HttpFailure::kCertificateExpired, u"curl's words");
  EXPECT_EQ(unknown, u"服务器的安全证书不是由受信任的证书颁发机构颁发的");
  EXPECT_EQ(name, u"服务器的安全证书与服务器的名称不符");
  EXPECT_EQ(expired, u"服务器的安全证书已过期或尚未生效");
  EXPECT_EQ(DescribeHttpFailure(HttpFailure::kBadCertificate, u"curl's words"), u"服务器的安全证书无效");
}

TEST_F(HttpsRequest, SpeaksHttp2WhereTheServerDoes) {
  ScopedEnvironment trust("SSL_CERT_FILE", Certificates().AuthorityFile());
  const NginxServer nginx = Serve(Certificates().Valid());
  HttpRequest request;
  for (int i = 0; i < 3; ++i) {
    request.Open(u"GET", FromUtf8(nginx.Url("/page.html")), false);
    request.Send();
    ASSERT_EQ(request.Status(), 200);
  }
  EXPECT_TRUE(request.Multiplexed());
  const auto log = nginx.AccessLog();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log) EXPECT_EQ(line, "GET /page.html HTTP/2.0 200 14");
}

TEST_F(HttpsRequest, RequestsAtOnceOfManyObjectsAreStreamsOfOneConnection) {
  ScopedEnvironment trust("SSL_CERT_FILE", Certificates().AuthorityFile());
  const NginxServer nginx = Serve(Certificates().Valid());
  constexpr int kRequests = 12;
  std::latch start(kRequests);
  std::vector<std::string> bodies(kRequests);
  std::vector<int> multiplexed(kRequests, 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRequests; ++i) {
      threads.emplace_back([&, i] {
        HttpRequest request;
        request.Open(u"GET", FromUtf8(nginx.Url("/page.html")), false);
        start.arrive_and_wait();
        try {
          request.Send();
          const auto& body = request.ResponseBody();
          bodies[i].assign(body.begin(), body.end());
          multiplexed[i] = request.Multiplexed() ? 1 : 0;
        } catch (const HttpError& e) {
          bodies[i] = "failed";
        }
      });
    }
  }
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(bodies[i], "hello over TLS") << "request " << i;
    EXPECT_EQ(multiplexed[i], 1) << "request " << i;
  }
  EXPECT_EQ(nginx.Requests("/page.html"), kRequests);
  EXPECT_EQ(nginx.ConnectionsUsed(), 1u);
}

TEST(HttpRequestMultiplexed, FalseOverHttp11AndBeforeAnyResponse) {
  testing::TempFolder site;
  testing::WriteFile(site.Native() + "/page.html", "plain");
  const NginxServer nginx(site.Native());
  HttpRequest request;
  EXPECT_FALSE(request.Multiplexed());
  request.Open(u"GET", FromUtf8(nginx.Url("/page.html")), false);
  request.Send();
  ASSERT_EQ(request.Status(), 200);
  EXPECT_FALSE(request.Multiplexed());
}

}  // namespace
}  // namespace update
