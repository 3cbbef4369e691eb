#include "platform/console/console.h"

namespace update {
namespace {

// C0 and C1 controls and DEL, but line breaks and tabs.
bool IsControl(char16_t c) {
  return (c < 0x20 && c != u'\n' && c != u'\r' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::u16string WithControlsShown(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string shown;
  shown.reserve(text.size());
  for (const char16_t c : text) {
    if (!IsControl(c)) {
      shown += c;
      continue;
    }
    shown += c < 0x80 ? u"\\x" : u"\\u00";
    shown += kHex[(c >> 4) & 0xF];
    shown += kHex[c & 0xF];
  }
  return shown;
}

}  // namespace update
