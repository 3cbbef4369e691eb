/*
 * Turns proxy settings held as text into a route for one address: a parsed server, or nullopt for
 * a direct connection. ChooseRoute ranks the sources, and its callback stands for the system's
 * settings, which WindowsRoute and EnvironmentRoute each work out from values already read. Both
 * pick an entry for the address's scheme, test the list of spared hosts, and hand the chosen text
 * to ParseProxyServer. The one shared state is the process-wide proxy, reached under its mutex and
 * handed out as a copy; the rest works on its arguments alone.
 */
#include "platform/http/proxy_route.h"

#include <mutex>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/utf.h"

namespace update {
namespace {

bool IsSeparator(char c, std::string_view separators) { return separators.find(c) != std::string_view::npos; }

// Runs of separators yield no empty parts: "a;; b" split at "; " gives "a" and "b". Callers may
// therefore take every entry to have at least one character.
std::vector<std::string> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsSeparator(text[at], separators)) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsSeparator(text[end], separators)) ++end;
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return parts;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A '%' without two hex digits after it is kept as it stands, so "50%" stays "50%" while "p%40x"
// becomes "p@x".
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::uint16_t> PortOf(std::string_view digits) {
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow before the
  // range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "host", "host:port", "[v6]" or "[v6]:port"; port 0 when absent.
struct HostAndPort {
  std::string host;
  std::uint16_t port = 0;
  bool valid = true;
};
// "[::1]:8080" gives "::1" and 8080, while a bare "::1" is all host. A colon with no port after
// it, or other text after ']', makes the result invalid. PortOf refuses 0, so port 0 can only mean
// that none was written.
HostAndPort SplitHostPort(std::string_view text) {
  HostAndPort out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {{}, 0, false};
    out.host = std::string(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    // More than one colon: a bare IPv6 address.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      out.host = std::string(text.substr(0, colon));
      rest = text.substr(colon);
    } else {
      out.host = std::string(text);
    }
  }
  if (!rest.empty()) {
    const auto port = rest.front() == ':' ? PortOf(rest.substr(1)) : std::nullopt;
    if (!port) return {{}, 0, false};
    out.port = *port;
  }
  out.host = LowerAscii(out.host);
  return out;
}

// Tells the form only and does not check the ranges of the parts. The host must come without a
// port, since any colon counts as IPv6.
bool IsIpAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Whether `host` is `name` or one of its subdomains.
bool IsDomainOrSubdomain(std::string_view host, std::string_view name) {
  // An entry of dots alone is empty once NoProxyMatches has trimmed it, and every string ends with
  // an empty name.
  if (name.empty()) return false;
  if (host == name) return true;
  // The character before the suffix must be a dot: for "b.com", "a.b.com" matches and "xb.com"
  // does not.
  return host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
}

// '*' matches any run of characters, case-insensitively.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  // On a mismatch the last '*' takes in one more character and matching resumes just after it.
  // With "*ab" against "aab", 'b' fails at the second 'a', so the star takes the first 'a' and
  // "ab" then fits. Going back to the latest star is enough, because an earlier one could gain
  // nothing by taking more.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Hold ProcessProxyMutex while using the reference: mode and url must be read and written as a
// pair.
ProcessProxy& StoredProcessProxy() {
  static ProcessProxy proxy;
  return proxy;
}
std::mutex& ProcessProxyMutex() {
  static std::mutex mutex;
  return mutex;
}

ProxyRoute RouteOfText(std::string_view text, std::uint16_t default_port) {
  if (text.empty()) return std::nullopt;
  return ParseProxyServer(text, default_port);
}

}  // namespace

// The brackets that SplitHostPort removed go back on, or the port could not be told from an IPv6
// address. Credentials are left out, and the session pool uses this text as its key, so routes
// that differ only in user share a session.
std::string ProxyServer::HostPort() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ProxyServer::Url() const { return scheme + "://" + HostPort(); }

std::string WithoutSecret(std::string text, const ProxyRoute& route) {
  // An empty password would be found at every position, so it must be turned away here.
  if (!route || route->password.empty()) return text;
  // The search goes on behind the inserted asterisks; otherwise a password of "*" would be found
  // in its own replacement without end.
  for (std::size_t at = 0; (at = text.find(route->password, at)) != std::string::npos; at += 3) {
    text.replace(at, route->password.size(), "***");
  }
  return text;
}

std::optional<ProxyServer> ParseProxyServer(std::string_view text, std::uint16_t default_port) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '/')) text.remove_suffix(1);
  ProxyServer server;
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    server.scheme = LowerAscii(std::string(text.substr(0, scheme)));
    text.remove_prefix(scheme + 3);
  }
  if (const std::size_t path = text.find('/'); path != std::string_view::npos) text = text.substr(0, path);
  // The last '@' ends the credentials and the first ':' inside them ends the user, so a password
  // may hold either character unescaped.
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = text.substr(0, at);
    const std::size_t colon = credentials.find(':');
    server.user = PercentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) server.password = PercentDecoded(credentials.substr(colon + 1));
    text.remove_prefix(at + 1);
  }
  const HostAndPort host = SplitHostPort(text);
  if (!host.valid || host.host.empty()) return std::nullopt;
  server.host = host.host;
  server.port = host.port ? host.port : default_port;
  return server;
}

void SetProcessProxy(ProxyMode mode, std::u16string_view url) {
  std::lock_guard lock(ProcessProxyMutex());
  StoredProcessProxy() = {mode, mode == ProxyMode::kGiven ? ToUtf8(url) : std::string()};
}

ProcessProxy CurrentProcessProxy() {
  std::lock_guard lock(ProcessProxyMutex());
  return StoredProcessProxy();
}

