// The request object over libcurl: one easy handle per object, reused.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "platform/error.h"
#include "platform/http_request.h"
#include "platform/utf.h"

namespace update {
namespace {

// Shared by the accessors, which refuse to answer until a Send has succeeded.
const std::u16string kNoResponse = u"尚未收到服务器的响应";
const std::u16string kEmptyBody = u"类型不匹配";

// Progress is for a person's eyes: more often than this is only cost.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Built once as a function-local static in the HttpRequest constructor, so global setup comes
// before the first easy handle and concurrent first constructions wait for it.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Accepts 0x21 to 0x7E, which shuts out blanks, control characters and DEL. '%' passes, so an
// address that is already encoded is not encoded twice.
bool IsUrlSafeAscii(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Non-ASCII characters and blanks of an address become percent-encoded UTF-8,
// as a browser sends them.
std::string EncodeAddress(std::u16string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : ToUtf8(url)) {
    // Without the cast a byte such as 0xE6 could be negative where char is signed, and the shift
    // below would index outside kHex. As unsigned it gives 'E' and '6', so "%E6".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUrlSafeAscii(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// Touches only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Numbers are true unless zero, so -1 is true. Text is false only when empty, "0" or "false" in
// any case; "00" is therefore true.
bool Truthy(const HttpOptionValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) return *n != 0;
  const std::u16string& text = std::get<std::u16string>(value);
  return !text.empty() && text != u"0" && LowerAscii(ToUtf8(text)) != "false";
}

// Why a transfer was cut short by our own callbacks.
enum class Abort { kNone, kBodyTooLarge, kConsumerRefused, kStalled };

// The shift by 20 divides bytes by 1,048,576, giving whole MiB, so the message follows the
// constant when the cap changes.
const std::u16string kBodyTooLarge =
    u"响应正文超过 " + FromUtf8(std::to_string(kMaxBodyInMemory >> 20)) + u" MiB 的上限";
const std::u16string kRedirectRefused = u"重定向被拒绝: 目标不是 http 或 https 地址,或从 https 降到了 http";

// The description a user reads for a failed transfer. The scheme was checked
// at Open, so an unsupported protocol here is an answer we cannot read, or,
// after a redirect status, a redirect we do not follow.
std::u16string DescribeTransferFailure(CURLcode code, const char* detail, long status, Abort abort) {
  // Our own reason comes first: for a transfer that a callback stopped, curl knows only a general
  // write or callback error.
  switch (abort) {
    case Abort::kBodyTooLarge: return kBodyTooLarge;
    case Abort::kConsumerRefused: return u"响应正文无法保存";
    case Abort::kStalled: return u"操作超时";
    case Abort::kNone: break;
  }
  // The status is still that of the redirect here. An https page answering 302 with an http target
  // ends as an unsupported protocol with status 302, and gets this text.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) return kRedirectRefused;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return u"操作超时";
    case CURLE_URL_MALFORMAT:
      return u"URL 无效";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return u"无法解析服务器的名称或地址";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return u"与服务器的连接意外终止";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return u"服务器返回的信息无效或不可识别";
    case CURLE_COULDNT_CONNECT:
      return u"无法与服务器建立连接";
    case CURLE_TOO_MANY_REDIRECTS:
      return u"重定向失败: 重定向次数过多";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return u"服务器的安全证书无效: " + FromUtf8(detail);
    case CURLE_SSL_CONNECT_ERROR:
      return u"安全连接失败: " + FromUtf8(detail);
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      return u"响应正文无法保存";
    case CURLE_OUT_OF_MEMORY:
      return u"内存不足";
    default:
      // curl does not fill the error buffer for every failure; when it is empty, the general text
      // for the code is used.
      return u"请求失败: " + FromUtf8(*detail ? detail : curl_easy_strerror(code));
  }
}

}  // namespace

// Everything one request object holds. Its address is handed to curl as the callbacks' user
// pointer, so it must not move or die during a transfer.
struct HttpRequest::State {
  CURL* curl = nullptr;
  // The request being prepared.
  std::string method = "GET";
  std::string url;
  bool https = false;
  // Set last in Open and not cleared by Send, so a second Send repeats the same request with the
  // same headers and options.
  bool opened = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::int32_t, HttpOptionValue> options;
  // Settings of the object that outlive a request.
  std::int32_t resolve_timeout = 0;
  std::int32_t connect_timeout = 60'000;
  std::int32_t send_timeout = 30'000;
  std::int32_t receive_timeout = 30'000;
  std::uint32_t minimum_speed = 1024;
  std::int32_t speed_window_ms = 60'000;
  std::int32_t deadline_ms = 0;
  std::string proxy;
  BodyConsumer consumer;
  ProgressCallback progress;
  std::chrono::steady_clock::time_point last_progress;
  // The watch on a stalled or crawling transfer.
  std::chrono::steady_clock::time_point last_activity;
  // Sent and received bytes together, as curl last reported them.
  std::uint64_t last_moved = 0;
  std::chrono::steady_clock::time_point window_start;
  std::uint64_t window_start_moved = 0;
  // The final response.
  bool has_response = false;
  long status = 0;
  std::vector<std::string> header_lines;
  std::vector<std::uint8_t> body;
  std::uint64_t body_bytes = 0;  // also counts what went to a consumer
  // Set by a callback just before it makes curl stop, and read when the failure is described.
  Abort abort = Abort::kNone;
  // curl writes into this during a transfer, so it lives beside the handle and not on Send's
  // stack.
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Redirects are followed unless the option was set to something that reads as false.
  bool FollowRedirects() const {
    const auto it = options.find(kOptionEnableRedirects);
    return it == options.end() || Truthy(it->second);
  }

