#include "common/ansi_code.h"

#include <array>
#include <string>
#include <vector>

#include "platform/text/text_stream.h"

namespace update {
namespace {

using CodeTable = std::array<std::int16_t, 0x10000>;

// Every unit is converted once, in one call: one conversion per character
// would cost a converter per character of a long text.
CodeTable MakeCodeTable() {
  CodeTable codes{};
  // Each unit is followed by U+0000, the only unit whose GBK bytes hold a 0,
  // to tell where its bytes end; it also leaves every surrogate unpaired.
  std::u16string units;
  units.reserve(2 * 0xFFFF);
  for (std::uint32_t u = 1; u <= 0xFFFF; ++u) {
    units.push_back(static_cast<char16_t>(u));
    units.push_back(u'\0');
  }
  const std::vector<std::uint8_t> bytes = EncodeText(units, kAnsiCharset);
  std::size_t at = 0;
  for (std::uint32_t u = 1; u <= 0xFFFF; ++u) {
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    switch (end - at) {
      case 1:
        codes[u] = bytes[at];
        break;
      case 2:
        codes[u] = static_cast<std::int16_t>(bytes[at] << 8 | bytes[at + 1]);
        break;
      default:
        codes[u] = '?';
    }
    at = end + 1;
  }
  return codes;
}

}  // namespace

std::int16_t AnsiCode(char16_t unit) {
  static const CodeTable codes = MakeCodeTable();
  return codes[unit];
}

}  // namespace update
