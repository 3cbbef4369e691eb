#include "ui/json_text.h"

#include <cstdio>

#include "platform/utf.h"

namespace update {

std::string JsonString(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string JsonMessageEvent(std::u16string_view text) {
  return R"({"event":"message","text":)" + JsonString(text) + "}";
}

std::string JsonEndEvent(int exit_status) {
  return R"({"event":"end","exit":)" + std::to_string(exit_status) + "}";
}

}  // namespace update
