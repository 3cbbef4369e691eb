// The members of the request object that every backend shares.
#include "platform/http/http_request.h"

#include "platform/http/request_policy.h"
#include "platform/text/utf.h"

namespace update {

void HttpRequest::SetRequestHeader(std::u16string_view name, std::u16string_view value) {
  HttpRequestCore& core = Core();
  if (!core.request.opened) throw HttpError(HttpFailure::kNotOpened);
  core.request.headers.push_back(CheckedHeader(name, value));
}

void HttpRequest::SetOption(std::int32_t option, const HttpOptionValue& value) {
  Core().request.options[option] = value;
}

void HttpRequest::Send(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  Send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
}

bool HttpRequest::Multiplexed() const { return Core().response.multiplexed; }

std::int32_t HttpRequest::Status() const {
  const HttpResponse& response = Core().response;
  response.RequireComplete();
  return static_cast<std::int32_t>(response.status);
}

const std::vector<std::uint8_t>& HttpRequest::ResponseBody() const {
  const HttpResponse& response = Core().response;
  response.RequireComplete();
  return response.body.Body();
}

std::vector<std::uint8_t> HttpRequest::TakeResponseBody() {
  HttpResponse& response = Core().response;
  response.RequireComplete();
  return response.body.Take();
}

std::u16string HttpRequest::GetAllResponseHeaders() const { return Core().response.AllHeaders(); }

std::u16string HttpRequest::GetResponseHeader(std::u16string_view name) const {
  return Core().response.Header(name);
}

std::optional<std::u16string> HttpRequest::ArrivedHeader(std::u16string_view name) const {
  return Core().response.ArrivedHeader(name);
}

void HttpRequest::SetTimeouts(std::int32_t resolve, std::int32_t connect, std::int32_t send,
                              std::int32_t receive) {
  HttpSettings& settings = Core().settings;
  settings.resolve_timeout = resolve;
  settings.connect_timeout = connect;
  settings.send_timeout = send;
  settings.receive_timeout = receive;
}

void HttpRequest::SetMinimumSpeed(std::uint32_t bytes_per_second, std::int32_t window_ms) {
  Core().settings.minimum_speed = bytes_per_second;
  Core().settings.speed_window_ms = window_ms;
}

void HttpRequest::SetDeadline(std::int32_t milliseconds) { Core().settings.deadline_ms = milliseconds; }

void HttpRequest::SetProxy(std::int32_t setting, std::u16string_view server) {
  Core().settings.proxy = setting == 2 ? std::u16string(server) : std::u16string();
}

void HttpRequest::SendInto(const BodyConsumer& consumer, std::span<const std::uint8_t> body,
                           const HeadCallback& head) {
  HttpRequestCore& core = Core();
  // Whatever happens to this request, the next one goes to memory again.
  struct ConsumerReset {
    HttpRequestCore& core;
    ~ConsumerReset() {
      core.settings.consumer = nullptr;
      core.settings.head = nullptr;
    }
  } reset{core};
  core.settings.consumer = consumer;
  core.settings.head = head;
  Send(body);
}

void HttpRequest::SetProgressCallback(ProgressCallback callback) {
  Core().settings.progress = std::move(callback);
}

void HttpRequest::SetCancelCheck(std::function<bool()> cancelled) { Core().settings.cancelled = std::move(cancelled); }

bool HttpSettings::Cancelled() const { return cancelled && cancelled(); }

}  // namespace update
