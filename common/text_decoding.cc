#include "common/text_decoding.h"

#include <exception>

#include "common/search.h"
#include "platform/text/case_folding.h"
#include "platform/errors/error.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

// The character class is a set of letters, not a choice of names.
const std::u16string kMetaPattern =
    u"<[metaMETA]{4}?[^>]{1,}?charset=[\"']?([big5|gbk|gb2312|utf\\-8]{3,6})[\"']?";

constexpr std::uint32_t kLargestCodeUnit = 0xFFFF;

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper;
}

std::u16string GuessedCharset(std::span<const std::uint8_t> bytes) {
  return IsUTF8(bytes) ? u"UTF-8" : u"GB2312";
}

// The name a page's meta tag gives, as written; empty when there is none.
std::u16string DeclaredCharset(const std::u16string& page) {
  return GetSubMatch(page, kMetaPattern, -1);
}

// Moves the code units [from, from + count) down to `to` (to <= from).
void MoveDown(std::u16string& text, std::size_t to, std::size_t from, std::size_t count) {
  if (to != from) std::char_traits<char16_t>::move(text.data() + to, text.data() + from, count);
}

// Each comment runs from a "<!--" outside a comment to the first "-->" after
// it: the matches of "<!--([\s\S]{0,}?)-->". Removing every occurrence of each
// match's text in turn comes to removing each match where it stands, since the
// text of a comment found anywhere else starts inside another comment, which
// goes as a whole. The two part only where an earlier comment's text also
// starts inside a later comment (removing it everywhere would cut the later
// one short) or where removing a comment joins the text around it into a new
// one; here each comment goes once, whole. One pass, compacting in place.
void RemoveComments(std::u16string& text) {
  std::size_t read = 0;
  std::size_t write = 0;
  for (;;) {
    const std::size_t open = text.find(u"<!--", read);
    if (open == std::u16string::npos) break;
    const std::size_t close = text.find(u"-->", open + 4);
    if (close == std::u16string::npos) break;
    MoveDown(text, write, read, open - read);
    write += open - read;
    read = close + 3;
  }
  MoveDown(text, write, read, text.size() - read);
  text.resize(write + text.size() - read);
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::uint32_t HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

// The code unit that the digits of a reference ("65", "x41") name; nothing
// for one without a code unit: hexadecimal letters without a lower-case x, an
// upper-case X, or a number over 16 bits.
std::optional<char16_t> ReferencedCodeUnit(std::u16string_view digits) {
  std::uint32_t base = 10;
  if (digits.front() == u'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  std::uint32_t value = 0;
  for (char16_t c : digits) {
    if (!IsHexDigit(c) || (base == 10 && c > u'9')) return std::nullopt;
    value = value * base + HexValue(c);
    if (value > kLargestCodeUnit) return std::nullopt;
  }
  return static_cast<char16_t>(value);
}

// The length of the digits of a reference starting at `at` (just after "&#"),
// as "&#([x]{0,1}[0-9a-fA-F]{1,})" takes them ignoring case; 0 for none.
std::size_t ReferenceDigits(std::u16string_view text, std::size_t at) {
  std::size_t end = at;
  if (end + 1 < text.size() && (text[end] == u'x' || text[end] == u'X') && IsHexDigit(text[end + 1])) {
    ++end;
  }
  const std::size_t first_digit = end;
  while (end < text.size() && IsHexDigit(text[end])) ++end;
  return end == first_digit ? 0 : end - at;
}

// Replacing "&#" + digits + ";", then "&#" + digits, over the whole text for
// each reference in turn comes to replacing each reference where it stands
// (with its ";" when it has one): references cannot overlap, and each one's
// own text is replaced by its own turn. The two part only where one
// reference's digits begin a longer one ("&#34" would cut "&#34892;" short)
// or a replaced "&" or "#" joins the text after it into a new reference
// ("&#38;#65;" unescaped twice); here each reference is taken whole, once.
void ReplaceReferences(std::u16string& text) {
  std::size_t read = 0;
  std::size_t write = 0;
  while (read < text.size()) {
    if (text[read] == u'&' && read + 1 < text.size() && text[read + 1] == u'#') {
      const std::size_t digits = ReferenceDigits(text, read + 2);
      if (digits > 0) {
        if (const auto unit = ReferencedCodeUnit(std::u16string_view(text).substr(read + 2, digits))) {
          text[write++] = *unit;
          read += 2 + digits;
          if (read < text.size() && text[read] == u';') ++read;
          continue;
        }
      }
    }
    text[write++] = text[read++];
  }
  text.resize(write);
}

// "\u" and four hexadecimal digits, the u in lower case only. Every such
// escape is a match of "\\u([0-9a-fA-F]{4})" and none overlaps another, so
// one pass replaces what replacing each match over the whole text replaces.
void ReplaceEscapes(std::u16string& text) {
  constexpr std::size_t kEscapeLength = 6;
  std::size_t read = 0;
  std::size_t write = 0;
  while (read < text.size()) {
    if (text[read] == u'\\' && read + kEscapeLength <= text.size() && text[read + 1] == u'u' &&
        IsHexDigit(text[read + 2]) && IsHexDigit(text[read + 3]) && IsHexDigit(text[read + 4]) &&
        IsHexDigit(text[read + 5])) {
      std::uint32_t value = 0;
      for (std::size_t i = 2; i < kEscapeLength; ++i) value = value * 16 + HexValue(text[read + i]);
      text[write++] = static_cast<char16_t>(value);
      read += kEscapeLength;
      continue;
    }
    text[write++] = text[read++];
  }
  text.resize(write);
}

}  // namespace

bool IsUTF8(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 3) return false;
  if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return true;
  std::size_t ascii = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++ascii;
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n && IsContinuation(bytes[i + 1])) {
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && IsContinuation(bytes[i + 1]) && IsContinuation(bytes[i + 2])) {
      i += 3;
    } else {
      return false;
    }
  }
  return ascii != n;
}

