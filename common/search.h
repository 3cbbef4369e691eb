#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// Comparison modes of `dinstr`.
inline constexpr std::int16_t kBinaryCompare = 0;  // code unit by code unit
inline constexpr std::int16_t kTextCompare = 1;    // Unicode case folding

// Substring search, 1-based; 0 when not found. An empty text to search gives
// 0, an empty text to find gives the start position.
//
// Position form: search `text` for `find` from `start` under `compare`.
// Text form: search `first` for `second` from 1; a `third` that is numeric
// text with the value 0, 1 or 2 (rounded half to even) replaces `compare`.
// A floating-point first argument selects the text form with its decimal text.
//
// A failing search (mode 2, which this search does not offer) hands
// "dinstr:" + description to ShowDebugMessage and is repeated with exact
// comparison; a failure of the repeat (a start below 1) raises Error.
[[nodiscard]] std::int32_t dinstr(std::int32_t start, std::u16string_view text,
                                  std::u16string_view find = {},
                                  std::int16_t compare = kTextCompare);
[[nodiscard]] std::int32_t dinstr(std::u16string_view first, std::u16string_view second,
                                  std::u16string_view third = {},
                                  std::int16_t compare = kTextCompare);
[[nodiscard]] std::int32_t dinstr(double first, std::u16string_view second,
                                  std::u16string_view third = {},
                                  std::int16_t compare = kTextCompare);

// Capture group 1 of match number `index` (all matches, counted from 0), or of
// the first match when `index` is negative; the empty text when there is no
// such match. Patterns ignore case. Raises Error for a pattern the engine
// rejects or one without a capture group.
[[nodiscard]] std::u16string GetSubMatch(const std::u16string& text, const std::u16string& pattern,
                                         std::int16_t index);

// The number of matches (patterns ignore case) in decimal digits.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string GetMatchCount(const std::u16string& text,
                                           const std::u16string& pattern);

// One or more ASCII digits, the first not "0"; nothing else.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] bool IsPositiveInteger(const std::u16string& text);

// The one sink of diagnostic texts. It shows and records nothing, whatever
// `show` says.
void ShowDebugMessage(std::u16string_view message, bool show);

}  // namespace update
