// Percent-encoding of query texts and its decoding, which takes any text.
#include <string>
#include <string_view>

#include "common/ansi_code.h"
#include "common/url_encoding.h"
#include "fuzz/fuzz_support.h"

namespace update {
namespace {

bool IsUnreserved(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'*' ||
         c == u'-' || c == u'.' || c == u'@' || c == u'_';
}

int UpperHexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Unreserved characters, "+" and "%" with two upper-case hexadecimal digits;
// anything else only where `others_allowed` says so.
template <typename Allowed>
void CheckEncoded(std::u16string_view encoded, Allowed others_allowed) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (c == u'%') {
      FUZZ_CHECK(i + 2 < encoded.size());
      FUZZ_CHECK(UpperHexValue(encoded[i + 1]) >= 0 && UpperHexValue(encoded[i + 2]) >= 0);
      i += 2;
    } else if (!IsUnreserved(c) && c != u'+') {
      FUZZ_CHECK(others_allowed(c));
    }
  }
}

// GBK holds the unit, or it is "?" itself: its code is no substitute.
bool Held(char16_t unit) { return unit == u'?' || AnsiCode(unit) != '?'; }

bool AllHeld(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (!Held(unit)) return false;
  }
  return true;
}

// GBK's single bytes from 80 (hex) on (the euro sign, and FF for U+F8F5):
// decoding reads such a byte as a lead byte, so they do not come back.
bool IsHighSingleByte(char16_t unit) {
  const std::int16_t code = AnsiCode(unit);
  return code >= 0x80 && code <= 0xFF;
}

bool AnyHighSingleByte(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (IsHighSingleByte(unit)) return true;
  }
  return false;
}

// The units UrlEncodeUTF8 wrote: each group of bytes one unit.
std::u16string DecodeUtf8Units(std::u16string_view encoded) {
  std::string bytes;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == u'%') {
      bytes.push_back(static_cast<char>(UpperHexValue(encoded[i + 1]) * 16 + UpperHexValue(encoded[i + 2])));
      i += 2;
    } else {
      bytes.push_back(encoded[i] == u'+' ? ' ' : static_cast<char>(encoded[i]));
    }
  }
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k]) & 0x3F); };
    if (b < 0x80) {
      units.push_back(b);
      i += 1;
    } else if (b < 0xE0) {
      FUZZ_CHECK(i + 1 < bytes.size());
      units.push_back(static_cast<char16_t>((b & 0x1F) << 6 | at(1)));
      i += 2;
    } else {
      FUZZ_CHECK(i + 2 < bytes.size());
      units.push_back(static_cast<char16_t>((b & 0x0F) << 12 | at(1) << 6 | at(2)));
      i += 3;
    }
  }
  return units;
}

}  // namespace
}  // namespace update

// Input parts: a text, a charset name, a text to decode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  fuzz::Parts parts(fuzz::Bytes(data, size));
  const std::u16string text = fuzz::Text(parts.Next());
  const std::u16string charset = fuzz::Text(parts.Next());
  const std::u16string other = fuzz::Text(parts.Rest());

  const auto nothing_else = [](char16_t) { return false; };
  const std::u16string encoded = UrlEncode(text);
  CheckEncoded(encoded, nothing_else);
  if (AllHeld(text) && !AnyHighSingleByte(text)) FUZZ_CHECK(UrlDecode(encoded) == text);

  const std::u16string utf8 = UrlEncodeUTF8(text);
  CheckEncoded(utf8, nothing_else);
  FUZZ_CHECK(DecodeUtf8Units(utf8) == text);

  std::u16string lower(charset);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  const bool chinese = lower == u"gbk" || lower == u"gb2312" || lower == u"big5";
  const std::u16string by_charset = UrlEncodeCharset(text, charset);
  // Characters left as they are: NUL and GBK's single byte 80, and with
  // another charset any character beyond ASCII.
  CheckEncoded(by_charset, [&](char16_t c) {
    const std::int16_t code = AnsiCode(c);
    return code == 0 || code == 0x80 || (!chinese && (code < 0 || code > 0x80));
  });
  if (chinese && text.find(u'\0') == std::u16string::npos && !AnyHighSingleByte(text)) {
    FUZZ_CHECK(by_charset == encoded);
  }
  if (AllHeld(text) && !AnyHighSingleByte(text)) FUZZ_CHECK(UrlDecode(by_charset) == text);

  // Any text decodes, never to more units than it has.
  const std::u16string decoded = UrlDecode(other);
  FUZZ_CHECK(decoded.size() <= other.size());
  return 0;
}
