#pragma once

#include <string>
#include <string_view>

namespace update {

// A core path as the wide Win32 calls take it: made full ("." and ".." taken
// by the text, as Windows does), "/" as "\", and in the long form
// (\\?\C:\..., \\?\UNC\server\share\...) so that no MAX_PATH limit applies.
// For the Windows backends only.
[[nodiscard]] std::wstring LongPath(std::u16string_view path);

}  // namespace update
