#pragma once

#include <string>
#include <string_view>

namespace update {

// Percent-encoding of query strings and form bodies. The three encoders copy
// the characters 0-9, A-Z, a-z and * - . @ _ as they are, write a space as
// "+", and write a byte as "%" and two upper-case hexadecimal digits. Texts
// of any length.

// Every other character as its GBK bytes.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string UrlEncode(std::u16string_view text);

// Every other ASCII character (codes 1 to 127) as its byte; a double-byte
// GBK character as its two bytes only when the charset is "gbk", "gb2312" or
// "big5" (any letter case) and as it stands otherwise; NUL and GBK's single
// byte 80 (hex, the euro sign) as they stand. The bytes are GBK's whatever
// the charset.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string UrlEncodeCharset(std::u16string_view text, std::u16string_view charset);

// Every other UTF-16 unit as its UTF-8 form, one unit at a time: each half of
// a surrogate pair gives three bytes of its own.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string UrlEncodeUTF8(std::u16string_view value);

// Reads the text once from the left. "+" gives a space. "%" and the two
// characters h after it: when the leading hexadecimal digits of h are worth
// less than 80 (hex), the character of that code (0 without digits, so a
// lone "%" at the end gives U+0000). From 80 on, the next character (the "%"
// of the following group) is passed over unseen and the two after it join h:
// four digits of a lead and a trail byte give their GBK double-byte
// character. Two bytes that are no such character give what the GBK
// converter reads in them (U+FFFD for a byte that starts no character, a
// single-byte character as itself); fewer than four digits give U+FFFD.
// Any other character stands for itself.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string UrlDecode(std::u16string_view text);

}  // namespace update
