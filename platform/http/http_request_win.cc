// The request object over WinHTTP's synchronous calls: one session per
// object and proxy (WinHTTP keeps its connections alive per session), redirects and
// cookies handled by us, bodies as they came.
//
// Each Send runs the WinHTTP calls on a worker thread while the calling
// thread keeps the deadline and the stall watch and tells progress. When the
// watch fires, closing the request handle cancels the blocked call on
// Windows; Wine 8 ignores receive time-outs and does not cancel a blocked
// call on close, so the caller stops waiting and leaves the worker to end
// when the server does (the worker then touches nothing of this object).
//
// Proxies: Wine 8 ignores a proxy set per request (WINHTTP_OPTION_PROXY)
// and honours the one a session is opened with, so the route is chosen per
// address and each route has a session of its own (as on Windows, where
// both work).
//
// The worker is made by CreateThread, not a detached std::thread: under
// Wine 8 about one detached thread of mingw-w64's pthreads in a thousand
// never starts, and its request stalled until the time-out (joined ones and
// CreateThread's always started).
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/http/http_request.h"
#include "platform/http/proxy_route.h"
#include "platform/http/request_policy.h"
#include "platform/http/secure_failure_win.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// How often the calling thread looks at the watch while a transfer runs.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// A redirect's own body is read away (so its connection can be reused) up
// to this size; beyond it the connection is dropped instead.
constexpr std::uint64_t kMaxRedirectBody = 1 << 20;
constexpr DWORD kReadPiece = 512 * 1024;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::wstring Wide(const std::string& utf8) { return Wide(FromUtf8(utf8)); }
std::u16string Narrow(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

// The system's own words for a WinHTTP or system error code.
std::u16string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string result = n > 0 ? Narrow(std::wstring_view(text, n)) : u"错误 " + FromUtf8(std::to_string(code));
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r' || result.back() == u' ')) {
    result.pop_back();
  }
  return result;
}

HttpFailure FailureOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return HttpFailure::kTimedOut;
    case ERROR_WINHTTP_INVALID_URL: return HttpFailure::kUnusableAddress;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return HttpFailure::kUnsupportedScheme;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpFailure::kNameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT: return HttpFailure::kCannotConnect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    // Wine passes some socket errors through as they are.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN: return HttpFailure::kConnectionEnded;
    case WSAECONNREFUSED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return HttpFailure::kCannotConnect;
    case WSAETIMEDOUT: return HttpFailure::kTimedOut;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA: return HttpFailure::kNameNotResolved;
    // Wine 8 reports a reset or a connection closed without an answer as
    // this code too.
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return HttpFailure::kInvalidAnswer;
    case ERROR_WINHTTP_REDIRECT_FAILED: return HttpFailure::kRedirectRefused;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return HttpFailure::kCertificateExpired;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return HttpFailure::kCertificateNameMismatch;
    case ERROR_WINHTTP_SECURE_INVALID_CA: return HttpFailure::kCertificateUnknownIssuer;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return HttpFailure::kBadCertificate;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return HttpFailure::kSecureChannelFailure;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return HttpFailure::kOutOfMemory;
    default: return HttpFailure::kOther;
  }
}

// A failure inside the worker, carried to the caller.
struct Failed {
  HttpFailure kind;
  std::u16string detail;
};

[[noreturn]] void FailWithLastError() {
  const DWORD code = GetLastError();
  throw Failed{FailureOf(code), SystemText(code)};
}

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's own default for a proxy address without a port.
constexpr std::uint16_t kWinHttpProxyPort = 80;

// Takes a string WinHTTP allocated, freeing it.
std::string TakeGlobalText(wchar_t* text) {
  if (!text) return {};
  std::string utf8 = ToUtf8(Narrow(text));
  GlobalFree(text);
  return utf8;
}

