#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace update {

enum class ContentCoding { kGzip, kDeflate };

// Decompressed bodies are capped, so that a gzip bomb ends as a failed
// request rather than as exhausted memory.
inline constexpr std::size_t kMaxInflatedSize = std::size_t{1} << 30;

// Decompresses a whole body. kGzip: one gzip member, its 8-byte trailer
// present, cut, or wrong (never checked). kDeflate: zlib-wrapped or raw
// deflate (zlib is tried first, then raw).
//
// Data that end early, or turn corrupt part way, give what inflated before
// that point. Nothing when the body is not in that coding, inflates to
// nothing, would exceed `cap`, or memory for it cannot be had.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> body,
                                                               ContentCoding coding,
                                                               std::size_t cap = kMaxInflatedSize);

}  // namespace update
