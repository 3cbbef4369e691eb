#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// The CRC-32 of zip, gzip and PNG (reflected, polynomial 0xEDB88320) as a
// checksum text: eight upper-case hexadecimal digits with leading zeros.

// Fills the module's table for a reflected polynomial, entry n being the
// remainder of n after eight shifts.
void MakeCRCTable(std::uint32_t polynomial);
[[nodiscard]] const std::array<std::uint32_t, 256>& CRCTable();

// Checksum of a file read in blocks of `block_kb` KiB (one block held at a
// time; sizes are 64-bit). The empty text when no ordinary file is at the
// path; a file that cannot be read raises Error.
[[nodiscard]] std::u16string FileCRC32(std::u16string_view path, std::int32_t block_kb);

// Checksum of the text's GBK bytes.
[[nodiscard]] std::u16string StringCRC32(std::u16string_view text);

}  // namespace update