// The machine's WinHTTP default (netsh winhttp; the WinHttpSettings value)
// and the user's Internet Settings (the DefaultConnectionSettings value).
WindowsProxySettings ReadSystemProxySettings() {
  WindowsProxySettings settings;
  WINHTTP_PROXY_INFO machine{};
  if (WinHttpGetDefaultProxyConfiguration(&machine)) {
    std::string proxy = TakeGlobalText(machine.lpszProxy);
    std::string bypass = TakeGlobalText(machine.lpszProxyBypass);
    if (machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      settings.default_proxy = std::move(proxy);
      settings.default_bypass = std::move(bypass);
    }
  }
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    settings.auto_detect = user.fAutoDetect;
    settings.auto_config_url = TakeGlobalText(user.lpszAutoConfigUrl);
    settings.user_proxy = TakeGlobalText(user.lpszProxy);
    settings.user_bypass = TakeGlobalText(user.lpszProxyBypass);
  }
  return settings;
}

// Read once: the settings of a run do not change under it.
const WindowsProxySettings& SystemProxySettings() {
  static const WindowsProxySettings settings = ReadSystemProxySettings();
  return settings;
}

// Runs the auto-configuration script or the detection for an address.
// Wine evaluates a script's first proxy only and cannot detect (WPAD).
std::optional<ScriptAnswer> RunProxyScript(HINTERNET session, const WindowsProxySettings& settings,
                                           const HttpAddress& address) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  const std::wstring script = Wide(settings.auto_config_url);
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, Wide(address.url).c_str(), &options, &info)) return std::nullopt;
  ScriptAnswer answer;
  answer.proxy = TakeGlobalText(info.lpszProxy);
  answer.bypass = TakeGlobalText(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.proxy.clear();
  return answer;
}

// Nothing older than TLS 1.2. A Windows that does not know TLS 1.3 may
// refuse its flag: then TLS 1.2 alone.
void RequireModernTls(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    throw HttpError(HttpFailure::kCannotCreate, SystemText(GetLastError()));
  }
}

// HTTP/2 where the server offers it. Windows before 10 1607 does not know
// the option and keeps HTTP/1.1, as Wine 8 does whatever it is told.
void OfferHttp2(HINTERNET session) {
  DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
  (void)WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
}

// Windows before 10 1607 (and Wine 8) does not know the option: HTTP/1.1.
bool CameOverHttp2(HINTERNET request) {
  DWORD used = 0;
  DWORD size = sizeof used;
  return WinHttpQueryOption(request, WINHTTP_OPTION_HTTP_PROTOCOL_USED, &used, &size) &&
         (used & WINHTTP_PROTOCOL_FLAG_HTTP2) != 0;
}

// The scripts' answers per origin, for the whole process: a detection can
// take seconds, and every connection of a run asks about the same servers.
struct ScriptAnswers {
  std::mutex mutex;
  std::map<std::string, std::optional<ScriptAnswer>> by_origin;
};
ScriptAnswers& ProcessScriptAnswers() {
  static ScriptAnswers answers;
  return answers;
}

// The sessions: one without a proxy and one per proxy, opened on first use.
class SessionPool {
 public:
  SessionPool() = default;
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;
  ~SessionPool() {
    for (const auto& [name, session] : sessions_) WinHttpCloseHandle(session);
  }

  // Raises Failed when no session can be opened.
  HINTERNET For(const ProxyRoute& route) {
    const std::string name = route ? route->HostPort() : std::string();
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(name); found != sessions_.end()) return found->second;
    const std::wstring proxy = Wide(name);
    HINTERNET session = route ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                            WINHTTP_NO_PROXY_BYPASS, 0)
                              : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) FailWithLastError();
    // Certificates are checked against the system's store: no security flag
    // here or on a request may relax that.
    try {
      RequireModernTls(session);
    } catch (...) {
      WinHttpCloseHandle(session);
      throw;
    }
    OfferHttp2(session);
    sessions_.emplace(name, session);
    return session;
  }

  std::optional<ScriptAnswer> Script(const WindowsProxySettings& settings, const HttpAddress& address) {
    ScriptAnswers& answers = ProcessScriptAnswers();
    {
      std::lock_guard lock(answers.mutex);
      if (const auto found = answers.by_origin.find(address.origin); found != answers.by_origin.end()) {
        return found->second;
      }
    }
    auto answer = RunProxyScript(For(std::nullopt), settings, address);
    std::lock_guard lock(answers.mutex);
    answers.by_origin.emplace(address.origin, answer);
    return answer;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, HINTERNET> sessions_;  // "" for the one without a proxy
};

