/*
 * Trims, replaces and converts UTF-16 text without keeping state between calls; the two trims
 * share one rule, and number parsing reports bad input through an empty optional.
 */
#include "common/strings.h"

namespace update {

std::u16string TrimSpaces(std::u16string_view text) {
  const auto first = text.find_first_not_of(u' ');
  // Empty or all-space text stops here, since substr would throw for a start of npos.
  if (first == std::u16string_view::npos) return {};
  const auto last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

void TrimSpacesInPlace(std::u16string& text) {
  const auto first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) {
    text.clear();
    return;
  }
  // Cutting the tail first leaves fewer characters to shift when the front goes.
  text.erase(text.find_last_not_of(u' ') + 1);
  text.erase(0, first);
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view find,
                          std::u16string_view replacement) {
  // An empty match would never advance `from`, and the loop would not end.
  if (find.empty()) return std::u16string(text);
  std::u16string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(find); at != std::u16string_view::npos; at = text.find(find, from)) {
    result.append(text, from, at - from);
    result.append(replacement);
    // Resuming after the match in the source keeps inserted text from being searched again.
    from = at + find.size();
  }
  result.append(text, from);
  return result;
}

std::u16string DecimalText(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::optional<std::uint64_t> DecimalNumber(std::u16string_view text) {
  // Nineteen nines stay below 2^64, so the loop needs no overflow check. A lone "0" passes.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == u'0')) return std::nullopt;
  std::uint64_t number = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  return number;
}

}  // namespace update
