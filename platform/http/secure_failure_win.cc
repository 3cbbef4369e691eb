/*
 * Reduces the bit flags of a WinHTTP secure-failure notice to one failure kind; the tests run from
 * top to bottom and the first match returns, so their order is the precedence.
 */
#include "platform/http/secure_failure_win.h"

#include <windows.h>
#include <winhttp.h>

namespace update {

std::optional<HttpFailure> CertificateFailureOfFlags(std::uint32_t flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return HttpFailure::kCertificateUnknownIssuer;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return HttpFailure::kCertificateNameMismatch;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return HttpFailure::kCertificateExpired;
  // These share one kind, so one mask serves; other bits fall through to nullopt.
  constexpr std::uint32_t kOtherCertificateProblems =
      WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT |
      WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
  if (flags & kOtherCertificateProblems) return HttpFailure::kBadCertificate;
  return std::nullopt;
}

}  // namespace update