// The authentication scheme to answer a proxy's challenge with: with the
// address's credentials, any the proxy offers; without, the user's own
// logon (Negotiate, NTLM) only.
std::optional<DWORD> ProxySchemeFor(DWORD offered, bool have_credentials) {
  for (const DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
    if (offered & scheme) return scheme;
  }
  if (!have_credentials) return std::nullopt;
  for (const DWORD scheme : {WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
    if (offered & scheme) return scheme;
  }
  return std::nullopt;
}

DWORD StatusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// WinHTTP's 0 is not "no limit" everywhere; -1 is.
int TimeoutValue(std::int32_t ms) { return ms > 0 ? ms : -1; }

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The header lines of a response, without its status line.
std::vector<std::string> HeaderLines(HINTERNET request) {
  const std::string block = ToUtf8(Narrow(QueryText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF)));
  std::vector<std::string> lines;
  std::size_t start = block.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = block.find("\r\n", start);
    std::string line = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) lines.push_back(std::move(line));
    start = end;
  }
  return lines;
}

// One Send's work, shared by the calling thread and the worker; the worker
// holds it alive as long as it runs.
struct Transfer {
  // Given before the worker starts, then only read.
  std::shared_ptr<SessionPool> sessions;
  ProcessProxy process_proxy;
  PreparedRequest request;
  HttpSettings settings;
  std::vector<std::uint8_t> body;
  std::atomic<std::uint64_t> moved{0};  // bytes sent and received
  // What WinHTTP's secure-failure notice said of the server's certificate.
  std::atomic<DWORD> secure_failure_flags{0};

  // Under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting: touch nothing more
  HINTERNET live = nullptr;  // the request handle in use; who takes it closes it
  std::optional<Failed> failure;
  HttpResponse response;
  std::uint64_t total = 0;
  // Progress the worker offers and the caller tells (on its own thread)
  // before the worker goes on, so a count seen in passing is not lost.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> offered;
  std::chrono::steady_clock::time_point last_offer = std::chrono::steady_clock::now();

  void Run() noexcept {
    std::optional<Failed> outcome;
    try {
      Exchange();
    } catch (const Failed& f) {
      outcome = f;
    } catch (const HttpError& e) {
      outcome = Failed{e.Kind(), {}};
    } catch (const std::bad_alloc&) {
      outcome = Failed{HttpFailure::kOutOfMemory, {}};
    } catch (const std::exception& e) {
      outcome = Failed{HttpFailure::kOther, FromUtf8(e.what())};
    }
    std::lock_guard lock(mutex);
    if (!outcome) response.complete = true;
    failure = std::move(outcome);
    done = true;
    changed.notify_all();
  }

  // Makes `handle` the live request; false when the caller has gone.
  bool Register(HINTERNET handle) {
    std::lock_guard lock(mutex);
    if (abandoned) return false;
    live = handle;
    return true;
  }

  // Closes the live request unless the caller already did.
  void Release() {
    HINTERNET handle = nullptr;
    {
      std::lock_guard lock(mutex);
      handle = std::exchange(live, nullptr);
    }
    if (handle) WinHttpCloseHandle(handle);
  }

  HINTERNET OpenRequest(HINTERNET connection, const HttpAddress& address, const std::string& method) {
    HINTERNET handle = WinHttpOpenRequest(connection, Wide(method).c_str(), Wide(address.target).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_ESCAPE_DISABLE | (address.https ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) FailWithLastError();
    if (!Register(handle)) {
      WinHttpCloseHandle(handle);
      throw Failed{HttpFailure::kTimedOut, {}};
    }
    // Redirects and cookies are ours to handle; bodies are never decoded.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    WinHttpSetTimeouts(handle, TimeoutValue(settings.resolve_timeout), TimeoutValue(settings.connect_timeout),
                       TimeoutValue(settings.send_timeout), TimeoutValue(settings.receive_timeout));
    for (const auto& [name, value] : request.headers) {
      const std::wstring line = Wide(name + ": " + value + "\r\n");
      if (!WinHttpAddRequestHeaders(handle, line.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD)) {
        FailWithLastError();
      }
    }
    return handle;
  }

