#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/errors/error.h"

namespace update {

// The value of a request option, as callers store it.
using HttpOptionValue = std::variant<bool, std::int64_t, std::u16string>;

// Option numbers of the request object.
inline constexpr std::int32_t kOptionEnableRedirects = 6;

// Why a request failed. The description a user reads is made from the kind
// (DescribeHttpFailure), the same on every platform.
enum class HttpFailure {
  kTimedOut,               // no answer in time, a stalled or crawling transfer, the deadline
  kUnusableAddress,
  kNameNotResolved,
  kUnsupportedScheme,      // an address that is not http or https
  kConnectionEnded,        // reset, closed early, a body cut short
  kInvalidAnswer,          // not HTTP, or nothing we can read
  kCannotConnect,
  kProxyUnreachable,       // the proxy refused the connection or could not be found
  kProxyAuthRequired,      // 407, and no credentials it took
  kTooManyRedirects,
  kBadCertificate,         // any other certificate problem (revoked, wrong use, unreadable)
  kCertificateUnknownIssuer,  // not signed by an authority the system trusts
  kCertificateNameMismatch,   // issued for another name
  kCertificateExpired,        // outside its validity period
  kSecureChannelFailure,
  kBodyNotSaved,           // the body consumer refused a piece
  kOutOfMemory,
  kBodyOverCap,            // a body in memory over kMaxBodyInMemory
  kRedirectRefused,        // to another scheme, or from https down to http
  kNoResponseYet,
  kEmptyBody,              // a response without a single body byte
  kNotOpened,
  kBadHeaderName,
  kBadHeaderValue,
  kHeaderAbsent,
  kCannotCreate,           // the platform request object
  kCancelled,              // the cancel check said so (the user stopped the run)
  kOther,
};

// The description of a failure; `detail` is the platform's own words, used
// by the kinds that name a cause (certificates, secure channel, other).
[[nodiscard]] std::u16string DescribeHttpFailure(HttpFailure kind, std::u16string_view detail = {});

// What HttpRequest raises: an Error whose description is made from its kind.
class HttpError : public Error {
 public:
  explicit HttpError(HttpFailure kind, std::u16string_view detail = {});
  [[nodiscard]] HttpFailure Kind() const noexcept { return kind_; }

 private:
  HttpFailure kind_;
};

// How every request of the process reaches its server: through the
// system's proxy settings (the environment's variables on Linux, Windows'
// settings there), straight, or through the proxy `url` names
// ("http://user:password@host:port"; the password goes to a proxy that
// asks for Basic and nowhere else). Set once at start, before any request;
// a proxy an object names with SetProxy still wins for that object.
enum class ProxyMode { kSystem, kDirect, kGiven };
void SetProcessProxy(ProxyMode mode, std::u16string_view url = {});

// A body held in memory (no BodyConsumer) may not grow past this; a larger
// one fails the request, whatever size the server announced. A manifest
// page is held a few times over on its way to the window (bytes, UTF-16
// text, fields, their UTF-8): at this size a peak of some 200 MiB, under
// the 300 MiB a manifest may cost; 100,000 entries are about 16 MiB.
inline constexpr std::size_t kMaxBodyInMemory = std::size_t{32} << 20;

// One HTTP request object in the manner of the system's platform request
// object: Open, set headers and options, Send (synchronous), then read the
// final response. The objects of a process share their connections: a
// request reuses a kept-alive connection another left, and requests to a
// server that speaks HTTP/2 run at once as streams of one connection.
//
// Failures raise HttpError: its kind says what failed, its description is
// the one the platform gives a user ("操作超时" for a time-out, "URL 无效",
// "与服务器的连接意外终止", ...). Server certificates are verified. A
// transfer that stalls or crawls ends as the time-out. Bodies are given as
// they came: no content decoding.
//
// Not thread-safe: an object belongs to the thread that uses it. Its
// callbacks may run on a thread of the backend while Send waits: they must
// not wait for another request.
class HttpRequest {
 public:
  // Receives the final response's body as it arrives, instead of memory.
  // Returns false to abort the transfer.
  using BodyConsumer = std::function<bool(std::span<const std::uint8_t>)>;
  // Told how many bytes of the final response's body have arrived, and the
  // total the server announced (0 when it announced none). Called while
  // Send runs (on its thread or the backend's), a few times per second at
  // most while bytes arrive, and once more with the whole count when the
  // transfer has completed. It cannot abort the transfer; what it raises is
  // dropped.
  using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;
  // Told the final response's status and header lines ("Name: value", each
  // followed by CR LF) once they have arrived, before its first body piece
  // goes to the consumer, so that the consumer can decide what the body is
  // (a download continued, or begun again); not told when no body byte
  // comes. Called on whichever thread the consumer is. Returns false to
  // abort the transfer.
  using HeadCallback = std::function<bool(std::int32_t status, std::u16string_view headers)>;

  HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest();

  // Prepares a new request; forgets the previous response, headers and
  // options. Raises for an address that is not usable. `async` is kept for
  // the caller's sake: Send always completes the request before it returns.
  void Open(std::u16string_view method, std::u16string_view url, bool async);
  void SetRequestHeader(std::u16string_view name, std::u16string_view value);
  // Option 6 switches the following of redirects (on by default); numbers
  // this object does not know are stored and have no effect.
  void SetOption(std::int32_t option, const HttpOptionValue& value);
  void Send(std::span<const std::uint8_t> body = {});
  void Send(std::u16string_view text);  // sent as UTF-8
  // The download form of Send: the final response's body goes to `consumer`
  // while it arrives (to a file, say) and is never held in memory, so no
  // in-memory cap applies; ResponseBody is then empty. The consumer (and
  // `head`) serve this request only.
  void SendInto(const BodyConsumer& consumer, std::span<const std::uint8_t> body = {},
                const HeadCallback& head = nullptr);
  // The response is complete when Send returns; kept for callers that wait.
  bool WaitForResponse() { return true; }

  // The final response. Each raises when there is no response.
  [[nodiscard]] std::int32_t Status() const;
  // Whether the final response came over HTTP/2 or newer, where further
  // requests to its server share its connection: many at once cost no more
  // connections. False before a response.
  [[nodiscard]] bool Multiplexed() const;
  // Raises "类型不匹配" for a response without a single body byte (there is
  // no byte array to give), as the system's platform object does.
  [[nodiscard]] const std::vector<std::uint8_t>& ResponseBody() const;
  // The same body moved out, for a caller done with the rest of the
  // response: ResponseBody is empty afterwards. Raises as ResponseBody does.
  [[nodiscard]] std::vector<std::uint8_t> TakeResponseBody();
  // Header lines of the final response, each "Name: value" and CR LF; no
  // status line.
  [[nodiscard]] std::u16string GetAllResponseHeaders() const;
  // The first header of that name (any letter case); raises when absent.
  [[nodiscard]] std::u16string GetResponseHeader(std::u16string_view name) const;
  // The same from the head of the last response that arrived, also when its
  // body was then cut short or the request failed after it (a download to
  // continue later needs the validator the server gave); nothing when no
  // head arrived or it has no such header.
  [[nodiscard]] std::optional<std::u16string> ArrivedHeader(std::u16string_view name) const;

  // Milliseconds; 0 means no limit. The defaults: no limit for name
  // resolution, 60 s to connect, 30 s to send and 30 s to receive (a
  // transfer that moves no byte for that long ends as a time-out).
  void SetTimeouts(std::int32_t resolve, std::int32_t connect, std::int32_t send,
                   std::int32_t receive);
  // A transfer that moves fewer than `bytes_per_second` on average over any
  // `window_ms` ends as a time-out (default: 1 KiB/s over 60 s), so a server
  // that trickles a few bytes now and then cannot hold a run for ever.
  // 0 switches the rule off.
  void SetMinimumSpeed(std::uint32_t bytes_per_second, std::int32_t window_ms);
  // The whole of each following request, redirects included, must be done
  // within this many milliseconds, else it ends as a time-out; 0: no limit.
  void SetDeadline(std::int32_t milliseconds);
  // Setting 2: use the named proxy server for later requests.
  void SetProxy(std::int32_t setting, std::u16string_view server);

  // Reports the next responses' progress to `callback` (nullptr: to no one).
  void SetProgressCallback(ProgressCallback callback);
  // Asked before each request and a few times per second while it runs,
  // while Send runs (nullptr: never); true ends the request as kCancelled.
  // It may read state that another thread sets.
  void SetCancelCheck(std::function<bool()> cancelled);

 private:
  struct State;  // the backend's, built on HttpRequestCore
  [[nodiscard]] struct HttpRequestCore& Core() const;
  std::unique_ptr<State> state_;
};

}  // namespace update
