#pragma once

#include <string>
#include <string_view>

namespace update {

// How the make writes an entry's texts so that the updater reads back and
// fetches exactly the file they stand for.

// The address of a file below the published folder (`folder`: "" at the top,
// else "\data\img"): the base as typed, then each part percent-encoded where
// an address would misread it ("%", "#", "?", blanks, control characters,
// "\", quotes, brackets, ...) and the word the request agent takes out of
// every address. Other non-ASCII characters stay as they are: the request
// sends them as UTF-8.
[[nodiscard]] std::u16string EntryAddress(std::u16string_view base, std::u16string_view folder,
                                          std::u16string_view name);

// A path or name as it goes between its tags: what the page reader would
// turn into something else ("&#65;", "<!--", "-->", "\u0041") is written as
// a reference or escape that it turns back into the text itself.
[[nodiscard]] std::u16string PageValue(std::u16string_view text);

}  // namespace update