  // Called inside WinHttpSendRequest, on the worker, with this transfer as
  // the context.
  static void CALLBACK OnSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, void* information,
                                       DWORD length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !information || length < sizeof(DWORD)) return;
    reinterpret_cast<Transfer*>(context)->secure_failure_flags = *static_cast<const DWORD*>(information);
  }

  // A refused certificate fails with a generic secure-channel code; the
  // notice's flags say why. Wine 8 reports every certificate problem as
  // 12157 with the reason only in its own log: there the failure stays a
  // secure-channel one.
  [[noreturn]] void FailSending() {
    const DWORD code = GetLastError();
    if (const auto certificate = CertificateFailureOfFlags(secure_failure_flags.load())) {
      throw Failed{*certificate, {}};
    }
    throw Failed{FailureOf(code), SystemText(code)};
  }

  // The object's proxy, else the command line's, else the system's.
  ProxyRoute RouteOf(const HttpAddress& address) {
    return ChooseRoute(settings.proxy, process_proxy, kWinHttpProxyPort, [&] {
      const WindowsProxySettings& system = SystemProxySettings();
      return WindowsRoute(system, address, [&](const HttpAddress& a) { return sessions->Script(system, a); });
    });
  }

  // Sends, and tells a proxy that cannot be reached from a server that
  // cannot.
  void SendThrough(HINTERNET handle, bool with_body, const ProxyRoute& route) {
    try {
      SendAndReceive(handle, with_body);
    } catch (const Failed& failure) {
      if (route && (failure.kind == HttpFailure::kCannotConnect || failure.kind == HttpFailure::kNameNotResolved)) {
        throw Failed{HttpFailure::kProxyUnreachable, {}};
      }
      throw;
    }
  }

  // Answers a proxy's 407 once, with the route's credentials or the user's
  // logon; a second 407 (or none we can answer) fails the request.
  DWORD AnswerProxyChallenge(HINTERNET handle, const ProxyRoute& route, bool with_body, DWORD status) {
    if (status != 407 || !route) return status;
    DWORD offered = 0;
    DWORD first = 0;
    DWORD target = 0;
    const bool have_credentials = !route->user.empty();
    const auto scheme = WinHttpQueryAuthSchemes(handle, &offered, &first, &target)
                            ? ProxySchemeFor(offered, have_credentials)
                            : std::nullopt;
    if (!scheme) throw Failed{HttpFailure::kProxyAuthRequired, {}};
    // The user's logon goes to any proxy that asks for it.
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttpSetOption(handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy);
    const std::wstring user = Wide(route->user);
    const std::wstring password = Wide(route->password);
    if (!WinHttpSetCredentials(handle, WINHTTP_AUTH_TARGET_PROXY, *scheme, have_credentials ? user.c_str() : nullptr,
                               have_credentials ? password.c_str() : nullptr, nullptr)) {
      throw Failed{HttpFailure::kProxyAuthRequired, {}};
    }
    SendThrough(handle, with_body, route);
    status = StatusOf(handle);
    if (status == 407) throw Failed{HttpFailure::kProxyAuthRequired, {}};
    return status;
  }

  void SendAndReceive(HINTERNET handle, bool with_body) {
    void* data = with_body && !body.empty() ? body.data() : WINHTTP_NO_REQUEST_DATA;
    const DWORD length = with_body ? static_cast<DWORD>(body.size()) : 0;
    secure_failure_flags = 0;
    WinHttpSetStatusCallback(handle, &Transfer::OnSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length,
                            reinterpret_cast<DWORD_PTR>(this))) {
      FailSending();
    }
    moved += length;
    if (!WinHttpReceiveResponse(handle, nullptr)) FailSending();
  }

  // Reads the body, handing each piece to `take`; gives the byte count.
  template <typename Take>
  std::uint64_t ReadBody(HINTERNET handle, Take take) {
    std::vector<std::uint8_t> piece;
    std::uint64_t count = 0;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle, &available)) FailWithLastError();
      if (available == 0) return count;
      piece.resize(std::min(available, kReadPiece));
      DWORD read = 0;
      if (!WinHttpReadData(handle, piece.data(), static_cast<DWORD>(piece.size()), &read)) FailWithLastError();
      if (read == 0) return count;
      count += read;
      moved += read;
      if (!take(std::span<const std::uint8_t>(piece.data(), read))) return count;
    }
  }

  void Exchange() {
    HttpAddress address = request.address;
    std::string method = request.method;
    bool with_body = true;
    for (int redirects = 0;; ++redirects) {
      const ProxyRoute route = RouteOf(address);
      Handle connection(WinHttpConnect(sessions->For(route), Wide(address.host).c_str(), address.port, 0));
      if (!connection) FailWithLastError();
      HINTERNET handle = OpenRequest(connection.get(), address, method);
      struct Closer {
        Transfer& transfer;
        ~Closer() { transfer.Release(); }
      } closer{*this};
      SendThrough(handle, with_body, route);
      const DWORD status = AnswerProxyChallenge(handle, route, with_body, StatusOf(handle));
      const std::wstring location = QueryText(handle, WINHTTP_QUERY_LOCATION);
      if (request.FollowRedirects() && IsRedirectStatus(status) && !location.empty()) {
        if (redirects >= kMaxRedirects) throw Failed{HttpFailure::kTooManyRedirects, {}};
        HttpAddress next;
        try {
          next = ResolveRedirect(address, ToUtf8(Narrow(location)));
        } catch (const HttpError& e) {
          throw Failed{e.Kind() == HttpFailure::kUnsupportedScheme ? HttpFailure::kRedirectRefused : e.Kind(), {}};
        }
        if (!RedirectAllowed(address, next)) throw Failed{HttpFailure::kRedirectRefused, {}};
        // As browsers do: 303 always, and 301/302 after a POST, go on as GET.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
          method = "GET";
          with_body = false;
        }
        if (method != "HEAD") {
          (void)ReadBody(handle, [seen = std::uint64_t{0}](std::span<const std::uint8_t> piece) mutable {
            seen += piece.size();
            return seen <= kMaxRedirectBody;
          });
        }
        address = std::move(next);
        continue;
      }
      TakeFinalResponse(handle, status, method);
      return;
    }
  }

  void TakeFinalResponse(HINTERNET handle, DWORD status, const std::string& method) {
    const std::wstring length = QueryText(handle, WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t announced = 0;
    bool has_length = false;
    if (!length.empty() && std::all_of(length.begin(), length.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
      announced = std::stoull(std::string(length.begin(), length.end()));
      has_length = true;
    }
    {
      std::lock_guard lock(mutex);
      response.status = static_cast<long>(status);
      response.header_lines = HeaderLines(handle);
      response.multiplexed = CameOverHttp2(handle);
      total = announced;
    }
    if (method == "HEAD") return;
    std::optional<HttpFailure> refused;
    const std::uint64_t received = ReadBody(handle, [&](std::span<const std::uint8_t> piece) {
      std::unique_lock lock(mutex);
      if (abandoned) {
        refused = HttpFailure::kTimedOut;
        return false;
      }
      refused = response.AddBody(piece, settings);
      if (refused) return false;
      const auto now = std::chrono::steady_clock::now();
      if (settings.progress && now - last_offer >= kProgressInterval) {
        last_offer = now;
        offered.emplace(response.body.Bytes(), total);
        changed.notify_all();
        changed.wait(lock, [&] { return !offered || abandoned; });
      }
      return true;
    });
    if (refused) throw Failed{*refused, {}};
    // WinHTTP ends a body cut short as if it were whole.
    if (has_length && received < announced) throw Failed{HttpFailure::kConnectionEnded, {}};
  }
};

// The worker's entry: it holds the transfer alive as long as it runs.
DWORD WINAPI RunTransfer(void* start) {
  const std::unique_ptr<std::shared_ptr<Transfer>> transfer(static_cast<std::shared_ptr<Transfer>*>(start));
  (*transfer)->Run();
  return 0;
}

// Starts the worker; raises when no thread can be made.
void StartWorker(const std::shared_ptr<Transfer>& transfer) {
  auto start = std::make_unique<std::shared_ptr<Transfer>>(transfer);
  const HANDLE thread = CreateThread(nullptr, 0, RunTransfer, start.get(), 0, nullptr);
  if (!thread) throw HttpError(HttpFailure::kCannotCreate, SystemText(GetLastError()));
  (void)start.release();  // the worker's now
  CloseHandle(thread);
}

}  // namespace

