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

// A file's CRC-32 (as FileCRC32 gives it) and SHA-256 (as FileSHA256).
struct FileSums {
  std::u16string crc32;
  std::u16string sha256;
};

// Both sums from one read of the file, each block summed by both while it
// is in the core's cache: deciding on an installed copy that may be patched
// costs no second pass over it. Empty texts when no ordinary file is at the
// path; a file that cannot be read raises Error.
[[nodiscard]] FileSums FileCRC32AndSHA256(std::u16string_view path);

// The text is a SHA-256 as LowerHex writes it: 64 lower-case hexadecimal
// digits.
[[nodiscard]] bool IsSha256Text(std::u16string_view text);

// Bytes as lower-case hexadecimal digits.
[[nodiscard]] std::u16string LowerHex(std::span<const std::uint8_t> bytes);

}  // namespace update
