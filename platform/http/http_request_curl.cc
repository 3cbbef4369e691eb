// The request object over libcurl: one easy handle per object, reused; the
// transfers of all objects run in one loop and share its connections.
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/http/curl_transfer_loop.h"
#include "platform/http/http_request.h"
#include "platform/http/proxy_route.h"
#include "platform/http/request_policy.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// The code of a status line ("HTTP/1.1 206 Partial Content"); 0 when none.
long StatusOfLine(const std::string& line) {
  const std::size_t space = line.find(' ');
  long code = 0;
  for (std::size_t i = space == std::string::npos ? line.size() : space + 1;
       i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The kind of a failed transfer. The scheme was checked at Open, so an
// unsupported protocol here is an answer we cannot read, or, after a
// redirect status, a redirect we do not follow.
HttpFailure FailureOf(CURLcode code, long status) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) return HttpFailure::kRedirectRefused;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::kTimedOut;
    case CURLE_URL_MALFORMAT: return HttpFailure::kUnusableAddress;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpFailure::kNameNotResolved;
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::kProxyUnreachable;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return HttpFailure::kConnectionEnded;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return HttpFailure::kInvalidAnswer;
    case CURLE_COULDNT_CONNECT: return HttpFailure::kCannotConnect;
    case CURLE_TOO_MANY_REDIRECTS: return HttpFailure::kTooManyRedirects;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return HttpFailure::kBadCertificate;
    case CURLE_SSL_CONNECT_ERROR: return HttpFailure::kSecureChannelFailure;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return HttpFailure::kBodyNotSaved;
    case CURLE_OUT_OF_MEMORY: return HttpFailure::kOutOfMemory;
    default: return HttpFailure::kOther;
  }
}

// The kind of a certificate curl refused, from OpenSSL's verify result.
// curl matches the name itself, before it records the chain's result: a
// refusal there leaves the result at its "not yet" value (1, unspecified),
// one after a good chain at OK.
HttpFailure CertificateFailureOf(long verify_result) {
  switch (verify_result) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return HttpFailure::kCertificateNameMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return HttpFailure::kCertificateUnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return HttpFailure::kCertificateExpired;
    default: return HttpFailure::kBadCertificate;
  }
}

// The authorities to trust: the system's, unless SSL_CERT_FILE or
// SSL_CERT_DIR name others, as OpenSSL and curl's tool read them.
void TrustAuthorities(CURL* curl) {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file && *file) curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (dir && *dir) curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

// curl's own default for a proxy address without a port.
constexpr std::uint16_t kCurlProxyPort = 1080;

// The proxy the environment names for an address, as curl's tool reads it.
ProxyRoute EnvironmentRouteOf(const HttpAddress& address) {
  return EnvironmentRoute(ReadProxyEnvironment([](const char* name) { return std::getenv(name); }), address);
}

// The proxy's own failures: connecting to it, or its 407 (a plain
// request's answer, or the answer to CONNECT for https).
std::optional<HttpFailure> ProxyFailureOf(CURL* curl, CURLcode code, long status) {
  long connect_status = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_status);
  if (connect_status == 407 || (code == CURLE_OK && status == 407)) return HttpFailure::kProxyAuthRequired;
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY) return HttpFailure::kProxyUnreachable;
  return std::nullopt;
}

}  // namespace

struct HttpRequest::State : HttpRequestCore {
  CURL* curl = nullptr;
  // Why our own callbacks cut the transfer short, if they did.
  std::optional<HttpFailure> abort;
  TransferWatch watch;
  ProgressReporter reporter;
  char error_buffer[CURL_ERROR_SIZE] = {};

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (after a redirect or a 100 Continue) replaces the one
      // before; its status is known before its body, for the head callback.
      state->response.Clear();
      state->response.status = StatusOfLine(line);
    } else if (!line.empty()) {
      state->response.header_lines.push_back(std::move(line));
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    const size_t n = size * count;
    state->abort = state->response.AddBody({reinterpret_cast<const std::uint8_t*>(data), n}, state->settings);
    return state->abort ? 0 : n;
  }

  static int OnProgress(void* self, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                        curl_off_t upload_now) {
    auto* state = static_cast<State*>(self);
    if (state->settings.Cancelled()) {
      state->abort = HttpFailure::kCancelled;
      return 1;
    }
    if (state->watch.Stalled(static_cast<std::uint64_t>(download_now + upload_now), std::chrono::steady_clock::now())) {
      state->abort = HttpFailure::kTimedOut;
      return 1;  // aborts the transfer
    }
    state->reporter.Report(state->settings.progress, state->response.body.Bytes(),
                           download_total > 0 ? static_cast<std::uint64_t>(download_total) : 0, false);
    return 0;
  }
};

