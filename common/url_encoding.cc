#include "common/url_encoding.h"

#include <array>
#include <cstdint>

#include "common/ansi_code.h"
#include "platform/text/ascii.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsUnreserved(int code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
         code == '*' || code == '-' || code == '.' || code == '@' || code == '_';
}

void AppendPercent(std::u16string& out, unsigned byte) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out.push_back(u'%');
  out.push_back(kHex[(byte >> 4) & 0x0F]);
  out.push_back(kHex[byte & 0x0F]);
}

void AppendAnsiBytes(std::u16string& out, std::int16_t code) {
  const auto value = static_cast<std::uint16_t>(code);
  if (AnsiByteCount(code) == 2) AppendPercent(out, value >> 8);
  AppendPercent(out, value & 0xFF);
}

bool IsChineseCharset(std::u16string_view charset) {
  const std::u16string lower = LowerAscii(std::u16string(charset));
  return lower == u"gbk" || lower == u"gb2312" || lower == u"big5";
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The value of the leading hexadecimal digits, and how many there are.
struct HexPrefix {
  unsigned value = 0;
  std::size_t digits = 0;
};

HexPrefix ReadHex(std::u16string_view text) {
  HexPrefix prefix;
  for (const char16_t c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    prefix.value = prefix.value * 16 + static_cast<unsigned>(digit);
    ++prefix.digits;
  }
  return prefix;
}

// Up to `count` characters from `at`; fewer, or none, near the end.
std::u16string_view Mid(std::u16string_view text, std::size_t at, std::size_t count) {
  return at >= text.size() ? std::u16string_view() : text.substr(at, count);
}

// Unreserved characters stay, a blank becomes "+", and any other character
// goes as the percent forms of its ANSI bytes when `percent(code)` says so,
// unchanged otherwise.
template <typename Percent>
std::u16string EncodeAnsi(std::u16string_view text, Percent percent) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t unit : text) {
    const std::int16_t code = AnsiCode(unit);
    if (IsUnreserved(code)) {
      out.push_back(unit);
    } else if (code == ' ') {
      out.push_back(u'+');
    } else if (percent(code)) {
      AppendAnsiBytes(out, code);
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

}  // namespace

std::u16string UrlEncode(std::u16string_view text) {
  return EncodeAnsi(text, [](std::int16_t) { return true; });
}

std::u16string UrlEncodeCharset(std::u16string_view text, std::u16string_view charset) {
  const bool chinese = IsChineseCharset(charset);
  return EncodeAnsi(text, [chinese](std::int16_t code) {
    return (chinese && (code > 128 || code < 0)) || (code > 0 && code < 128);
  });
}

std::u16string UrlEncodeUTF8(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (const char16_t unit : value) {
    const unsigned u = unit;
    if (IsUnreserved(static_cast<int>(u))) {
      out.push_back(unit);
    } else if (u == ' ') {
      out.push_back(u'+');
    } else if (u < 0x80) {
      AppendPercent(out, u);
    } else if (u < 0x800) {
      AppendPercent(out, 0xC0 | (u >> 6));
      AppendPercent(out, 0x80 | (u & 0x3F));
    } else {
      AppendPercent(out, 0xE0 | (u >> 12));
      AppendPercent(out, 0x80 | ((u >> 6) & 0x3F));
      AppendPercent(out, 0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::u16string UrlDecode(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char16_t c = text[p];
    if (c == u'+') {
      out.push_back(u' ');
    } else if (c != u'%') {
      out.push_back(c);
    } else if (const HexPrefix first = ReadHex(Mid(text, p + 1, 2)); first.value < 0x80) {
      out.push_back(static_cast<char16_t>(first.value));
      p += 2;
    } else {
      // The "%" at p + 3 is not looked at: "%D6xD0" reads as "%D6%D0".
      std::u16string digits(Mid(text, p + 1, 2));
      digits += Mid(text, p + 4, 2);
      const HexPrefix both = ReadHex(digits);
      if (both.digits == 4) {
        // Not always one character: 80 41 is the euro sign and "A", and a
        // lead byte without a valid trail becomes U+FFFD.
        const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(both.value >> 8),
                                                   static_cast<std::uint8_t>(both.value & 0xFF)};
        out += DecodeBytes(bytes, kAnsiCharset);
      } else {
        out.push_back(kReplacement);  // a lead byte whose trail never came
      }
      p += 5;
    }
  }
  return out;
}

}  // namespace update
