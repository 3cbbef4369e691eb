// The decision behind the reasons for refused certificates on Windows. Wine's
// WinHTTP reports every certificate problem as 12157 without these flags,
// so the flags are shown here, not end to end.
#include "platform/http/secure_failure_win.h"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

namespace update {
namespace {

// One set of flags and the kind it must give; nullopt stands for flags that name no certificate
// problem.
struct FlagsCase {
  const char* what;
  std::uint32_t flags;
  std::optional<HttpFailure> kind;
};

class SecureFailureFlags : public ::testing::TestWithParam<FlagsCase> {};

// The description is streamed into the message because the parameter has no printer of its own,
// and raw flags would not tell which case failed.
TEST_P(SecureFailureFlags, GiveTheReasonAUserCanActOn) {
  EXPECT_EQ(CertificateFailureOfFlags(GetParam().flags), GetParam().kind) << GetParam().what;
}

// The single-flag cases pin the mapping, and the combined ones pin the precedence: reordering the
// checks in CertificateFailureOfFlags breaks only the latter. For example, a wrong name together
// with a past date must give kCertificateNameMismatch. The last two cases keep a channel error, or
// no flag at all, from being reported as a certificate problem. A new certificate flag needs a
// case here, and a combined one if its rank matters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecureFailureFlags,
    ::testing::Values(
        FlagsCase{"unknown issuer", WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, HttpFailure::kCertificateUnknownIssuer},
        FlagsCase{"wrong name", WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, HttpFailure::kCertificateNameMismatch},
        FlagsCase{"expired", WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, HttpFailure::kCertificateExpired},
        FlagsCase{"revoked", WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, HttpFailure::kBadCertificate},
        FlagsCase{"revocation unknown", WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, HttpFailure::kBadCertificate},
        FlagsCase{"wrong use", WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, HttpFailure::kBadCertificate},
        FlagsCase{"unreadable", WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, HttpFailure::kBadCertificate},
        FlagsCase{"self-signed, expired, for another name: the issuer first",
                  WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
                      WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
                  HttpFailure::kCertificateUnknownIssuer},
        FlagsCase{"expired and for another name: the name first",
                  WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
                  HttpFailure::kCertificateNameMismatch},
        FlagsCase{"a channel error, no certificate problem", WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
                  std::nullopt},
        FlagsCase{"no flags", 0, std::nullopt}));

}  // namespace
}  // namespace update
