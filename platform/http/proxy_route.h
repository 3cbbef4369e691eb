#pragma once

// Which proxy, if any, carries a request: the rules of proxy addresses,
// environment variables, bypass lists and the precedence of the settings,
// apart from the calls that read them from the system. Private to the
// backends in this folder, except the process-wide choice.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request_policy.h"

namespace update {

// A proxy server, taken apart.
struct ProxyServer {
  std::string scheme = "http";
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 0;
  // For Basic, from the proxy's address; never shown to anyone.
  std::string user;
  std::string password;

  // "host:port" (IPv6 in brackets), without scheme or credentials.
  [[nodiscard]] std::string HostPort() const;
  // "scheme://host:port", without credentials.
  [[nodiscard]] std::string Url() const;
  bool operator==(const ProxyServer&) const = default;
};

// nullopt: the request goes straight to the server.
using ProxyRoute = std::optional<ProxyServer>;

// `text` with the route's password, wherever it appears, blotted out: a
// platform's words about a failure may quote the proxy's address.
[[nodiscard]] std::string WithoutSecret(std::string text, const ProxyRoute& route);

// "http://user:password@host:port", "host:port" or "host"; credentials are
// percent-decoded. nullopt for text that names no host or a bad port.
[[nodiscard]] std::optional<ProxyServer> ParseProxyServer(std::string_view text, std::uint16_t default_port);

// The process-wide choice (SetProcessProxy), as the backends read it.
struct ProcessProxy {
  ProxyMode mode = ProxyMode::kSystem;
  std::string url;  // kGiven only
};
[[nodiscard]] ProcessProxy CurrentProcessProxy();

// The route of a request: the object's own proxy (`object_proxy`, empty:
// none), else the process's choice, else what `system` says for it.
[[nodiscard]] ProxyRoute ChooseRoute(std::u16string_view object_proxy, const ProcessProxy& process,
                                     std::uint16_t default_port, const std::function<ProxyRoute()>& system);

// The proxy variables, read as curl reads them: `http_proxy` in lower case
// only (a CGI program's HTTP_PROXY comes from a request header), the others
// in lower case first, then upper case.
struct ProxyEnvironment {
  std::string http_proxy;
  std::string https_proxy;
  std::string all_proxy;
  std::string no_proxy;
};
[[nodiscard]] ProxyEnvironment ReadProxyEnvironment(const std::function<const char*(const char*)>& get);

// Whether `no_proxy` (names separated by commas or blanks) spares a host:
// "*" spares every host; "example.com" and ".example.com" spare it and its
// subdomains; "host:port" spares that port only; an IP address matches
// exactly.
[[nodiscard]] bool NoProxyMatches(std::string_view no_proxy, std::string_view host, std::uint16_t port);
// The route the environment gives an address (curl's default port 1080).
[[nodiscard]] ProxyRoute EnvironmentRoute(const ProxyEnvironment& env, const HttpAddress& address);

// The proxy for a scheme from a Windows proxy list: "host:port",
// "http=host:port;https=host2:port" (entries separated by ';' or blanks;
// one without "scheme=" serves every scheme); nullopt when none serves it.
[[nodiscard]] std::optional<std::string> ProxyForScheme(std::string_view list, bool https);
// Whether a Windows bypass list (entries separated by ';', ',' or blanks)
// spares an address: entries may hold '*' wildcards, a "scheme://" and a
// ":port"; "<local>" spares host names without a dot.
[[nodiscard]] bool BypassListMatches(std::string_view bypass, const HttpAddress& address);

// The Windows settings, as WinHTTP reads them.
struct WindowsProxySettings {
  // The WinHTTP default (netsh winhttp, WinHttpSetDefaultProxyConfiguration).
  std::string default_proxy;
  std::string default_bypass;
  // The user's Internet Settings.
  bool auto_detect = false;
  std::string auto_config_url;
  std::string user_proxy;
  std::string user_bypass;
};
// What an auto-configuration script (or auto-detection) said for an address:
// a proxy list and its bypass, or nothing for "DIRECT".
struct ScriptAnswer {
  std::string proxy;
  std::string bypass;
};
// Runs the script or the detection for an address; nullopt when neither
// gave an answer (none found, script failed).
using ScriptResolver = std::function<std::optional<ScriptAnswer>(const HttpAddress& address)>;

// The WinHTTP default when it names a proxy, else the user's script or
// auto-detection, else the user's fixed proxy and its bypass list, else
// none.
[[nodiscard]] ProxyRoute WindowsRoute(const WindowsProxySettings& settings, const HttpAddress& address,
                                      const ScriptResolver& resolve);

}  // namespace update
