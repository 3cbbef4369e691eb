#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace update {

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in blocks;
// the empty text when no ordinary file is at the path (as FileCRC32). A file
// that cannot be read raises Error.
[[nodiscard]] std::u16string FileSHA256(std::u16string_view path);

// Bytes as lower-case hexadecimal digits.
[[nodiscard]] std::u16string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace update
