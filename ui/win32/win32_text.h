#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace update {

// The core's texts are UTF-16, as the system's wide texts are: only the
// character type differs.
[[nodiscard]] inline std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }
[[nodiscard]] inline std::u16string FromWide(std::wstring_view text) { return {text.begin(), text.end()}; }

[[nodiscard]] inline std::u16string WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return FromWide(text);
}

inline void SetWindowTextOf(HWND window, std::u16string_view text) { ::SetWindowTextW(window, Wide(text).c_str()); }

}  // namespace update
