#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Base64 with the standard alphabet and "=" padding (RFC 4648).
[[nodiscard]] std::string EncodeBase64(std::span<const std::uint8_t> bytes);
// Nothing for anything but the canonical form: wrong length, a character
// outside the alphabet, misplaced padding, or bits left over.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace update
