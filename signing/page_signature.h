#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/crypto/crypto.h"

namespace update {

// A signed manifest page is the page's bytes as the maker wrote them,
// followed by a signature of exactly those bytes in an HTML comment:
//   CR LF "<!-- update-signature ecdsa-p256 " Base64(r, s) " -->"
// Readers that do not verify read past it: it is a comment after the page.

// The comment to append to `page` (its bytes as stored).
[[nodiscard]] std::string PageSignatureComment(const EcKeyPair& key, std::span<const std::uint8_t> page);

enum class PageSignature {
  kValid,
  kMissing,  // no signature comment at the end
  kWrong,    // a comment that is no signature of the bytes before it by this key
};

// Checks the signature at the end of `served` (blanks may follow it) over
// every byte before it.
[[nodiscard]] PageSignature CheckPageSignature(std::span<const std::uint8_t> served, const EcPublicKey& key);

}  // namespace update
