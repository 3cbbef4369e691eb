#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Bytes <-> text in a named charset, as the system's text-stream object does
// it. Names are taken in any letter case: "GB2312" and "GBK" are both code
// page 936, "UNICODE" is UTF-16 with the low byte first, "big5", "UTF-8", and
// any other name the converter knows. A leading byte-order mark of UTF-8 or
// UTF-16 is not part of the decoded text.
//
// Both raise Error for a charset the converter does not know. Bytes that are
// not valid in the charset become U+FFFD; characters the charset lacks become
// its substitute ("?").
[[nodiscard]] std::u16string DecodeBytes(std::span<const std::uint8_t> bytes,
                                         std::u16string_view charset);
[[nodiscard]] std::vector<std::uint8_t> EncodeText(std::u16string_view text,
                                                   std::u16string_view charset);

// Whether every character of the text has its own bytes in the charset, so
// EncodeText would put no substitute in its place. Raises Error for a
// charset the converter does not know.
[[nodiscard]] bool CanEncodeText(std::u16string_view text, std::u16string_view charset);

// The system's ANSI code page: GBK on every platform.
inline constexpr std::u16string_view kAnsiCharset = u"GBK";

}  // namespace update