std::u16string DetectCharset(std::span<const std::uint8_t> bytes) {
  try {
    const std::u16string guess = GuessedCharset(bytes);
    const std::u16string declared = DeclaredCharset(DecodeBytes(bytes, guess));
    return FoldCase(declared.empty() ? guess : declared);
  } catch (const std::exception& e) {
    ShowDebugMessage(u"DetectCharset " + DescriptionOf(e), false);
    return u"gb2312";
  }
}

std::u16string BytesToBstr(std::span<const std::uint8_t> bytes, std::u16string_view charset) {
  std::u16string text;
  try {
    const std::u16string first = charset.empty() ? GuessedCharset(bytes) : UpperAscii(charset);
    text = DecodeBytes(bytes, first);
    if (charset.empty()) {
      // A declared "GBK" keeps a guessed "GB2312": only the first letters are compared.
      const std::u16string declared = UpperAscii(DeclaredCharset(text));
      if (!declared.empty() && declared.front() != first.front()) text = DecodeBytes(bytes, declared);
    }
    RemoveComments(text);
    UnescapeText(text);
  } catch (const std::exception& e) {
    ShowDebugMessage(u"BytesToBstr " + DescriptionOf(e), false);
  }
  return text;
}

std::u16string& UnescapeText(std::u16string& text) {
  // Both passes shorten the text in place; nothing in them can fail.
  ReplaceReferences(text);
  ReplaceEscapes(text);
  return text;
}

std::optional<std::vector<std::uint8_t>> StringToBytes(std::u16string_view text,
                                                       std::u16string_view charset) {
  try {
    // The converter writes no byte-order mark, so there is none to skip.
    return EncodeText(text, charset);
  } catch (const std::exception& e) {
    ShowDebugMessage(u"StringToBytes " + DescriptionOf(e) + std::u16string(text) + u" charset=" +
                         std::u16string(charset),
                     false);
    return std::nullopt;
  }
}

}  // namespace update
