#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace update {

// SHA-256, and signatures with ECDSA over the curve P-256 with SHA-256.
// Failures of the system's crypto library raise Error.

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest computed piece by piece.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the object takes no more after it.
  [[nodiscard]] Sha256Digest Finish();

 private:
  struct State;  // the backend's
  std::unique_ptr<State> state_;
};

[[nodiscard]] Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);

// A P-256 public key as the point's coordinates X then Y, 32 bytes each,
// big-endian.
using EcPublicKey = std::array<std::uint8_t, 64>;
// A signature as r then s, 32 bytes each, big-endian.
using EcSignature = std::array<std::uint8_t, 64>;

// A P-256 key pair: the public point and the private scalar d (32 bytes,
// big-endian).
struct EcKeyPair {
  EcPublicKey public_key{};
  std::array<std::uint8_t, 32> private_key{};
};

// A new key pair from the system's random source.
[[nodiscard]] EcKeyPair GenerateEcKeyPair();

// Signs the SHA-256 digest of `message`. Raises Error for a key that is no
// P-256 key pair.
[[nodiscard]] EcSignature SignEcdsaP256(const EcKeyPair& key, std::span<const std::uint8_t> message);

// Whether `signature` is the key's signature of `message`; false for a
// public key that is no point of the curve.
[[nodiscard]] bool VerifyEcdsaP256(const EcPublicKey& key, std::span<const std::uint8_t> message,
                                   const EcSignature& signature);

}  // namespace update
