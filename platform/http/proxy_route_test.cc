#include "platform/http/proxy_route.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/text/utf.h"

namespace update {
namespace {

HttpAddress At(const std::string& url) { return ParseAddress(FromUtf8(url)); }

// "" for the direct way, else "scheme://host:port".
std::string Shown(const ProxyRoute& route) { return route ? route->Url() : ""; }

struct ServerCase {
  const char* name;
  std::string text;
  std::string url;  // "" when the text names no proxy
  std::string user;
  std::string password;
};
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
class ProxyServerText : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ProxyServerText, IsTakenApart) {
  const auto server = ParseProxyServer(GetParam().text, 1080);
  EXPECT_EQ(server ? server->Url() : "", GetParam().url);
  if (server) {
    EXPECT_EQ(server->user, GetParam().user);
    EXPECT_EQ(server->password, GetParam().password);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, ProxyServerText,
    ::testing::Values(ServerCase{"HostOnly", "proxy", "http://proxy:1080", "", ""},
                      ServerCase{"HostAndPort", "Proxy.Example:3128", "http://proxy.example:3128", "", ""},
                      ServerCase{"WithScheme", "http://p:8080/", "http://p:8080", "", ""},
                      ServerCase{"Socks", "socks5://p:9", "socks5://p:9", "", ""},
                      ServerCase{"Credentials", "http://me:s%40cret@p:3128", "http://p:3128", "me", "s@cret"},
                      ServerCase{"AtInPassword", "http://me:a@b@p:1", "http://p:1", "me", "a@b"},
                      ServerCase{"UserOnly", "http://me@p:1", "http://p:1", "me", ""},
                      ServerCase{"V6", "http://[::1]:3128", "http://[::1]:3128", "", ""},
                      ServerCase{"BadPort", "p:99999", "", "", ""},
                      ServerCase{"PortNotANumber", "p:http", "", "", ""},
                      ServerCase{"NoHost", "http://:3128", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyRoute, EnvironmentIsReadAsCurlReadsIt) {
  const std::map<std::string, std::string> upper_only = {
      {"HTTP_PROXY", "http://cgi-header:1"}, {"HTTPS_PROXY", "s:2"}, {"ALL_PROXY", "a:3"}, {"NO_PROXY", "n"}};
  const std::map<std::string, std::string> both = {{"http_proxy", "h:1"}, {"https_proxy", "s:2"},
                                                   {"HTTPS_PROXY", "S:9"}, {"no_proxy", "n"},
                                                   {"NO_PROXY", "N"}};
  const auto reader = [](const std::map<std::string, std::string>& vars) {
    return [&vars](const char* name) -> const char* {
      const auto found = vars.find(name);
      return found == vars.end() ? nullptr : found->second.c_str();
    };
  };
  const ProxyEnvironment upper = ReadProxyEnvironment(reader(upper_only));
  EXPECT_EQ(upper.http_proxy, "");  // HTTP_PROXY may come from a request header
  EXPECT_EQ(upper.https_proxy, "s:2");
  EXPECT_EQ(upper.all_proxy, "a:3");
  EXPECT_EQ(upper.no_proxy, "n");
  const ProxyEnvironment lower_first = ReadProxyEnvironment(reader(both));
  EXPECT_EQ(lower_first.http_proxy, "h:1");
  EXPECT_EQ(lower_first.https_proxy, "s:2");
  EXPECT_EQ(lower_first.no_proxy, "n");
}

struct NoProxyCase {
  const char* name;
  std::string list;
  std::string host;
  std::uint16_t port;
  bool spared;
};
void PrintTo(const NoProxyCase& c, std::ostream* os) { *os << c.name; }
class NoProxy : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxy, SparesTheHostsItNames) {
  EXPECT_EQ(NoProxyMatches(GetParam().list, GetParam().host, GetParam().port), GetParam().spared);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, NoProxy,
    ::testing::Values(NoProxyCase{"Empty", "", "example.com", 80, false},
                      NoProxyCase{"Star", "*", "anything.at.all", 80, true},
                      NoProxyCase{"StarAmongOthers", "a.com, *", "b.org", 80, true},
                      NoProxyCase{"Exact", "example.com", "example.com", 80, true},
                      NoProxyCase{"ExactAnyCase", "Example.COM", "example.com", 80, true},
                      NoProxyCase{"Subdomain", "example.com", "www.example.com", 80, true},
                      NoProxyCase{"LeadingDot", ".example.com", "www.example.com", 80, true},
                      NoProxyCase{"LeadingDotSparesTheDomainToo", ".example.com", "example.com", 80, true},
                      NoProxyCase{"NotASuffixOfAWord", "example.com", "badexample.com", 80, false},
                      NoProxyCase{"OtherDomain", "example.com", "example.org", 80, false},
                      NoProxyCase{"ListWithBlanks", "a.org  b.org,c.org", "b.org", 80, true},
                      NoProxyCase{"PortMatches", "localhost:8080", "localhost", 8080, true},
                      NoProxyCase{"PortDiffers", "localhost:8080", "localhost", 8081, false},
                      NoProxyCase{"Ip", "127.0.0.1", "127.0.0.1", 80, true},
                      NoProxyCase{"IpIsNoDomain", "0.0.1", "127.0.0.1", 80, false},
                      NoProxyCase{"V6", "[::1]", "::1", 80, true},
                      NoProxyCase{"V6Bare", "::1", "::1", 80, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase {
  const char* name;
  ProxyEnvironment env;
  std::string url;
  std::string route;
};
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
class EnvironmentRoutes : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentRoutes, GiveTheProxyOfTheScheme) {
  EXPECT_EQ(Shown(EnvironmentRoute(GetParam().env, At(GetParam().url))), GetParam().route);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, EnvironmentRoutes,
    ::testing::Values(EnvironmentCase{"None", {}, "http://a/", ""},
                      EnvironmentCase{"Http", {"h:1", "s:2", "", ""}, "http://a/", "http://h:1"},
                      EnvironmentCase{"Https", {"h:1", "s:2", "", ""}, "https://a/", "http://s:2"},
                      EnvironmentCase{"AllForHttp", {"", "s:2", "all:3", ""}, "http://a/", "http://all:3"},
                      EnvironmentCase{"OwnBeforeAll", {"h:1", "", "all:3", ""}, "http://a/", "http://h:1"},
                      EnvironmentCase{"HttpsFallsToAll", {"h:1", "", "all:3", ""}, "https://a/", "http://all:3"},
                      EnvironmentCase{"NoHttpsProxy", {"h:1", "", "", ""}, "https://a/", ""},
                      EnvironmentCase{"Spared", {"h:1", "", "", "a"}, "http://a/", ""},
                      EnvironmentCase{"SparedByPort", {"h:1", "", "", "a:8080"}, "http://a:8080/", ""},
                      EnvironmentCase{"OtherPortNotSpared", {"h:1", "", "", "a:8080"}, "http://a/", "http://h:1"},
                      EnvironmentCase{"DefaultPort", {"h", "", "", ""}, "http://a/", "http://h:1080"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyRoute, SchemeListsOfWindows) {
  EXPECT_EQ(ProxyForScheme("p:8080", false), "p:8080");
  EXPECT_EQ(ProxyForScheme("p:8080", true), "p:8080");
  EXPECT_EQ(ProxyForScheme("http=h:1;https=s:2", false), "h:1");
  EXPECT_EQ(ProxyForScheme("http=h:1;https=s:2", true), "s:2");
  EXPECT_EQ(ProxyForScheme("ftp=f:1 HTTPS=s:2", true), "s:2");
  EXPECT_EQ(ProxyForScheme("http=h:1", true), std::nullopt);
  EXPECT_EQ(ProxyForScheme("http=h:1;any:3", true), "any:3");
  EXPECT_EQ(ProxyForScheme("", false), std::nullopt);
}

struct BypassCase {
  const char* name;
  std::string list;
  std::string url;
  bool spared;
};
void PrintTo(const BypassCase& c, std::ostream* os) { *os << c.name; }
class Bypass : public ::testing::TestWithParam<BypassCase> {};

TEST_P(Bypass, SparesTheAddressesItNames) {
  EXPECT_EQ(BypassListMatches(GetParam().list, At(GetParam().url)), GetParam().spared);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, Bypass,
    ::testing::Values(BypassCase{"Empty", "", "http://intranet/", false},
                      BypassCase{"LocalSparesDotlessNames", "<local>", "http://intranet/", true},
                      BypassCase{"LocalNotDottedNames", "<local>", "http://a.example/", false},
                      BypassCase{"LocalNotAddresses", "<local>", "http://127.0.0.1/", false},
                      BypassCase{"Exact", "a.example", "http://A.example/x", true},
                      BypassCase{"ExactIsNotSubdomain", "a.example", "http://www.a.example/", false},
                      BypassCase{"Wildcard", "*.corp.example", "http://files.corp.example/", true},
                      BypassCase{"WildcardNeedsItsDot", "*.corp.example", "http://corp.example/", false},
                      BypassCase{"AddressWildcard", "10.*", "http://10.1.2.3/", true},
                      BypassCase{"InAList", "x.example; <local>;10.*", "http://10.0.0.1/", true},
                      BypassCase{"Port", "a.example:8080", "http://a.example:8080/", true},
                      BypassCase{"OtherPort", "a.example:8080", "http://a.example/", false},
                      BypassCase{"Scheme", "https://a.example", "https://a.example/", true},
                      BypassCase{"OtherScheme", "https://a.example", "http://a.example/", false},
                      BypassCase{"Everything", "*", "http://a.example/", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowsCase {
  const char* name;
  WindowsProxySettings settings;
  std::optional<ScriptAnswer> script;  // what the script says, when asked
  std::string url;
  std::string route;
  bool script_asked;
};
void PrintTo(const WindowsCase& c, std::ostream* os) { *os << c.name; }
class WindowsSettings : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsSettings, TakeTheirTurnInOrder) {
  bool asked = false;
  const ProxyRoute route = WindowsRoute(GetParam().settings, At(GetParam().url), [&](const HttpAddress&) {
    asked = true;
    return GetParam().script;
  });
  EXPECT_EQ(Shown(route), GetParam().route);
  EXPECT_EQ(asked, GetParam().script_asked);
}

WindowsProxySettings Default(std::string proxy, std::string bypass = "") {
  WindowsProxySettings s;
  s.default_proxy = std::move(proxy);
  s.default_bypass = std::move(bypass);
  return s;
}
WindowsProxySettings User(std::string proxy, std::string bypass = "", bool detect = false, std::string script = "") {
  WindowsProxySettings s;
  s.user_proxy = std::move(proxy);
  s.user_bypass = std::move(bypass);
  s.auto_detect = detect;
  s.auto_config_url = std::move(script);
  return s;
}
WindowsProxySettings Both() {
  WindowsProxySettings s = User("user:2", "", true, "http://wpad/proxy.pac");
  s.default_proxy = "default:1";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    ProxyRoute, WindowsSettings,
    ::testing::Values(
        WindowsCase{"Nothing", {}, std::nullopt, "http://a/", "", false},
        WindowsCase{"Default", Default("d:3128"), std::nullopt, "http://a/", "http://d:3128", false},
        WindowsCase{"DefaultDefaultPort", Default("d"), std::nullopt, "http://a/", "http://d:80", false},
        WindowsCase{"DefaultBypass", Default("d:3128", "<local>"), std::nullopt, "http://a/", "", false},
        WindowsCase{"DefaultBeforeUser", Both(), ScriptAnswer{"s:9", ""}, "http://a.example/", "http://default:1",
                    false},
        WindowsCase{"DefaultForOtherSchemeOnly", [] {
                      WindowsProxySettings s = User("user:2");
                      s.default_proxy = "https=d:1";
                      return s;
                    }(),
                    std::nullopt, "http://a/", "http://user:2", false},
        WindowsCase{"Fixed", User("u:8080"), std::nullopt, "http://a.example/", "http://u:8080", false},
        WindowsCase{"FixedPerScheme", User("http=h:1;https=s:2"), std::nullopt, "https://a/", "http://s:2", false},
        WindowsCase{"FixedBypass", User("u:8080", "*.example"), std::nullopt, "http://a.example/", "", false},
        WindowsCase{"Script", User("", "", false, "http://x/p.pac"), ScriptAnswer{"s:9", ""}, "http://a/",
                    "http://s:9", true},
        WindowsCase{"ScriptSaysDirect", User("u:1", "", false, "http://x/p.pac"), ScriptAnswer{"", ""},
                    "http://a/", "", true},
        WindowsCase{"ScriptFirstOfAList", User("", "", false, "http://x/p.pac"), ScriptAnswer{"s:9;t:8", ""},
                    "http://a/", "http://s:9", true},
        WindowsCase{"ScriptFailsFixedServes", User("u:1", "", false, "http://x/p.pac"), std::nullopt, "http://a/",
                    "http://u:1", true},
        WindowsCase{"DetectionFindsNothing", User("", "", true), std::nullopt, "http://a/", "", true},
        WindowsCase{"Detection", User("u:1", "", true), ScriptAnswer{"w:7", ""}, "http://a/", "http://w:7", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyRoute, TheObjectsProxyThenTheCommandLineThenTheSystem) {
  const auto system = [] { return ProxyRoute(ProxyServer{"http", "system", 1, "", ""}); };
  const ProcessProxy given{ProxyMode::kGiven, "http://me:pw@given:2"};
  EXPECT_EQ(Shown(ChooseRoute(u"object:3", given, 80, system)), "http://object:3");
  EXPECT_EQ(Shown(ChooseRoute(u"object", {ProxyMode::kDirect, ""}, 80, system)), "http://object:80");
  const ProxyRoute from_line = ChooseRoute(u"", given, 80, system);
  EXPECT_EQ(Shown(from_line), "http://given:2");
  EXPECT_EQ(from_line->password, "pw");
  EXPECT_EQ(Shown(ChooseRoute(u"", {ProxyMode::kDirect, ""}, 80, system)), "");
  EXPECT_EQ(Shown(ChooseRoute(u"", {}, 80, system)), "http://system:1");
}

TEST(ProxyRoute, APasswordIsBlottedOutOfTheWordsAboutAFailure) {
  const ProxyRoute route = ParseProxyServer("http://me:pw%21@p:1", 80);
  EXPECT_EQ(WithoutSecret("proxy http://me:pw!@p:1 said pw! twice", route), "proxy http://me:***@p:1 said *** twice");
  EXPECT_EQ(WithoutSecret("no secret here", route), "no secret here");
  EXPECT_EQ(WithoutSecret("pw!", std::nullopt), "pw!");
}

TEST(ProxyRoute, TheProcessChoiceIsKept) {
  SetProcessProxy(ProxyMode::kGiven, u"http://p:1");
  EXPECT_EQ(CurrentProcessProxy().url, "http://p:1");
  SetProcessProxy(ProxyMode::kDirect, u"http://ignored:1");
  EXPECT_EQ(CurrentProcessProxy().mode, ProxyMode::kDirect);
  EXPECT_EQ(CurrentProcessProxy().url, "");
  SetProcessProxy(ProxyMode::kSystem);
  EXPECT_EQ(CurrentProcessProxy().mode, ProxyMode::kSystem);
}

}  // namespace
}  // namespace update