namespace {

// What arrived of a response whose transfer failed: its status and headers
// (its body is not kept).
void KeepArrivedHead(HttpResponse& kept, const HttpResponse& arrived) {
  kept.status = arrived.status;
  kept.header_lines = arrived.header_lines;
}

// The process's sessions: WinHTTP keeps a connection pool per session, and
// only requests of one session share an HTTP/2 connection as its streams.
// Never closed: workers may outlive every request object.
const std::shared_ptr<SessionPool>& ProcessSessions() {
  static const auto* const sessions = new std::shared_ptr<SessionPool>(std::make_shared<SessionPool>());
  return *sessions;
}

}  // namespace

struct HttpRequest::State : HttpRequestCore {
  std::shared_ptr<SessionPool> sessions = ProcessSessions();
};

HttpRequestCore& HttpRequest::Core() const { return *state_; }

HttpRequest::HttpRequest() : state_(std::make_unique<State>()) {
  // WinHTTP is there and takes sessions: what fails later is a request's.
  try {
    (void)state_->sessions->For(std::nullopt);
  } catch (const Failed& failure) {
    throw HttpError(HttpFailure::kCannotCreate, failure.detail);
  }
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::Open(std::u16string_view method, std::u16string_view url, bool /*async*/) {
  state_->HttpRequestCore::Open(method, url);
}

void HttpRequest::Send(std::span<const std::uint8_t> body) {
  State& s = *state_;
  if (!s.request.opened) throw HttpError(HttpFailure::kNotOpened);
  if (s.settings.Cancelled()) throw HttpError(HttpFailure::kCancelled);
  s.response.Clear();
  auto transfer = std::make_shared<Transfer>();
  transfer->sessions = s.sessions;
  transfer->process_proxy = CurrentProcessProxy();
  transfer->request = s.request;
  transfer->settings = s.settings;
  transfer->body.assign(body.begin(), body.end());
  StartWorker(transfer);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = s.settings.deadline_ms > 0 ? start + std::chrono::milliseconds(s.settings.deadline_ms)
                                                   : Clock::time_point::max();
  TransferWatch watch;
  watch.Start(s.settings, start);
  ProgressReporter reporter;
  reporter.Start(start);

  std::unique_lock lock(transfer->mutex);
  while (!transfer->done) {
    transfer->changed.wait_for(lock, kWatchInterval);
    if (transfer->offered) {
      const auto [received, total] = *std::exchange(transfer->offered, std::nullopt);
      transfer->changed.notify_all();
      lock.unlock();
      reporter.Report(s.settings.progress, received, total, true);
      lock.lock();
    }
    if (transfer->done) break;
    const auto now = Clock::now();
    const bool cancelled = s.settings.Cancelled();
    if (cancelled || now >= deadline || watch.Stalled(transfer->moved.load(), now)) {
      transfer->abandoned = true;
      transfer->changed.notify_all();
      KeepArrivedHead(s.response, transfer->response);
      HINTERNET live = std::exchange(transfer->live, nullptr);
      lock.unlock();
      if (live) WinHttpCloseHandle(live);  // cancels the blocked call on Windows
      throw HttpError(cancelled ? HttpFailure::kCancelled : HttpFailure::kTimedOut);
    }
    // While bytes wait behind a slow part, what has arrived is told too.
    const std::uint64_t received = transfer->response.body.Bytes();
    const std::uint64_t total = transfer->total;
    lock.unlock();
    reporter.Report(s.settings.progress, received, total, false);
    lock.lock();
  }
  if (transfer->failure) {
    KeepArrivedHead(s.response, transfer->response);
    throw HttpError(transfer->failure->kind, transfer->failure->detail);
  }
  s.response = std::move(transfer->response);
  const std::uint64_t total = transfer->total;
  lock.unlock();
  reporter.Report(s.settings.progress, s.response.body.Bytes(), total, true);
}

}  // namespace update
