#pragma once

#include <string>
#include <string_view>

namespace update {

// A JSON string literal (quotes included) of the text, in UTF-8. Control
// characters are escaped; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string JsonString(std::u16string_view text);

}  // namespace update
