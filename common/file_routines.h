#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// All lines of a GBK text file put together. With `line_breaks` each line is
// preceded by CR LF (the first one too); without, the lines are joined with
// nothing between them. A line ends at CR, CR LF or a lone LF. No ordinary file at the path gives the empty text; a file that
// exists but cannot be read raises Error.
[[nodiscard]] std::u16string ReadTextFile(std::u16string_view path, bool line_breaks);

// Stores exactly these bytes as the file. Failures end quietly; callers that
// must know check the file afterwards. Returns the empty text.
// Kept for completeness: nothing on the run path calls it.
std::u16string WriteBytesFile(std::u16string_view path, const std::vector<std::uint8_t>& data);

// Stores the text as a GBK file, exactly as given (no line break is added).
// Failures end quietly.
void WriteTextFile(std::u16string_view path, std::u16string_view text);

// Three ways of learning a file's length, each a signed 32-bit value:
// the low 32 bits of the size, or -1 when the file cannot be opened;
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::int32_t FileSizeByHandle(std::u16string_view path);
// the size, or 0 on any failure (a size beyond 32 bits included);
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::int32_t FileSizeByFileObject(std::u16string_view path);
// the count of bytes read from an ordinary file, or 0 on any failure.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::int32_t ReadFileLength(std::u16string_view path);

}  // namespace update
