#pragma once

#include <cstdint>
#include <optional>

#include "platform/http/http_request.h"

namespace update {

// The kind of a refused server certificate from the flags of WinHTTP's
// secure-failure notice (WINHTTP_CALLBACK_STATUS_FLAG_*); nothing when
// the flags name no certificate problem. When several apply, the issuer
// comes first, then the name, then the dates: the first is what a user
// must mend before the others matter.
[[nodiscard]] std::optional<HttpFailure> CertificateFailureOfFlags(std::uint32_t flags);

}  // namespace update
