#pragma once

// The request policy both backends share: the rules of addresses, headers,
// options, redirects, bodies and their caps, and the watch on slow
// transfers, none of which depends on the transport below. Private to the
// backends in this folder.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_request.h"

namespace update {

// Progress is for a person's eyes: more often than this is only cost.
inline constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Redirects followed before a request fails as too many.
inline constexpr int kMaxRedirects = 10;

// Non-ASCII characters and blanks of an address become percent-encoded
// UTF-8, as a browser sends them.
[[nodiscard]] std::string EncodeAddress(std::u16string_view url);

// An http or https address, taken apart.
struct HttpAddress {
  std::string url;     // encoded, as sent
  std::string origin;  // scheme and authority, as in `url`
  bool https = false;
  std::string host;    // without brackets for IPv6
  std::uint16_t port = 0;
  std::string target;  // path and query, at least "/"
};

// Raises HttpError: kUnusableAddress for an address that cannot be taken
// apart, kUnsupportedScheme for a scheme other than http and https.
[[nodiscard]] HttpAddress ParseAddress(std::u16string_view url);
// The address a Location header leads to from `base` (absolute, scheme-,
// host- or path-relative). Raises as ParseAddress does.
[[nodiscard]] HttpAddress ResolveRedirect(const HttpAddress& base, std::string_view location);
// Whether a redirect from `from` to `to` may be followed: never from https
// down to http (the scheme was checked by ResolveRedirect).
[[nodiscard]] bool RedirectAllowed(const HttpAddress& from, const HttpAddress& to);
// Whether a status is one the request follows when it carries a Location.
[[nodiscard]] bool IsRedirectStatus(long status);

// A request header, checked and in UTF-8; raises HttpError for a name that
// is empty or holds ':' or a line break, or a value holding a line break.
[[nodiscard]] std::pair<std::string, std::string> CheckedHeader(std::u16string_view name,
                                                                std::u16string_view value);

// How an option's value reads as a switch: false, 0, "", "0", "false".
[[nodiscard]] bool Truthy(const HttpOptionValue& value);

// The request being prepared, between Open and Send.
struct PreparedRequest {
  bool opened = false;
  std::string method = "GET";
  HttpAddress address;
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::int32_t, HttpOptionValue> options;

  [[nodiscard]] bool FollowRedirects() const;
};

// Settings of the object that outlive a request.
struct HttpSettings {
  std::int32_t resolve_timeout = 0;
  std::int32_t connect_timeout = 60'000;
  std::int32_t send_timeout = 30'000;
  std::int32_t receive_timeout = 30'000;
  std::uint32_t minimum_speed = 1024;
  std::int32_t speed_window_ms = 60'000;
  std::int32_t deadline_ms = 0;
  std::u16string proxy;  // empty: no proxy
  HttpRequest::BodyConsumer consumer;
  HttpRequest::HeadCallback head;  // with consumer only
  HttpRequest::ProgressCallback progress;
  std::function<bool()> cancelled;

  [[nodiscard]] bool Cancelled() const;
};

// The body of the final response: to memory under kMaxBodyInMemory, or to
// the consumer.
class ResponseBodySink {
 public:
  void Clear();
  // Takes a piece; gives the failure that ends the transfer, if any.
  [[nodiscard]] std::optional<HttpFailure> Add(std::span<const std::uint8_t> piece,
                                               const HttpRequest::BodyConsumer& consumer);
  // Every byte taken, also those that went to a consumer.
  [[nodiscard]] std::uint64_t Bytes() const { return bytes_; }
  // Raises kEmptyBody when no byte arrived: there is no byte array to give.
  [[nodiscard]] const std::vector<std::uint8_t>& Body() const;
  // The body moved out, its memory with it; raises as Body does.
  [[nodiscard]] std::vector<std::uint8_t> Take();

 private:
  std::vector<std::uint8_t> body_;
  std::uint64_t bytes_ = 0;
};

// The final response.
struct HttpResponse {
  bool complete = false;
  long status = 0;
  std::vector<std::string> header_lines;  // "Name: value", UTF-8, no status line
  ResponseBodySink body;
  bool head_told = false;  // to settings.head
  bool multiplexed = false;  // came over HTTP/2 or newer

  void Clear();
  // Takes a piece of the body: first tells settings.head of the response's
  // head; gives the failure that ends the transfer, if any.
  [[nodiscard]] std::optional<HttpFailure> AddBody(std::span<const std::uint8_t> piece, const HttpSettings& settings);
  // Each raises kNoResponseYet before a complete response.
  void RequireComplete() const;
  [[nodiscard]] std::u16string AllHeaders() const;
  // Raises kHeaderAbsent.
  [[nodiscard]] std::u16string Header(std::u16string_view name) const;
  // Also for a response whose body was cut short; nothing when absent.
  [[nodiscard]] std::optional<std::u16string> ArrivedHeader(std::u16string_view name) const;
};

// The watch on a stalled or crawling transfer: no byte for the idle time,
// or fewer than the minimum speed over a window.
class TransferWatch {
 public:
  using Clock = std::chrono::steady_clock;
  void Start(const HttpSettings& settings, Clock::time_point now);
  // `moved`: bytes sent and received so far.
  [[nodiscard]] bool Stalled(std::uint64_t moved, Clock::time_point now);

 private:
  std::int32_t idle_ms_ = 0;
  std::uint32_t minimum_speed_ = 0;
  std::int32_t window_ms_ = 0;
  Clock::time_point last_activity_;
  std::uint64_t last_moved_ = 0;
  Clock::time_point window_start_;
  std::uint64_t window_start_moved_ = 0;
};

// Tells a progress callback, at most every kProgressInterval unless `final`;
// what the callback raises is dropped (a display must not fail a download).
class ProgressReporter {
 public:
  void Start(std::chrono::steady_clock::time_point now) { last_ = now; }
  void Report(const HttpRequest::ProgressCallback& callback, std::uint64_t received, std::uint64_t total,
              bool final) noexcept;

 private:
  std::chrono::steady_clock::time_point last_;
};

// The part of a request object that is the same for every backend.
struct HttpRequestCore {
  PreparedRequest request;
  HttpSettings settings;
  HttpResponse response;

  // Forgets the previous request and response and prepares a new request;
  // raises as ParseAddress does, leaving nothing opened.
  void Open(std::u16string_view method, std::u16string_view url);
};

}  // namespace update
