#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Bytes of a web page to text and back. None of these raises: a failure ends
// in the fallback each one names, with a diagnostic to ShowDebugMessage.

// Whether the bytes look like UTF-8: a UTF-8 byte-order mark, or at least one
// two- or three-byte sequence and nothing that is not ASCII or such a
// sequence. Fewer than 3 bytes, pure ASCII and four-byte sequences give false.
[[nodiscard]] bool IsUTF8(std::span<const std::uint8_t> bytes);

// The charset a page declares in a meta tag, in lower case, else the guess
// "utf-8" or "gb2312" from IsUTF8. Only names made of the letters of big5,
// gbk, gb2312 and utf-8 are read, and at most six of them ("gb18030" gives
// "gb18"). "gb2312" when the bytes cannot be decoded.
[[nodiscard]] std::u16string DetectCharset(std::span<const std::uint8_t> bytes);

// Decodes a page, then removes its HTML comments and turns character
// references and "\u" escapes into characters (UnescapeText). An empty
// `charset` is guessed from IsUTF8 and replaced by the page's meta tag when
// that names a charset with another first letter.
// On failure: the empty text when the bytes cannot be decoded at all; the
// first decoding, comments and references left in, when a second fails.
[[nodiscard]] std::u16string BytesToBstr(std::span<const std::uint8_t> bytes,
                                         std::u16string_view charset);

// Turns "&#65;", "&#x41;" (the ";" optional) and "\u0041" into the UTF-16
// code unit they name, in place; returns `text`. A reference whose number is
// not a code unit (over 16 bits, hexadecimal without a lower-case x) stays
// as it is, and so does "\U0041".
std::u16string& UnescapeText(std::u16string& text);

// The text in a charset, without a byte-order mark; nothing when the charset
// is unknown to the converter.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> StringToBytes(std::u16string_view text,
                                                                     std::u16string_view charset);

}  // namespace update
