#include "platform/http/request_policy.h"

#include <algorithm>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/utf.h"

namespace update {
namespace {

bool IsUrlSafeAscii(unsigned char c) { return c > 0x20 && c < 0x7F; }

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The scheme of an absolute address ("http" of "http://..."), or nothing.
std::optional<std::string> SchemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const char first = url[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
  if (!std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), IsSchemeChar)) {
    return std::nullopt;
  }
  return LowerAscii(std::string(url.substr(0, colon)));
}

[[noreturn]] void Unusable() { throw HttpError(HttpFailure::kUnusableAddress); }

// Takes "host", "host:port", "user@host:port", "[v6]:port" apart.
void ParseAuthority(std::string_view authority, HttpAddress& address) {
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) Unusable();
    address.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') Unusable();
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) Unusable();
  address.port = address.https ? 443 : 80;
  if (port.empty()) return;
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    Unusable();
  }
  const int number = std::stoi(std::string(port));
  if (number <= 0 || number > 65535) Unusable();
  address.port = static_cast<std::uint16_t>(number);
}

HttpAddress ParseEncoded(std::string encoded) {
  const auto separator = encoded.find("://");
  if (separator == std::string::npos) Unusable();
  const std::string scheme = LowerAscii(encoded.substr(0, separator));
  if (scheme != "http" && scheme != "https") throw HttpError(HttpFailure::kUnsupportedScheme);
  HttpAddress address;
  address.https = scheme == "https";
  const auto authority_start = separator + 3;
  const auto authority_end = std::min(encoded.find_first_of("/?#", authority_start), encoded.size());
  ParseAuthority(std::string_view(encoded).substr(authority_start, authority_end - authority_start), address);
  address.origin = encoded.substr(0, authority_end);
  std::string target = encoded.substr(authority_end, encoded.find('#', authority_end) - authority_end);
  if (target.empty() || target.front() != '/') target = "/" + target;
  address.target = std::move(target);
  address.url = std::move(encoded);
  return address;
}

}  // namespace

std::string EncodeAddress(std::u16string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : ToUtf8(url)) {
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

HttpAddress ParseAddress(std::u16string_view url) { return ParseEncoded(EncodeAddress(url)); }

HttpAddress ResolveRedirect(const HttpAddress& base, std::string_view location) {
  std::string target(location);
  if (SchemeOf(target)) return ParseAddress(FromUtf8(target));
  if (target.rfind("//", 0) == 0) {
    target.insert(0, base.https ? "https:" : "http:");
  } else if (!target.empty() && target.front() == '/') {
    target.insert(0, base.origin);
  } else {
    // Relative to the base's path: its query goes, and so does its last
    // segment unless the reference is only a query.
    std::string path = base.target.substr(0, base.target.find('?'));
    if (target.empty() || target.front() != '?') path.erase(path.rfind('/') + 1);
    target = base.origin + path + target;
  }
  return ParseAddress(FromUtf8(target));
}

bool RedirectAllowed(const HttpAddress& from, const HttpAddress& to) { return to.https || !from.https; }

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::pair<std::string, std::string> CheckedHeader(std::u16string_view name, std::u16string_view value) {
  std::string header_name = ToUtf8(name);
  if (header_name.empty() || header_name.find_first_of(":\r\n") != std::string::npos) {
    throw HttpError(HttpFailure::kBadHeaderName);
  }
  std::string header_value = ToUtf8(value);
  if (header_value.find_first_of("\r\n") != std::string::npos) throw HttpError(HttpFailure::kBadHeaderValue);
  return {std::move(header_name), std::move(header_value)};
}

bool Truthy(const HttpOptionValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) return *n != 0;
  const std::u16string& text = std::get<std::u16string>(value);
  return !text.empty() && text != u"0" && LowerAscii(ToUtf8(text)) != "false";
}

bool PreparedRequest::FollowRedirects() const {
  const auto it = options.find(kOptionEnableRedirects);
  return it == options.end() || Truthy(it->second);
}

void ResponseBodySink::Clear() {
  body_.clear();
  bytes_ = 0;
}

