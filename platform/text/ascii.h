#pragma once

#include <string>

namespace update {

// The letter case of ASCII letters only, whatever the locale: for protocol
// words, header and charset names, and typed answers.
[[nodiscard]] constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

[[nodiscard]] inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}
[[nodiscard]] inline std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text) c = LowerAscii(c);
  return text;
}

}  // namespace update
