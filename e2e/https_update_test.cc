// The built `update --json` over HTTPS against nginx with certificates of a
// throwaway authority: trusted, it updates (over HTTP/2 on Linux); each
// refused certificate ends the run with its reason. On Linux the authority
// is trusted through SSL_CERT_FILE, under Wine by adding it to the Root
// store; Wine reports every certificate problem as a secure-channel error,
// so there the refusals show as that.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/files.h"
#include "testing/forward_proxy.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::CertificateFiles;
using testing::NginxServer;
using testing::ProcessResult;
using testing::TestCertificates;

// Set by ./dev when the runs go to update.exe under Wine.
struct Wine {
  std::string run;
  std::string prefix;
  std::string root_certificate;  // testing/root_certificate.exe
};

std::optional<Wine> UnderWine() {
  const char* exe = std::getenv("UPDATE_EXE");
  const char* run = std::getenv("UPDATE_WINE_RUN");
  const char* prefix = std::getenv("WINEPREFIX");
  if (!exe || !run || !prefix) return std::nullopt;
  const char* tool = std::getenv("UPDATE_ROOT_CERTIFICATE");
  return Wine{run, prefix, tool ? tool : ""};
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The test authority in Wine's Root store for the life of the object.
class TrustedUnderWine {
 public:
  TrustedUnderWine(const Wine& wine, const std::string& der) : wine_(wine), hex_(Hex(der)) { Run("add"); }
  TrustedUnderWine(const TrustedUnderWine&) = delete;
  TrustedUnderWine& operator=(const TrustedUnderWine&) = delete;
  ~TrustedUnderWine() { Run("remove"); }

 private:
  void Run(const char* verb) const {
    const ProcessResult r = testing::RunProcess({wine_.run, wine_.prefix, wine_.root_certificate, verb, hex_});
    EXPECT_EQ(r.exit_status, 0) << "root_certificate " << verb << ": " << r.err;
  }
  const Wine& wine_;
  std::string hex_;
};

// The "detail" of the run's failure message; empty when there is none.
std::string FailureDetail(const std::string& out) {
  for (const std::string& line : testing::Lines(out)) {
    if (line.rfind(R"({"event":"message")", 0) != 0) continue;
    const std::string key = R"("detail":")";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
  }
  return {};
}

struct HttpsCase {
  const char* what;
  const CertificateFiles& (TestCertificates::*certificate)() const;
  bool authority_trusted;
  const char* reason;  // nullptr: the update completes
};

void PrintTo(const HttpsCase& c, std::ostream* out) { *out << c.what; }

class HttpsUpdateE2e : public ::testing::TestWithParam<HttpsCase> {
 protected:
  HttpsUpdateE2e() {
    testing::WriteFile(Site() + "/readme.txt", "1.2 over TLS");
    testing::WriteFile(Site() + "/data/table.bin", std::string(70000, 'x') + "end");
    fs::create_directories(Program());
  }

  std::string Site() const { return work_.Native() + "/site"; }
  std::string Program() const { return work_.Native() + "/app"; }

  static const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
  }

  void Publish(const NginxServer& nginx) {
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(Site()), FromUtf8(nginx.Url("")), header);
    testing::WriteFile(Program() + "/update.txt", nginx.Url("/upinfor.html") + "\r\n");
  }

  ProcessResult RunUpdate(const std::string& trusted_file, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {binary_, "--json", "--program-folder", Program(), "--answer", "yes"};
    argv.insert(argv.end(), options.begin(), options.end());
    return testing::RunProcess(argv, false,
                               {{"PATH", "/nonexistent"}, {"SSL_CERT_FILE", trusted_file}, {"SSL_CERT_DIR", ""},
                                {"https_proxy", ""}, {"all_proxy", ""}, {"no_proxy", ""}});
  }

  testing::TempFolder work_;
  std::string binary_ = testing::UpdateBinary();
};