std::optional<HttpFailure> ResponseBodySink::Add(std::span<const std::uint8_t> piece,
                                                 const HttpRequest::BodyConsumer& consumer) {
  bytes_ += piece.size();
  if (consumer) {
    if (!consumer(piece)) return HttpFailure::kBodyNotSaved;
    return std::nullopt;
  }
  if (body_.size() + piece.size() > kMaxBodyInMemory) return HttpFailure::kBodyOverCap;
  body_.insert(body_.end(), piece.begin(), piece.end());
  return std::nullopt;
}

const std::vector<std::uint8_t>& ResponseBodySink::Body() const {
  // A response without a single body byte gives no byte array at all, and
  // asking for one is a type mismatch, as on the system's platform.
  if (bytes_ == 0) throw HttpError(HttpFailure::kEmptyBody);
  return body_;
}

std::vector<std::uint8_t> ResponseBodySink::Take() {
  (void)Body();
  return std::exchange(body_, {});
}

void HttpResponse::Clear() {
  complete = false;
  status = 0;
  header_lines.clear();
  body.Clear();
  head_told = false;
  multiplexed = false;
}

std::optional<HttpFailure> HttpResponse::AddBody(std::span<const std::uint8_t> piece, const HttpSettings& settings) {
  if (settings.head && !head_told) {
    head_told = true;
    std::string block;
    for (const std::string& line : header_lines) block += line + "\r\n";
    if (!settings.head(static_cast<std::int32_t>(status), FromUtf8(block))) return HttpFailure::kBodyNotSaved;
  }
  return body.Add(piece, settings.consumer);
}

void HttpResponse::RequireComplete() const {
  if (!complete) throw HttpError(HttpFailure::kNoResponseYet);
}

std::u16string HttpResponse::AllHeaders() const {
  RequireComplete();
  std::string block;
  for (const std::string& line : header_lines) block += line + "\r\n";
  return FromUtf8(block);
}

std::u16string HttpResponse::Header(std::u16string_view name) const {
  RequireComplete();
  if (auto value = ArrivedHeader(name)) return *std::move(value);
  throw HttpError(HttpFailure::kHeaderAbsent);
}

std::optional<std::u16string> HttpResponse::ArrivedHeader(std::u16string_view name) const {
  const std::string wanted = LowerAscii(ToUtf8(name));
  for (const std::string& line : header_lines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || LowerAscii(line.substr(0, colon)) != wanted) continue;
    const auto value_start = line.find_first_not_of(" \t", colon + 1);
    return value_start == std::string::npos ? std::u16string() : FromUtf8(line.substr(value_start));
  }
  return std::nullopt;
}

void TransferWatch::Start(const HttpSettings& settings, Clock::time_point now) {
  idle_ms_ = std::max(settings.send_timeout, settings.receive_timeout);
  minimum_speed_ = settings.minimum_speed;
  window_ms_ = settings.speed_window_ms;
  last_activity_ = window_start_ = now;
  last_moved_ = window_start_moved_ = 0;
}

bool TransferWatch::Stalled(std::uint64_t moved, Clock::time_point now) {
  if (moved != last_moved_) {
    last_moved_ = moved;
    last_activity_ = now;
  }
  if (idle_ms_ > 0 && now - last_activity_ >= std::chrono::milliseconds(idle_ms_)) return true;
  if (minimum_speed_ == 0 || window_ms_ <= 0) return false;
  if (now - window_start_ < std::chrono::milliseconds(window_ms_)) return false;
  const std::uint64_t needed =
      static_cast<std::uint64_t>(minimum_speed_) * static_cast<std::uint64_t>(window_ms_) / 1000;
  if (moved - window_start_moved_ < needed) return true;
  window_start_ = now;
  window_start_moved_ = moved;
  return false;
}

void ProgressReporter::Report(const HttpRequest::ProgressCallback& callback, std::uint64_t received,
                              std::uint64_t total, bool final) noexcept {
  if (!callback) return;
  const auto now = std::chrono::steady_clock::now();
  if (!final && now - last_ < kProgressInterval) return;
  last_ = now;
  try {
    callback(received, total);
  } catch (...) {
  }
}

void HttpRequestCore::Open(std::u16string_view method, std::u16string_view url) {
  request = PreparedRequest{};
  response.Clear();
  HttpAddress address = ParseAddress(url);
  request.method = ToUtf8(method);
  request.address = std::move(address);
  request.opened = true;
}

}  // namespace update
