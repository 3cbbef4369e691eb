/*
 * Hashes a whole buffer in one call through the piecewise Sha256.
 */
#include "platform/crypto/crypto.h"

namespace update {

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.Update(bytes);
  return digest.Finish();
}

}  // namespace update
