#pragma once

#include <cstdint>

namespace update {

// A character's code in the system's ANSI code page (GBK), taken one UTF-16
// unit at a time: a single-byte character gives its byte (0 to 255), a
// double-byte character lead byte × 256 + trail byte as a signed 16-bit
// value, always negative since GBK's lead bytes start at 81 (hex). A unit
// GBK cannot hold, each half of a surrogate pair included, gives the code of
// the converter's substitute "?" (63).
[[nodiscard]] std::int16_t AnsiCode(char16_t unit);

// The number of bytes (1 or 2) behind a code from AnsiCode.
[[nodiscard]] constexpr int AnsiByteCount(std::int16_t code) { return code >= 0 && code <= 0xFF ? 1 : 2; }

}  // namespace update