  // curl calls this once for each header line, and the data is not null-terminated, so the length
  // must come from size * count.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (after a redirect or a 100 Continue) replaces the one before.
      state->header_lines.clear();
      state->body.clear();
      state->body_bytes = 0;
    } else if (!line.empty()) {
      state->header_lines.push_back(std::move(line));
    }
    // The full length, counting the stripped line break: any other number tells curl that the
    // write failed.
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* state = static_cast<State*>(self);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    const size_t n = size * count;
    // Counted before the piece is stored or refused, so progress and the empty-body check work the
    // same with a consumer as without one.
    state->body_bytes += n;
    if (state->consumer) {
      // Returning 0 for a piece that holds bytes makes curl end the transfer with a write error;
      // the abort reason keeps the real cause.
      if (!state->consumer({bytes, n})) {
        state->abort = Abort::kConsumerRefused;
        return 0;
      }
    } else {
      // Checked before the insert, so the vector does not outgrow the cap; a body of exactly
      // kMaxBodyInMemory bytes is accepted.
      if (state->body.size() + n > kMaxBodyInMemory) {
        state->abort = Abort::kBodyTooLarge;
        return 0;
      }
      state->body.insert(state->body.end(), bytes, bytes + n);
    }
    return n;
  }

  // A display that fails must not fail the download.
  void Report(curl_off_t total) noexcept {
    try {
      // An unknown length arrives as 0 from the progress callback or as -1 from curl_easy_getinfo;
      // the callback sees 0 for both.
      progress(body_bytes, total > 0 ? static_cast<std::uint64_t>(total) : 0);
    } catch (...) {
    }
  }

  // Must run before each transfer. Times left from an earlier one would make the new transfer look
  // stalled at once.
  void StartWatch() {
    const auto now = std::chrono::steady_clock::now();
    last_progress = last_activity = window_start = now;
    last_moved = window_start_moved = 0;
  }

  // No byte for the receive time-out, or too few over the speed window.
  bool Stalled(std::uint64_t moved, std::chrono::steady_clock::time_point now) {
    if (moved != last_moved) {
      last_moved = moved;
      last_activity = now;
    }
    // The watch sees a single count for both directions, so the longer of the two time-outs
    // applies. If neither is positive, the idle check is off.
    const std::int32_t idle_ms = std::max(send_timeout, receive_timeout);
    if (idle_ms > 0 && now - last_activity >= std::chrono::milliseconds(idle_ms)) return true;
    if (minimum_speed == 0 || speed_window_ms <= 0) return false;
    const auto window = std::chrono::milliseconds(speed_window_ms);
    // Speed is judged only when a full window has passed. Windows follow one another and do not
    // slide, so a slowdown may be noticed only at the end of the next one.
    if (now - window_start < window) return false;
    // With the defaults, 1024 * 60000 / 1000 = 61440 bytes per window. The factors are widened
    // first because a higher speed would overflow 32 bits: 1 MiB/s over a minute is about 63
    // billion before the division.
    const std::uint64_t needed = static_cast<std::uint64_t>(minimum_speed) * static_cast<std::uint64_t>(speed_window_ms) / 1000;
    if (moved - window_start_moved < needed) return true;
    window_start = now;
    window_start_moved = moved;
    return false;
  }

  static int OnProgress(void* self, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                        curl_off_t upload_now) {
    auto* state = static_cast<State*>(self);
    const auto now = std::chrono::steady_clock::now();
    // Checked on every call, while the display below is held to kProgressInterval.
    if (state->Stalled(static_cast<std::uint64_t>(download_now + upload_now), now)) {
      state->abort = Abort::kStalled;
      return 1;  // aborts the transfer
    }
    if (state->progress && now - state->last_progress >= kProgressInterval) {
      state->last_progress = now;
      state->Report(download_total);
    }
    return 0;
  }
};

