#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// The expiry time of a signed page, in its <expires> field: UTC in the
// ISO 8601 form "YYYY-MM-DDThh:mm:ssZ", so that a reader in any time zone
// reads the same moment.
using PageTime = std::chrono::sys_seconds;

[[nodiscard]] std::u16string PageTimeText(PageTime time);
// Nothing unless the text is exactly that form and a real moment.
[[nodiscard]] std::optional<PageTime> ParsePageTime(std::u16string_view text);

// The shortest and longest expiry the maker writes, in days.
inline constexpr int kMinExpiryDays = 1;
inline constexpr int kMaxExpiryDays = 3650;

}  // namespace update