HttpRequestCore& HttpRequest::Core() const { return *state_; }

HttpRequest::HttpRequest() : state_(std::make_unique<State>()) {
  static CurlGlobal global;
  state_->curl = curl_easy_init();
  if (!state_->curl) throw HttpError(HttpFailure::kCannotCreate);
}

HttpRequest::~HttpRequest() {
  if (state_ && state_->curl) curl_easy_cleanup(state_->curl);
}

void HttpRequest::Open(std::u16string_view method, std::u16string_view url, bool /*async*/) {
  State& s = *state_;
  s.HttpRequestCore::Open(method, url);
  CURLU* parsed = curl_url();
  const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, s.request.address.url.c_str(), 0);
  curl_url_cleanup(parsed);
  if (rc != CURLUE_OK) {
    s.request.opened = false;
    throw HttpError(HttpFailure::kUnusableAddress);
  }
}

void HttpRequest::Send(std::span<const std::uint8_t> body) {
  State& s = *state_;
  if (!s.request.opened) throw HttpError(HttpFailure::kNotOpened);
  if (s.settings.Cancelled()) throw HttpError(HttpFailure::kCancelled);
  const PreparedRequest& r = s.request;
  const HttpSettings& settings = s.settings;
  CURL* curl = s.curl;
  // Reset clears every option but keeps the live connections.
  curl_easy_reset(curl);
  s.response.Clear();
  s.abort.reset();
  s.error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, s.error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, r.address.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // No redirect from https down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, r.address.https ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, r.FollowRedirects() ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Certificates are verified, name included; nothing older than TLS 1.2.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  TrustAuthorities(curl);
  // HTTP/2 where the server offers it in the TLS handshake; plain http stays 1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Requests that start together wait for the first connection to the
  // server to say whether it multiplexes, rather than each opening its own.
  if (r.address.https) curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
  // Large pieces: a big body then costs a few thousand calls, not a million.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  // Bodies stay exactly as they were sent: decoding is the caller's business.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // The proxy is chosen here, never by curl from the environment on its own;
  // a redirect keeps the route of the address asked for.
  const ProxyRoute route = ChooseRoute(settings.proxy, CurrentProcessProxy(), kCurlProxyPort,
                                       [&] { return EnvironmentRouteOf(r.address); });
  curl_easy_setopt(curl, CURLOPT_PROXY, route ? route->Url().c_str() : "");
  if (route && !route->user.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, route->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, route->password.c_str());
  }

  const long connect_ms = settings.connect_timeout > 0
                              ? static_cast<long>(settings.connect_timeout) + std::max(0, settings.resolve_timeout)
                              : 0L;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0, settings.deadline_ms)));

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto add_header = [&](const std::string& line) {
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  };
  for (const auto& [name, value] : r.headers) {
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  add_header("Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  if (r.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (!body.empty() || r.method == "POST" || r.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (r.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
  // Always on: the stall watch lives in it. curl calls it at least once a
  // second, also while nothing arrives.
  const auto now = std::chrono::steady_clock::now();
  s.watch.Start(settings, now);
  s.reporter.Start(now);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = CurlTransferLoop::Shared().Perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &s.response.status);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  s.response.multiplexed = version >= CURL_HTTP_VERSION_2_0;
  if (route && !s.abort) {
    if (const auto failure = ProxyFailureOf(curl, rc, s.response.status)) throw HttpError(*failure);
  }
  if (rc != CURLE_OK) {
    if (s.response.status <= 0) s.response.header_lines.clear();
    if (s.abort) throw HttpError(*s.abort);
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      long verify_result = X509_V_OK;
      curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify_result);
      throw HttpError(CertificateFailureOf(verify_result));
    }
    const HttpFailure kind = FailureOf(rc, s.response.status);
    const std::string detail = *s.error_buffer ? s.error_buffer : curl_easy_strerror(rc);
    throw HttpError(kind, FromUtf8(WithoutSecret(kind == HttpFailure::kOther ? detail : std::string(s.error_buffer),
                                                 route)));
  }
  s.response.complete = true;
  if (settings.progress) {
    curl_off_t total = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    s.reporter.Report(settings.progress, s.response.body.Bytes(), total > 0 ? static_cast<std::uint64_t>(total) : 0,
                      true);
  }
}

}  // namespace update
