#pragma once

#include <string>
#include <string_view>

namespace update {

// UTF-16 <-> UTF-8 at the edges (file names, stdout, command line).
// Malformed input never throws: it becomes U+FFFD.
[[nodiscard]] std::string ToUtf8(std::u16string_view text);
[[nodiscard]] std::u16string FromUtf8(std::string_view text);

}  // namespace update
