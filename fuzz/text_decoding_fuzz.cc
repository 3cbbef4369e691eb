// Bytes of a page to text: charset detection, decoding in a named charset
// (names come from meta tags and Content-Type headers), the comment and
// reference passes, and encoding back.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_decoding.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors/error.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"

namespace update {
namespace {

constexpr std::array<std::u16string_view, 6> kCharsets = {u"GBK", u"GB2312", u"UTF-8", u"big5", u"UNICODE",
                                                          u"utf-8"};

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool HoldsEscapeOrComment(std::u16string_view text) {
  return text.find(u"&#") != std::u16string_view::npos || text.find(u"\\u") != std::u16string_view::npos ||
         text.find(u"<!--") != std::u16string_view::npos;
}

// The charset the detection gives is one of its two guesses or a declared
// name made of the letters it reads.
void CheckDetectedCharset(fuzz::Bytes bytes) {
  const std::u16string charset = DetectCharset(bytes);
  if (charset == u"utf-8" || charset == u"gb2312") return;
  FUZZ_CHECK(charset.size() >= 3 && charset.size() <= 6);
  FUZZ_CHECK(charset.find_first_not_of(u"big5|gk231utf-8") == std::u16string::npos);
}

// Decoding in a charset the page names: a text, or Error for a name the
// converter does not know; never anything else.
void CheckDecoding(fuzz::Bytes bytes, std::u16string_view charset, bool known) {
  std::optional<std::u16string> decoded;
  try {
    decoded = DecodeBytes(bytes, charset);
  } catch (const Error&) {
    FUZZ_CHECK(!known);
  }
  const std::u16string page = BytesToBstr(bytes, charset);
  if (!decoded) {
    FUZZ_CHECK(page.empty());
    return;
  }
  if (known) {
    // Bytes that are not valid become U+FFFD: never a lone surrogate, and
    // at most one code unit per byte.
    FUZZ_CHECK(IsValidUtf16(*decoded));
    FUZZ_CHECK(decoded->size() <= bytes.size());
  }
  // The comment and reference passes only ever shorten, and leave a text
  // without comments, references and escapes as it is.
  FUZZ_CHECK(page.size() <= decoded->size());
  if (!HoldsEscapeOrComment(*decoded)) FUZZ_CHECK(page == *decoded);
}

// A text every character of which the charset holds comes back from its
// bytes unchanged (a leading U+FEFF excepted: it reads as a byte-order mark).
void CheckRoundTrip(std::u16string_view text, std::u16string_view charset) {
  if (!text.empty() && text.front() == u'\uFEFF') return;
  if (!CanEncodeText(text, charset)) return;
  const std::vector<std::uint8_t> bytes = EncodeText(text, charset);
  FUZZ_CHECK(DecodeBytes(bytes, charset) == text);
  const auto same = StringToBytes(text, charset);
  FUZZ_CHECK(same && *same == bytes);
}

std::u16string DecimalOf(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return {digits.begin(), digits.end()};
}

std::u16string HexOf(std::uint32_t value, std::size_t width) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string hex(width, u'0');
  for (std::size_t i = width; i-- > 0; value >>= 4) hex[i] = kDigits[value & 0xF];
  return hex;
}

// A reference or escape between texts without "&" and "\" becomes its code
// unit, whatever stands around it.
void CheckUnescape(const std::u16string& before, const std::u16string& after, char16_t unit) {
  if (before.find_first_of(u"&\\") != std::u16string::npos) return;
  if (after.find_first_of(u"&\\") != std::u16string::npos) return;
  const std::u16string expected = before + unit + after;
  for (const std::u16string& reference : {u"&#" + DecimalOf(unit) + u";", u"&#x" + HexOf(unit, 4) + u";",
                                          u"\\u" + HexOf(unit, 4)}) {
    // The escape pass comes second: a "\" a reference gave may start an escape.
    if (unit == u'\\' && reference.front() == u'&') continue;
    std::u16string text = before + reference + after;
    FUZZ_CHECK(UnescapeText(text) == expected);
  }
  std::u16string plain = before + after;
  FUZZ_CHECK(UnescapeText(plain) == before + after);
}

}  // namespace
}  // namespace update

// Input: a byte choosing the charset (the last choice: a name given as the
// first part), then the page's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  fuzz::Bytes bytes(data + 1, size - 1);
  std::u16string charset;
  bool known = true;
  if (choice % 8 < kCharsets.size()) {
    charset = kCharsets[choice % 8];
  } else if (choice % 8 == kCharsets.size()) {
    charset.clear();  // guessed from the bytes
  } else {
    fuzz::Parts parts(bytes);
    charset = FromUtf8(fuzz::AsChars(parts.Next()));
    bytes = parts.Rest();
    known = false;
  }

  (void)IsUTF8(bytes);
  CheckDetectedCharset(bytes);
  if (charset.empty()) {
    // ASCII without tags, references or escapes is its own text.
    const std::u16string page = BytesToBstr(bytes, charset);
    const std::string_view chars = fuzz::AsChars(bytes);
    const bool plain = std::all_of(chars.begin(), chars.end(), [](char c) {
      return c > 0 && c < 0x7F && c != '<' && c != '&' && c != '\\';
    });
    if (plain) FUZZ_CHECK(page == std::u16string(chars.begin(), chars.end()));
  } else {
    CheckDecoding(bytes, charset, known);
  }

  // The same bytes as text, in each charset and back.
  fuzz::Parts parts(bytes);
  const std::u16string text = fuzz::Text(parts.Next());
  for (const std::u16string_view each : kCharsets) CheckRoundTrip(text, each);
  if (!known) {
    // Any converter the name opens: a result or Error, nothing else.
    try {
      if (CanEncodeText(text, charset)) (void)EncodeText(text, charset);
    } catch (const Error&) {
    }
  }
  const std::u16string after = fuzz::Text(parts.Next());
  const fuzz::Bytes unit = parts.Next();
  if (unit.size() >= 2) CheckUnescape(text, after, static_cast<char16_t>(unit[0] | unit[1] << 8));
  return 0;
}
