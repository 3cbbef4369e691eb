#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace update {

// Longer than any ETag or date a server sends: a longer file is no validator
// of ours, and is not read (it may be huge).
inline constexpr std::size_t kMaxValidatorBytes = 4096;

// The validator kept in `path`; empty when there is none, it cannot be read
// or it is longer than kMaxValidatorBytes.
[[nodiscard]] std::u16string ReadDownloadValidator(std::u16string_view path);

// Keeps `validator` in `path` (its folder exists); an empty one
// removes the file. Never raises: a validator that cannot be kept is removed
// if it can be, and a download without one is begun again next time.
void KeepDownloadValidator(const std::u16string& path, std::u16string_view validator);

}  // namespace update
