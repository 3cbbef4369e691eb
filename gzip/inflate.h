#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace update {

enum class ContentCoding { kGzip, kDeflate };

// Decompressed bodies are capped, so that a gzip bomb ends as a failed
// request rather than as exhausted memory; as the body on the wire
// (kMaxBodyInMemory), for the same memory bound. A manifest of 100,000
// entries inflates to about 16 MiB.
inline constexpr std::size_t kMaxInflatedSize = std::size_t{32} << 20;

enum class InflateOutcome {
  kInflated,    // `bytes` holds the content (empty for a stream of nothing)
  kNotEncoded,  // the body is not in that coding: use it as it came
  kTooLarge,    // the content would exceed the cap
};

struct InflateResult {
  InflateOutcome outcome = InflateOutcome::kNotEncoded;
  std::vector<std::uint8_t> bytes;
};

// Decompresses a whole body.
// - kGzip: one gzip member, its 8-byte trailer present, cut, or wrong (never
//   checked). Data that end early, or turn corrupt part way, give what
//   inflated before that point; a member that inflates to nothing before its
//   end is not gzip.
// - kDeflate: zlib-wrapped or raw deflate (zlib is tried first, then raw),
//   taken only when the stream decodes completely to its end with no byte
//   left over: anything else is not deflate, never half-decoded junk.
// Memory that cannot be had counts as kTooLarge. Output grows with what
// inflates, never from a size the body announces.
[[nodiscard]] InflateResult InflateBody(std::span<const std::uint8_t> body, ContentCoding coding,
                                        std::size_t cap = kMaxInflatedSize);

// InflateBody's content, or nothing when the outcome is not kInflated.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> body,
                                                               ContentCoding coding,
                                                               std::size_t cap = kMaxInflatedSize);

}  // namespace update
