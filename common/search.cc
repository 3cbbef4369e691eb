#include "common/search.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/strings.h"
#include "platform/text/ascii.h"
#include "platform/text/case_folding.h"
#include "platform/errors/error.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

const std::u16string kInvalidCall = u"无效的过程调用或参数";

bool IsCjkIdeograph(char16_t c) { return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF); }

// Texts to find made of ASCII and CJK ideographs - every text the system
// searches for - are compared character by character: ideographs have no
// case, and the only characters that fold to an ASCII letter other than its
// two cases are the Kelvin sign (k) and the long s. So no folded copy of the
// text to search is needed.
bool FoldsSimply(std::u16string_view find) {
  for (const char16_t c : find) {
    if (c > 0x7F && !IsCjkIdeograph(c)) return false;
  }
  return true;
}

bool SameIgnoringCase(char16_t text, char16_t find_lower) {
  const char16_t lower = LowerAscii(text);
  return lower == find_lower || (find_lower == u'k' && text == 0x212A) || (find_lower == u's' && text == 0x017F);
}

bool HasAsciiLetter(std::u16string_view find) {
  for (const char16_t c : find) {
    if (LowerAscii(c) >= u'a' && LowerAscii(c) <= u'z') return true;
  }
  return false;
}

std::size_t FindIgnoringCase(std::u16string_view text, std::u16string_view find, std::size_t from) {
  if (!HasAsciiLetter(find)) return text.find(find, from);  // nothing in it has case
  std::u16string lower(find);
  for (char16_t& c : lower) c = LowerAscii(c);
  for (std::size_t at = from; at + lower.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < lower.size() && SameIgnoringCase(text[at + i], lower[i])) ++i;
    if (i == lower.size()) return at;
  }
  return std::u16string_view::npos;
}

std::int32_t Search(std::int32_t start, std::u16string_view text, std::u16string_view find,
                    std::int16_t compare) {
  if (start < 1) throw Error(kInvalidCall);
  if (compare != kBinaryCompare && compare != kTextCompare) throw Error(kInvalidCall);
  if (text.empty()) return 0;
  if (find.empty()) return start;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return 0;
  std::size_t at;
  if (compare == kBinaryCompare) {
    at = text.find(find, from);
  } else if (FoldsSimply(find)) {
    at = FindIgnoringCase(text, find, from);
  } else {
    at = FoldCase(text).find(FoldCase(find), from);
  }
  return at == std::u16string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

// The value of numeric text: optional blanks, sign, digits with a decimal
// point, exponent. Anything else is not numeric.
std::optional<double> NumericValue(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : TrimSpaces(text)) {
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  if (ascii.empty()) return std::nullopt;
  std::size_t i = (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < ascii.size() && ascii[i] != 'e' && ascii[i] != 'E'; ++i) {
    if (ascii[i] == '.' && !point) {
      point = true;
    } else if (ascii[i] >= '0' && ascii[i] <= '9') {
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  if (i < ascii.size()) {
    std::size_t j = i + 1;
    if (j < ascii.size() && (ascii[j] == '+' || ascii[j] == '-')) ++j;
    if (j == ascii.size()) return std::nullopt;
    for (; j < ascii.size(); ++j) {
      if (ascii[j] < '0' || ascii[j] > '9') return std::nullopt;
    }
  }
  return std::strtod(ascii.c_str(), nullptr);
}

// A comparison mode written as text, when it is one: 0, 1 or 2 after rounding
// half to even. Text outside the 16-bit range is an overflow.
std::optional<std::int16_t> ModeFromText(std::u16string_view third) {
  const std::optional<double> value = NumericValue(third);
  if (!value) return std::nullopt;
  const double rounded = std::nearbyint(*value);  // the default rounding is half to even
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw Error(u"溢出");
  const auto mode = static_cast<std::int16_t>(rounded);
  if (mode == 0 || mode == 1 || mode == 2) return mode;
  return std::nullopt;
}

std::u16string NumberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::u16string text(buffer, result.ptr);
  for (char16_t& c : text) {
    if (c == u'e') c = u'E';
  }
  return text;
}

void ReportFailure(const std::exception& e) {
  ShowDebugMessage(u"dinstr:" + DescriptionOf(e), false);
}

}  // namespace

std::int32_t dinstr(std::int32_t start, std::u16string_view text, std::u16string_view find,
                    std::int16_t compare) {
  try {
    return Search(start, text, find, compare);
  } catch (const std::exception& e) {
    ReportFailure(e);
    return Search(start, text, find, kBinaryCompare);
  }
}

std::int32_t dinstr(std::u16string_view first, std::u16string_view second,
                    std::u16string_view third, std::int16_t compare) {
  try {
    if (const auto mode = ModeFromText(third)) compare = *mode;
    return Search(1, first, second, compare);
  } catch (const std::exception& e) {
    ReportFailure(e);
    return Search(1, first, second, kBinaryCompare);
  }
}

std::int32_t dinstr(double first, std::u16string_view second, std::u16string_view third,
                    std::int16_t compare) {
  return dinstr(std::u16string_view(NumberText(first)), second, third, compare);
}

std::u16string GetSubMatch(const std::u16string& text, const std::u16string& pattern,
                           std::int16_t index) {
  RegExp re;
  re.Pattern = pattern;
  re.IgnoreCase = true;
  re.Global = index >= 0;
  if (index < 0 || index == 0) return re.FirstSubMatch(text).value_or(std::u16string());
  const auto matches = re.Execute(text);
  const std::size_t which = static_cast<std::size_t>(index);
  if (which >= matches.size()) return {};
  if (matches[which].SubMatches.empty()) throw Error(kInvalidCall);
  return matches[which].SubMatches[0];
}

std::u16string GetMatchCount(const std::u16string& text, const std::u16string& pattern) {
  RegExp re;
  re.Pattern = pattern;
  re.IgnoreCase = true;
  re.Global = true;
  return DecimalText(static_cast<long long>(re.Execute(text).size()));
}

bool IsPositiveInteger(const std::u16string& text) {
  RegExp re;
  re.Pattern = u"^[1-9]\\d{0,}$";
  re.IgnoreCase = false;
  re.Global = false;
  return re.Test(text);
}

void ShowDebugMessage(std::u16string_view /*message*/, bool /*show*/) {}

}  // namespace update