TEST_P(HttpsUpdateE2e, UpdatesOnlyFromAServerWhoseCertificateIsGood) {
  const HttpsCase& c = GetParam();
  const std::optional<Wine> wine = UnderWine();
  if (wine && wine->root_certificate.empty()) GTEST_SKIP() << "needs UPDATE_ROOT_CERTIFICATE (./dev test windows)";
  const TestCertificates& certificates = Certificates();
  const CertificateFiles& files = (certificates.*c.certificate)();
  const NginxServer nginx(Site(), "", NginxServer::Tls{files.certificate, files.key});
  Publish(nginx);

  std::optional<TrustedUnderWine> in_root_store;
  if (wine && c.authority_trusted) in_root_store.emplace(*wine, certificates.AuthorityDer());
  const std::string trusted_file = !wine && c.authority_trusted ? certificates.AuthorityFile() : "";
  const ProcessResult run = RunUpdate(trusted_file);

  if (!c.reason) {
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(testing::ReadFile(Program() + "/readme.txt"), "1.2 over TLS");
    EXPECT_EQ(testing::ReadFile(Program() + "/data/table.bin"), testing::ReadFile(Site() + "/data/table.bin"));
    EXPECT_FALSE(fs::exists(Program() + "/update.txt"));
    // Wine 8's WinHTTP speaks HTTP/1.1 only.
    const std::string protocol = wine ? " HTTP/1.1 200" : " HTTP/2.0 200";
    const auto log = nginx.AccessLog();
    EXPECT_EQ(log.size(), 3u);
    for (const std::string& line : log) EXPECT_THAT(line, HasSubstr(protocol));
    // The downloads at once are streams of the manifest's connection.
    if (!wine) {
      EXPECT_EQ(nginx.ConnectionsUsed(), 1u);
    }
    return;
  }
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  const std::string detail = FailureDetail(run.out);
  if (wine) {
    EXPECT_THAT(detail, AnyOf(Eq(c.reason), StartsWith("安全连接失败"))) << run.out;
  } else {
    EXPECT_EQ(detail, c.reason) << run.out;
  }
  EXPECT_THAT(run.out, HasSubstr(std::string("更新异常:") + detail));
  EXPECT_TRUE(fs::exists(Program() + "/update.txt"));
  EXPECT_FALSE(fs::exists(Program() + "/readme.txt"));
  EXPECT_EQ(nginx.Requests("/"), 0) << "nothing was asked of a server not trusted";
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsUpdateE2e,
    ::testing::Values(HttpsCase{"valid", &TestCertificates::Valid, true, nullptr},
                      HttpsCase{"unknown issuer", &TestCertificates::Valid, false,
                                "服务器的安全证书不是由受信任的证书颁发机构颁发的"},
                      HttpsCase{"another name", &TestCertificates::OtherName, true,
                                "服务器的安全证书与服务器的名称不符"},
                      HttpsCase{"expired", &TestCertificates::Expired, true, "服务器的安全证书已过期或尚未生效"}),
    [](const ::testing::TestParamInfo<HttpsCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// Through a forwarding proxy the run opens a tunnel (CONNECT) to the server
// and checks the server's certificate inside it, as it does straight; a
// proxy that asks for credentials gets those of the proxy's address.
TEST_F(HttpsUpdateE2e, UpdatesThroughAProxysTunnel) {
  const std::optional<Wine> wine = UnderWine();
  if (wine && wine->root_certificate.empty()) GTEST_SKIP() << "needs UPDATE_ROOT_CERTIFICATE (./dev test windows)";
  const TestCertificates& certificates = Certificates();
  const NginxServer nginx(Site(), "", NginxServer::Tls{certificates.Valid().certificate, certificates.Valid().key});
  Publish(nginx);
  std::optional<TrustedUnderWine> in_root_store;
  if (wine) in_root_store.emplace(*wine, certificates.AuthorityDer());
  const std::string trusted_file = wine ? "" : certificates.AuthorityFile();
  const std::string tunnel = "CONNECT localhost:" + std::to_string(nginx.Port()) + " HTTP/1.1";

  const struct {
    const char* what;
    std::optional<testing::ForwardProxy::Credentials> credentials;
    std::string user_info;
  } cases[] = {
      {"an open proxy", std::nullopt, ""},
      {"a proxy that asks for credentials", testing::ForwardProxy::Credentials{"updater", "pw"}, "updater:pw@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine 8 never sends a second CONNECT after a 407 to its first: the
    // request hangs until the time-out. Windows reports the 407 as the
    // request's status, which the run answers as it does for plain http
    // (shown under Wine by ProxyE2e).
    if (wine && c.credentials) continue;
    testing::ForwardProxy proxy(c.credentials);
    testing::WriteFile(Program() + "/update.txt", nginx.Url("/upinfor.html") + "\r\n");
    fs::remove(Program() + "/readme.txt");
    const ProcessResult run =
        RunUpdate(trusted_file, {"--proxy", "http://" + c.user_info + proxy.HostPort()});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(testing::ReadFile(Program() + "/readme.txt"), "1.2 over TLS");
    EXPECT_THAT(proxy.Forwarded(), Contains(tunnel));
    EXPECT_THAT(proxy.Forwarded(), Each(StartsWith("CONNECT "))) << "nothing went to the proxy in the clear";
  }
}

}  // namespace
}  // namespace update
