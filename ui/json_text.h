#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace update {

// A JSON string literal (quotes included) of the text, in UTF-8. Control
// characters are escaped; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string JsonString(std::u16string_view text);
// The same written to `out` piece by piece, for texts that may be long.
void WriteJsonString(std::ostream& out, std::u16string_view text);

// The events both faces without a window write in JSON Lines.
[[nodiscard]] std::string JsonMessageEvent(std::u16string_view text);
[[nodiscard]] std::string JsonEndEvent(int exit_status);

}  // namespace update