HttpRequest::HttpRequest() : state_(std::make_unique<State>()) {
  // Must come before curl_easy_init, which relies on the global setup.
  static CurlGlobal global;
  state_->curl = curl_easy_init();
  if (!state_->curl) throw Error(u"无法创建 HTTP 请求对象");
}

// If the constructor throws, this does not run; there is no handle to release then, and state_
// frees itself.
HttpRequest::~HttpRequest() {
  if (state_ && state_->curl) curl_easy_cleanup(state_->curl);
}

void HttpRequest::Open(std::u16string_view method, std::u16string_view url, bool /*async*/) {
  State& s = *state_;
  // Cleared before anything can throw, so an unusable address leaves the object unopened, not
  // ready to send the previous request. Time-outs, proxy and callbacks are kept.
  s.opened = false;
  s.has_response = false;
  s.status = 0;
  s.header_lines.clear();
  s.body.clear();
  s.headers.clear();
  s.options.clear();

  const std::string encoded = EncodeAddress(url);
  const auto separator = encoded.find("://");
  if (separator == std::string::npos) throw Error(u"URL 无效");
  const std::string scheme = LowerAscii(encoded.substr(0, separator));
  if (scheme != "http" && scheme != "https") throw Error(u"URL 未使用可识别的协议");
  CURLU* parsed = curl_url();
  // The parser serves only as a check of the whole address; the string that is sent stays the
  // encoded one.
  const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, encoded.c_str(), 0);
  curl_url_cleanup(parsed);
  if (rc != CURLUE_OK) throw Error(u"URL 无效");
  s.method = ToUtf8(method);
  s.url = encoded;
  s.https = scheme == "https";
  s.opened = true;
}

void HttpRequest::SetRequestHeader(std::u16string_view name, std::u16string_view value) {
  if (!state_->opened) throw Error(u"请先调用 Open 方法");
  std::string header_name = ToUtf8(name);
  // A colon would end the name early and a line break would start another header line, so both are
  // refused before anything is stored.
  if (header_name.empty() || header_name.find_first_of(":\r\n") != std::string::npos) {
    throw Error(u"标头名称无效");
  }
  std::string header_value = ToUtf8(value);
  if (header_value.find_first_of("\r\n") != std::string::npos) throw Error(u"标头的值无效");
  // Appended, not replaced: setting the same name twice sends two lines.
  state_->headers.emplace_back(std::move(header_name), std::move(header_value));
}

void HttpRequest::SetOption(std::int32_t option, const HttpOptionValue& value) {
  // Open clears the options, so one set before Open has no effect on that request.
  state_->options[option] = value;
}

// The converted text lives until the inner Send returns, which is as long as curl needs it.
void HttpRequest::Send(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  Send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
}

