#pragma once

#include <cstdint>
#include <string>

#include "http/http_request_agent.h"

namespace update {

// Where a request's body goes: its file, continued when it holds the start
// of the body that `validator` stands for (see
// httprequestagent::setResponseFile).
struct BodyFile {
  std::u16string path;
  std::u16string validator;
  httprequestagent::ResponseHeadCallback on_head;
};

// Requests the address with the run's headers; the answer as text in that
// charset. `progress` hears how the body arrives; with `body_file`, the body
// is written there as it arrives. `deadline_ms` bounds the whole request
// (0: no bound).
std::u16string RequestWithRunHeaders(httprequestagent& agent, const std::u16string& url,
                                     const std::u16string& charset, HttpRequest::ProgressCallback progress = nullptr,
                                     const BodyFile* body_file = nullptr, std::int32_t deadline_ms = 0);

// The answer the server gave when it was an HTTP error ("服务器返回了 HTTP
// 状态 404"); empty for a success or no answer.
[[nodiscard]] std::u16string HttpErrorText(std::int32_t status);

}  // namespace update
