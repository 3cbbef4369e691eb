/*
 * Signs a page by building an HTML comment that holds its ECDSA signature in Base64, and checks a
 * served page by working backwards from its end. The check skips trailing blanks, requires the
 * closing marker, finds the last opening marker, decodes what lies between and verifies the bytes
 * before it.
 */
#include "signing/page_signature.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "signing/base64.h"

namespace update {
namespace {

constexpr std::string_view kOpening = "\r\n<!-- update-signature ecdsa-p256 ";
constexpr std::string_view kClosing = " -->";

bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string PageSignatureComment(const EcKeyPair& key, std::span<const std::uint8_t> page) {
  const EcSignature signature = SignEcdsaP256(key, page);
  return std::string(kOpening) + EncodeBase64(signature) + std::string(kClosing);
}

PageSignature CheckPageSignature(std::span<const std::uint8_t> served, const EcPublicKey& key) {
  const std::string_view text(reinterpret_cast<const char*>(served.data()), served.size());
  std::size_t end = text.size();
  while (end > 0 && IsBlank(served[end - 1])) --end;
  if (!text.substr(0, end).ends_with(kClosing)) return PageSignature::kMissing;
  const std::size_t opening = text.rfind(kOpening, end);
  if (opening == std::string_view::npos) return PageSignature::kMissing;
  const std::size_t value_start = opening + kOpening.size();
  const std::size_t value_end = end - kClosing.size();
  // The markers can share a space: in "ecdsa-p256 -->" value_end is one less than value_start, and
  // the subtraction below would wrap around.
  if (value_end < value_start) return PageSignature::kWrong;
  const std::optional<std::vector<std::uint8_t>> value = DecodeBase64(text.substr(value_start, value_end - value_start));
  // The length must match before the copy, which fills a fixed-size array.
  if (!value || value->size() != EcSignature{}.size()) return PageSignature::kWrong;
  EcSignature signature{};
  std::copy(value->begin(), value->end(), signature.begin());
  return VerifyEcdsaP256(key, served.first(opening), signature) ? PageSignature::kValid : PageSignature::kWrong;
}

}  // namespace update
