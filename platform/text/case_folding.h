#pragma once

#include <string>
#include <string_view>

namespace update {

// Unicode simple case folding, code point by code point. The result has the
// same length in code units as the text (a fold that would change the length
// keeps the original character), so positions found in it hold in the text.
[[nodiscard]] std::u16string FoldCase(std::u16string_view text);

}  // namespace update
