/*
 * Builds JSON literals and small events from UTF-16 text: the text is converted to UTF-8, then
 * escaped byte by byte. JsonString returns the literal whole, while WriteJsonString streams the
 * same bytes in bounded pieces.
 */
#include "ui/json_text.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/text/utf.h"

namespace update {

namespace {

void AppendEscaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes of 0x80 and above would be negative where char is signed and
        // pass for controls, breaking multi-byte characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::string JsonString(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  AppendEscaped(out, utf8);
  out += '"';
  return out;
}

void WriteJsonString(std::ostream& out, std::u16string_view text) {
  // In pieces: a page's notes may be tens of MiB, and whole they would be
  // copied several times over on the way out.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string piece;
  out << '"';
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + kPiece);
    // Cut apart, each half would be converted alone and become U+FFFD. The piece is a full 65536
    // units here, so giving one back cannot empty it, and the half moves to the next piece.
    if (end < text.size() && IsHighSurrogate(text[end - 1])) --end;  // a pair stays whole
    piece.clear();
    AppendEscaped(piece, ToUtf8(text.substr(at, end - at)));
    out << piece;
    at = end;
  }
  out << '"';
}

std::string JsonMessageEvent(std::u16string_view text) {
  return R"({"event":"message","text":)" + JsonString(text) + "}";
}

std::string JsonEndEvent(int exit_status) {
  return R"({"event":"end","exit":)" + std::to_string(exit_status) + "}";
}

}  // namespace update
