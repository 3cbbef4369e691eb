// The built `update --json` reaching its server through a forwarding proxy:
// the one the system names (the environment's variables on Linux, the
// registry's settings under Wine), the one the command line names, or none.
// The server is at "localhost" and the proxy at 127.0.0.1: under Wine a
// proxy and server of the same name get a bare path, not a proxied request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/files.h"
#include "testing/forward_proxy.h"
#include "testing/loopback_http.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::ForwardProxy;
using testing::ProcessResult;
using testing::RawServer;
using Environment = std::vector<std::pair<std::string, std::string>>;

bool UnderWine() { return std::getenv("UPDATE_EXE") != nullptr; }

const std::string kSecret = "s3cret:pw@x";
const ForwardProxy::Credentials kCredentials{"updater", kSecret};

// A loopback port nothing listens on.
int ClosedPort() {
  RawServer closed([](RawServer::Socket) {});
  return closed.Port();
}

// The proxy variables removed, so that the machine's own stay out.
Environment WithoutProxyVariables(const Environment& set = {}) {
  Environment env = {{"PATH", "/nonexistent"}};
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.emplace_back(name, "");
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

class ProxyE2e : public ::testing::Test {
 protected:
  ProxyE2e() {
    testing::WriteFile(Site() + "/app.bin", "version 1.2");
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(Site()), FromUtf8(ServerUrl("")), header);
  }

  std::string Site() const { return work_.Native() + "/site"; }
  std::string Program() const { return work_.Native() + "/app"; }
  std::string ServerUrl(const std::string& path) const {
    return "http://localhost:" + std::to_string(nginx_.Port()) + path;
  }
  // The request line a proxy sees for a path of the site.
  std::string Proxied(const std::string& path) const { return "GET " + ServerUrl(path) + " HTTP/1.1"; }

  // A run from the program folder as the last run left it, with update.txt
  // written again (a finished run removes it).
  ProcessResult RunUpdate(const std::vector<std::string>& options = {}, const Environment& env = {}) {
    testing::WriteFile(Program() + "/update.txt", ServerUrl("/upinfor.html") + "\r\n");
    std::vector<std::string> argv = {binary_, "--json", "--program-folder", Program(), "--answer", "yes"};
    argv.insert(argv.end(), options.begin(), options.end());
    return testing::RunProcess(argv, false, WithoutProxyVariables(env));
  }

  static void ExpectCompleted(const ProcessResult& run) {
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_THAT(testing::Lines(run.out), Contains(R"({"event":"end","exit":0})"));
  }

  static void ExpectFailure(const ProcessResult& run, const std::string& reason) {
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_THAT(testing::Lines(run.out),
                Contains(R"({"event":"message","text":"更新异常:)" + reason + R"(","detail":")" + reason + "\"}"));
  }

  // The password is nowhere the run writes.
  static void ExpectNoSecret(const ProcessResult& run) {
    EXPECT_THAT(run.out, Not(HasSubstr("s3cret")));
    EXPECT_THAT(run.err, Not(HasSubstr("s3cret")));
  }

  testing::TempFolder work_;
  testing::NginxServer nginx_{(std::filesystem::create_directories(work_.Native() + "/site"), Site())};
  std::string binary_ = testing::UpdateBinary();
};

TEST_F(ProxyE2e, CommandLineProxyCarriesTheManifestAndTheDownloads) {
  ForwardProxy proxy;
  const ProcessResult run = RunUpdate({"--proxy", "http://" + proxy.HostPort()});
  ExpectCompleted(run);
  EXPECT_EQ(testing::ReadFile(Program() + "/app.bin"), "version 1.2");
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
  EXPECT_THAT(proxy.Forwarded(), Contains(StartsWith("GET " + ServerUrl("/app.bin"))));
}

TEST_F(ProxyE2e, NoProxyGoesStraightToTheServer) {
  ForwardProxy proxy;
  const std::string url = "http://" + proxy.HostPort();
  const ProcessResult run = RunUpdate({"--no-proxy"}, {{"http_proxy", url}, {"all_proxy", url}});
  ExpectCompleted(run);
  EXPECT_THAT(proxy.Requests(), IsEmpty());
  EXPECT_EQ(nginx_.Requests("/upinfor.html"), 1);
}

TEST_F(ProxyE2e, CommandLineProxyWinsOverTheEnvironment) {
  ForwardProxy proxy;
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const ProcessResult run = RunUpdate({"--proxy", "http://" + proxy.HostPort()}, {{"http_proxy", elsewhere}});
  ExpectCompleted(run);
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
}

