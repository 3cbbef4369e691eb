#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Removes spaces (U+0020 only, not tabs or line breaks) at both ends.
[[nodiscard]] std::u16string TrimSpaces(std::u16string_view text);
// The same on the text itself, without a copy: for page-sized texts.
void TrimSpacesInPlace(std::u16string& text);

// Replaces every occurrence of `find`, left to right in one pass, comparing
// exactly. An empty `find` leaves the text as it is.
[[nodiscard]] std::u16string ReplaceAll(std::u16string_view text, std::u16string_view find,
                                        std::u16string_view replacement);

// Decimal digits of a number, as text.
[[nodiscard]] std::u16string DecimalText(long long value);

// The number a text of decimal digits writes, as the page's fields write
// numbers: digits only, at most 19 of them (they fit 64 bits), no leading
// zero; nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> DecimalNumber(std::u16string_view text);

}  // namespace update
