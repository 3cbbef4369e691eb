#pragma once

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

}  // namespace update