TEST_F(ProxyE2e, ProxyAskingForCredentials) {
  ForwardProxy proxy(kCredentials);
  const std::string with_secret = "http://updater:s3cret%3Apw%40x@" + proxy.HostPort();
  const std::string wrong_secret = "http://updater:s3cret-wrong@" + proxy.HostPort();
  const struct {
    const char* name;
    std::string proxy;
    bool completes;
  } cases[] = {
      {"the right password", with_secret, true},
      {"no credentials", "http://" + proxy.HostPort(), false},
      {"a wrong password", wrong_secret, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seen_before = proxy.Requests().size();
    const ProcessResult run = RunUpdate({"--proxy", c.proxy});
    if (c.completes) {
      ExpectCompleted(run);
      EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
    } else {
      ExpectFailure(run, "代理服务器要求身份验证");
      EXPECT_GT(proxy.Requests().size(), seen_before);
    }
    ExpectNoSecret(run);
  }
  EXPECT_GE(proxy.Refused(), 2);
}

TEST_F(ProxyE2e, ProxyThatCannotBeReachedHasItsOwnReason) {
  const ProcessResult run =
      RunUpdate({"--proxy", "http://updater:s3cret@127.0.0.1:" + std::to_string(ClosedPort())});
  ExpectFailure(run, "无法连接到代理服务器");
  ExpectNoSecret(run);
  EXPECT_EQ(nginx_.Requests("/upinfor.html"), 0);
}

// The variables as curl's tool reads them.
TEST_F(ProxyE2e, EnvironmentVariablesChooseTheProxy) {
  if (UnderWine()) GTEST_SKIP() << "Windows takes its proxy from its settings, not the environment";
  ForwardProxy proxy;
  const std::string url = "http://" + proxy.HostPort();
  const std::string port = std::to_string(nginx_.Port());
  const struct {
    const char* name;
    Environment env;
    bool proxied;
  } cases[] = {
      {"http_proxy", {{"http_proxy", url}}, true},
      {"HTTP_PROXY is not read", {{"HTTP_PROXY", url}}, false},
      {"all_proxy", {{"all_proxy", url}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", url}}, true},
      {"https_proxy is for https only", {{"https_proxy", url}}, false},
      {"host without a scheme", {{"http_proxy", proxy.HostPort()}}, true},
      {"no_proxy names the server", {{"http_proxy", url}, {"no_proxy", "example.com,localhost"}}, false},
      {"NO_PROXY with its port", {{"http_proxy", url}, {"NO_PROXY", "localhost:" + port}}, false},
      {"no_proxy for another port", {{"http_proxy", url}, {"no_proxy", "localhost:1"}}, true},
      {"no_proxy star", {{"all_proxy", url}, {"no_proxy", "*"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t proxied_before = proxy.Forwarded().size();
    const int direct_before = nginx_.Requests("/upinfor.html");
    ExpectCompleted(RunUpdate({}, c.env));
    EXPECT_EQ(proxy.Forwarded().size() > proxied_before, c.proxied);
    EXPECT_EQ(nginx_.Requests("/upinfor.html"), direct_before + 1);
  }
}

TEST_F(ProxyE2e, EnvironmentProxyWithCredentialsAndUnreachable) {
  if (UnderWine()) GTEST_SKIP() << "Windows takes its proxy from its settings, not the environment";
  ForwardProxy proxy(kCredentials);
  ExpectCompleted(RunUpdate({}, {{"http_proxy", "http://updater:s3cret%3Apw%40x@" + proxy.HostPort()}}));
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
  ExpectFailure(RunUpdate({}, {{"http_proxy", "http://" + proxy.HostPort()}}), "代理服务器要求身份验证");
  ExpectFailure(RunUpdate({}, {{"http_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort())}}),
                "无法连接到代理服务器");
}

// A value of the tests' Wine prefix's registry for the life of the object.
class WineRegistryValue {
 public:
  WineRegistryValue(std::string key, std::string name, const std::string& hex)
      : key_(std::move(key)), name_(std::move(name)) {
    const ProcessResult added = Reg({"add", key_, "/v", name_, "/t", "REG_BINARY", "/d", hex, "/f"});
    EXPECT_EQ(added.exit_status, 0) << added.out << added.err;
  }
  WineRegistryValue(const WineRegistryValue&) = delete;
  WineRegistryValue& operator=(const WineRegistryValue&) = delete;
  ~WineRegistryValue() { (void)Reg({"delete", key_, "/v", name_, "/f"}); }

 private:
  static ProcessResult Reg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::getenv("UPDATE_WINE_RUN"), std::getenv("WINEPREFIX"), "reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProcess(argv);
  }

  std::string key_;
  std::string name_;
};

// The binary forms Windows keeps its proxy settings in: a header (a magic
// number, a counter, flags), then strings, each a byte count and its bytes.
std::string HexDword(std::uint32_t value) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff,
                value >> 24);
  return hex;
}
std::string HexString(const std::string& text) {
  std::string hex = HexDword(static_cast<std::uint32_t>(text.size()));
  for (const unsigned char c : text) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  return hex;
}
constexpr std::uint32_t kDirect = 1;
constexpr std::uint32_t kFixedProxy = 2;
constexpr std::uint32_t kScript = 4;
const std::string kConnections = R"(Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections)";

// `netsh winhttp set proxy`: the machine's WinHTTP default.
std::string WinHttpSettings(const std::string& proxy, const std::string& bypass) {
  return HexDword(0x18) + HexDword(0) + HexDword(kDirect | kFixedProxy) + HexString(proxy) + HexString(bypass);
}
// The user's Internet Settings (the control panel's dialog).
std::string DefaultConnectionSettings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                                      const std::string& script) {
  return HexDword(0x46) + HexDword(1) + HexDword(flags) + HexString(proxy) + HexString(bypass) + HexString(script) +
         std::string(64, '0');
}

class ProxyRegistryE2e : public ProxyE2e {
 protected:
  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "Windows' proxy settings, set in the registry of update.exe's Wine prefix";
  }
};

TEST_F(ProxyRegistryE2e, TheMachinesWinHttpDefaultCarriesTheRequests) {
  ForwardProxy proxy;
  const WineRegistryValue setting("HKLM\\" + kConnections, "WinHttpSettings", WinHttpSettings(proxy.HostPort(), ""));
  ExpectCompleted(RunUpdate());
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
  EXPECT_THAT(proxy.Forwarded(), Contains(StartsWith("GET " + ServerUrl("/app.bin"))));
}

TEST_F(ProxyRegistryE2e, TheMachinesWinHttpDefaultBypassListSparesTheServer) {
  ForwardProxy proxy;
  const WineRegistryValue setting("HKLM\\" + kConnections, "WinHttpSettings",
                                  WinHttpSettings(proxy.HostPort(), "example.com;localhost"));
  ExpectCompleted(RunUpdate());
  EXPECT_THAT(proxy.Requests(), IsEmpty());
}

TEST_F(ProxyRegistryE2e, TheUsersFixedProxyAndItsBypassList) {
  ForwardProxy proxy;
  {
    const WineRegistryValue setting("HKCU\\" + kConnections, "DefaultConnectionSettings",
                                    DefaultConnectionSettings(kDirect | kFixedProxy, proxy.HostPort(), "", ""));
    ExpectCompleted(RunUpdate());
    EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
  }
  const std::size_t seen = proxy.Requests().size();
  const WineRegistryValue setting("HKCU\\" + kConnections, "DefaultConnectionSettings",
                                  DefaultConnectionSettings(kDirect | kFixedProxy, proxy.HostPort(), "*host", ""));
  ExpectCompleted(RunUpdate());
  EXPECT_EQ(proxy.Requests().size(), seen);
}

TEST_F(ProxyRegistryE2e, TheCommandLineWinsOverTheSettings) {
  ForwardProxy proxy;
  const std::string elsewhere = "127.0.0.1:" + std::to_string(ClosedPort());
  const WineRegistryValue setting("HKLM\\" + kConnections, "WinHttpSettings", WinHttpSettings(elsewhere, ""));
  ExpectCompleted(RunUpdate({"--proxy", "http://" + proxy.HostPort()}));
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
  ExpectCompleted(RunUpdate({"--no-proxy"}));
  ExpectFailure(RunUpdate(), "无法连接到代理服务器");
}

// The script names the proxy; the fixed proxy beside it, which cannot be
// reached, is only for when the script gives no answer.
TEST_F(ProxyRegistryE2e, TheUsersAutoConfigurationScript) {
  ForwardProxy proxy;
  testing::WriteFile(Site() + "/proxy.pac",
                     "function FindProxyForURL(url, host) { return \"PROXY " + proxy.HostPort() + "\"; }\n");
  const std::string unreachable = "127.0.0.1:" + std::to_string(ClosedPort());
  const WineRegistryValue setting(
      "HKCU\\" + kConnections, "DefaultConnectionSettings",
      DefaultConnectionSettings(kDirect | kFixedProxy | kScript, unreachable, "", ServerUrl("/proxy.pac")));
  ExpectCompleted(RunUpdate());
  EXPECT_THAT(proxy.Forwarded(), Contains(Proxied("/upinfor.html")));
}

}  // namespace
}  // namespace update