// Blocks until the transfer ends; the consumer and progress callbacks run inside this call. On
// failure it throws and has_response stays false, so the accessors refuse to answer.
void HttpRequest::Send(std::span<const std::uint8_t> body) {
  State& s = *state_;
  if (!s.opened) throw Error(u"请先调用 Open 方法");
  CURL* curl = s.curl;
  // Reset clears every option but keeps the live connections.
  curl_easy_reset(curl);
  s.has_response = false;
  s.status = 0;
  s.header_lines.clear();
  s.body.clear();
  s.body_bytes = 0;
  s.abort = Abort::kNone;
  s.error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, s.error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // No redirect from https down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, s.https ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, s.FollowRedirects() ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Large pieces: a big body then costs a few thousand calls, not a million.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  // Bodies stay exactly as they were sent: decoding is the caller's business.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Only a proxy named through SetProxy, not one from the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, s.proxy.c_str());

  // curl's connect limit includes name resolution, so both times are added: 5000 and 60000 give
  // 65000 ms. A connect time-out of 0 or less passes 0, which selects curl's built-in limit.
  const long connect_ms = s.connect_timeout > 0
                              ? static_cast<long>(s.connect_timeout) + std::max(0, s.resolve_timeout)
                              : 0L;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  // 0 means no limit on the whole transfer, so a negative deadline is turned into that.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0, s.deadline_ms)));

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto add_header = [&](const std::string& line) {
    // curl_slist_append takes the old head and returns the list's head, so ownership is let go for
    // the call and then taken back. curl does not copy the list, so it must outlive the transfer.
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  };
  for (const auto& [name, value] : s.headers) {
    // To curl, "Name:" with nothing after it means removing the header; "Name;" is its form for
    // sending one with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // Removes the Expect header that curl may add to larger uploads, so no transfer waits for a 100
  // Continue.
  add_header("Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  if (s.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (s.method == "HEAD") {
    // Besides naming the method, this tells curl not to wait for a body. CUSTOMREQUEST changes
    // only the word that is sent.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  }
  if (!body.empty() || s.method == "POST" || s.method == "PUT") {
    // curl keeps the pointer and does not copy the bytes; the caller's buffer must stay unchanged
    // until Send returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // POSTFIELDS has turned the request into a POST, so the method is named again. A GET with a
    // body would otherwise go out as POST.
    if (s.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
  // Always on: the stall watch lives in it. curl calls it at least once a
  // second, also while nothing arrives.
  s.StartWatch();
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(curl);
  // Read before the result is checked, because the description of a failure depends on the status;
  // it is 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &s.status);
  if (rc != CURLE_OK) {
    if (s.status <= 0) s.header_lines.clear();
    throw Error(DescribeTransferFailure(rc, s.error_buffer, s.status, s.abort));
  }
  s.has_response = true;
  // A last report outside the interval, so a display reaches the end even when the transfer took
  // less than 200 ms.
  if (s.progress) {
    curl_off_t total = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    s.Report(total);
  }
}

std::int32_t HttpRequest::Status() const {
  if (!state_->has_response) throw Error(kNoResponse);
  return static_cast<std::int32_t>(state_->status);
}

const std::vector<std::uint8_t>& HttpRequest::ResponseBody() const {
  if (!state_->has_response) throw Error(kNoResponse);
  // A response without a single body byte gives no byte array at all, and
  // asking for one is a type mismatch, as on the system's platform.
  if (state_->body_bytes == 0) throw Error(kEmptyBody);
  // With a consumer this is an empty vector, since the bytes went there. The reference shows the
  // object's own buffer, which the next Open or Send clears.
  return state_->body;
}

std::u16string HttpRequest::GetAllResponseHeaders() const {
  if (!state_->has_response) throw Error(kNoResponse);
  std::string block;
  for (const std::string& line : state_->header_lines) block += line + "\r\n";
  return FromUtf8(block);
}

std::u16string HttpRequest::GetResponseHeader(std::u16string_view name) const {
  if (!state_->has_response) throw Error(kNoResponse);
  const std::string wanted = LowerAscii(ToUtf8(name));
  // The first matching line wins, and names compare without regard to ASCII case: "content-type"
  // finds "Content-Type: text/html" and gives "text/html".
  for (const std::string& line : state_->header_lines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || LowerAscii(line.substr(0, colon)) != wanted) continue;
    const auto value_start = line.find_first_not_of(" \t", colon + 1);
    // A header that is present with no value gives an empty string; only an absent one raises.
    return value_start == std::string::npos ? std::u16string() : FromUtf8(line.substr(value_start));
  }
  throw Error(u"找不到请求的标头");
}

// Kept across Open. Resolve and connect are read when Send begins, send and receive by the stall
// watch.
void HttpRequest::SetTimeouts(std::int32_t resolve, std::int32_t connect, std::int32_t send,
                              std::int32_t receive) {
  state_->resolve_timeout = resolve;
  state_->connect_timeout = connect;
  state_->send_timeout = send;
  state_->receive_timeout = receive;
}

// A speed of 0, or a window of 0 or less, turns the speed check off; the idle check stays.
void HttpRequest::SetMinimumSpeed(std::uint32_t bytes_per_second, std::int32_t window_ms) {
  state_->minimum_speed = bytes_per_second;
  state_->speed_window_ms = window_ms;
}

void HttpRequest::SetDeadline(std::int32_t milliseconds) { state_->deadline_ms = milliseconds; }

void HttpRequest::SetProxy(std::int32_t setting, std::u16string_view server) {
  // Only setting 2 takes the server; any other value drops a proxy set earlier.
  state_->proxy = setting == 2 ? ToUtf8(server) : std::string();
}

// An empty consumer sends later bodies back to memory, and so under the cap.
void HttpRequest::SetBodyConsumer(BodyConsumer consumer) { state_->consumer = std::move(consumer); }

void HttpRequest::SetProgressCallback(ProgressCallback callback) { state_->progress = std::move(callback); }

}  // namespace update