ProxyRoute ChooseRoute(std::u16string_view object_proxy, const ProcessProxy& process, std::uint16_t default_port,
                       const std::function<ProxyRoute()>& system) {
  // The system callback runs only if the object names no proxy and the mode is kSystem; it may
  // have to wait for a script or a detection.
  if (!object_proxy.empty()) return RouteOfText(ToUtf8(object_proxy), default_port);
  switch (process.mode) {
    case ProxyMode::kDirect: return std::nullopt;
    case ProxyMode::kGiven: return RouteOfText(process.url, default_port);
    case ProxyMode::kSystem: break;
  }
  return system();
}

ProxyEnvironment ReadProxyEnvironment(const std::function<const char*(const char*)>& get) {
  const auto either = [&](const char* lower, const char* upper) {
    const char* value = get(lower);
    if (!value || !*value) value = get(upper);
    return std::string(value ? value : "");
  };
  // Only the lower-case name is read here: under CGI, a request's Proxy header arrives as
  // HTTP_PROXY. For the other variables an empty lower-case value counts as unset and the
  // upper-case one is tried.
  const char* http = get("http_proxy");
  return {http ? http : "", either("https_proxy", "HTTPS_PROXY"), either("all_proxy", "ALL_PROXY"),
          either("no_proxy", "NO_PROXY")};
}

bool NoProxyMatches(std::string_view no_proxy, std::string_view host, std::uint16_t port) {
  const std::string name = LowerAscii(std::string(host));
  for (const std::string& entry : Split(no_proxy, ", \t")) {
    if (entry == "*") return true;
    HostAndPort spared = SplitHostPort(entry);
    if (!spared.valid) continue;
    // An entry with a port spares that port alone: "example.com:8080" does not cover port 443.
    if (spared.port && spared.port != port) continue;
    std::string_view spared_name = spared.host;
    while (!spared_name.empty() && spared_name.front() == '.') spared_name.remove_prefix(1);
    while (!spared_name.empty() && spared_name.back() == '.') spared_name.remove_suffix(1);
    // An address has no subdomains: "0.0.1" does not spare 127.0.0.1.
    if (IsIpAddress(name) ? name == spared_name : IsDomainOrSubdomain(name, spared_name)) return true;
  }
  return false;
}

ProxyRoute EnvironmentRoute(const ProxyEnvironment& env, const HttpAddress& address) {
  constexpr std::uint16_t kCurlProxyPort = 1080;
  const std::string& own = address.https ? env.https_proxy : env.http_proxy;
  const std::string& proxy = own.empty() ? env.all_proxy : own;
  if (proxy.empty() || NoProxyMatches(env.no_proxy, address.host, address.port)) return std::nullopt;
  return ParseProxyServer(proxy, kCurlProxyPort);
}

// An entry for the wanted scheme wins wherever it stands; otherwise the first entry without a
// scheme serves. For "c:1;https=b:2", https gets "b:2" and http gets "c:1". "https=" with nothing
// behind it is passed over.
std::optional<std::string> ProxyForScheme(std::string_view list, bool https) {
  const std::string wanted = https ? "https" : "http";
  std::optional<std::string> any_scheme;
  for (const std::string& entry : Split(list, "; \t")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (!any_scheme) any_scheme = entry;
    } else if (LowerAscii(entry.substr(0, equals)) == wanted && equals + 1 < entry.size()) {
      return entry.substr(equals + 1);
    }
  }
  return any_scheme;
}

bool BypassListMatches(std::string_view bypass, const HttpAddress& address) {
  const std::string scheme = address.https ? "https" : "http";
  const std::string host_port = address.host + ":" + std::to_string(address.port);
  for (std::string entry : Split(bypass, ";, \t")) {
    if (LowerAscii(entry) == "<local>") {
      if (address.host.find('.') == std::string::npos && address.host.find(':') == std::string::npos) return true;
      continue;
    }
    if (const std::size_t sep = entry.find("://"); sep != std::string::npos) {
      if (LowerAscii(entry.substr(0, sep)) != scheme) continue;
      entry.erase(0, sep + 3);
    }
    // Exactly one colon means the entry names a port, so "*:8080" is compared with host and port
    // together. Several colons mean an IPv6 address, compared with the host alone. Testing for a
    // colon first also keeps front() off an entry left empty by the erase above.
    const bool with_port = entry.find(':') != std::string::npos && entry.front() != '[' &&
                           entry.find(':') == entry.rfind(':');
    if (WildcardMatches(entry, with_port ? std::string_view(host_port) : std::string_view(address.host))) return true;
  }
  return false;
}

ProxyRoute WindowsRoute(const WindowsProxySettings& settings, const HttpAddress& address,
                        const ScriptResolver& resolve) {
  constexpr std::uint16_t kWinHttpProxyPort = 80;
  const auto named = [&](const std::string& list, const std::string& bypass) -> ProxyRoute {
    const auto server = ProxyForScheme(list, address.https);
    if (!server || BypassListMatches(bypass, address)) return std::nullopt;
    return ParseProxyServer(*server, kWinHttpProxyPort);
  };
  // The machine's default goes first, but only if it has an entry for this scheme: "http=a:80"
  // leaves https addresses to the steps below. Once it applies, a bypass match means a direct
  // connection, and the user's settings are not consulted.
  if (ProxyForScheme(settings.default_proxy, address.https)) {
    return named(settings.default_proxy, settings.default_bypass);
  }
  if (settings.auto_detect || !settings.auto_config_url.empty()) {
    // A script answers for every address it is asked about, DIRECT included;
    // only when it gives no answer does the fixed proxy apply.
    if (const auto answer = resolve(address)) return named(answer->proxy, answer->bypass);
  }
  return named(settings.user_proxy, settings.user_bypass);
}

}  // namespace update
