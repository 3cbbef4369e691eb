#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Reading a response's head as the request object gives it: "Name: value"
// lines, each followed by CR LF.

// The value of the first header of that name (any letter case), without the
// blanks around it; nothing when absent.
[[nodiscard]] std::optional<std::u16string> HeaderValue(std::u16string_view headers, std::u16string_view name);

// Where the part a 206 answer carries begins, from its Content-Range
// ("bytes 500-999/1000" gives 500); nothing for any other form.
[[nodiscard]] std::optional<std::uint64_t> ContentRangeStart(std::u16string_view content_range);

// What identifies the body's version for If-Range: a strong ETag, else
// Last-Modified; empty when the head has neither (a weak ETag never matches
// in If-Range, so it is no use).
[[nodiscard]] std::u16string RangeValidator(std::u16string_view headers);

}  // namespace update
