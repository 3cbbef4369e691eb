#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf.h"

// Shared by the fuzz targets: reading an input in parts, and property checks
// that stop the run so that libFuzzer keeps the input that broke them.
namespace update::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::update::fuzz::Fail(#condition, __FILE__, __LINE__))

using Bytes = std::span<const std::uint8_t>;

// Parts of an input separated by the byte 1F (hex, the unit separator), so
// that seeds stay readable text; missing parts are empty.
class Parts {
 public:
  explicit Parts(Bytes data) : rest_(data) {}

  Bytes Next() {
    std::size_t end = 0;
    while (end < rest_.size() && rest_[end] != 0x1F) ++end;
    const Bytes part = rest_.first(end);
    rest_ = rest_.subspan(end < rest_.size() ? end + 1 : end);
    return part;
  }
  // Everything not taken yet, separators included.
  [[nodiscard]] Bytes Rest() const { return rest_; }

 private:
  Bytes rest_;
};

inline std::string_view AsChars(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A part as text: UTF-8 (malformed bytes become U+FFFD), or, after a leading
// byte FF (hex), pairs of bytes as UTF-16 units, low byte first, so that lone
// surrogates and any unit can be reached.
inline std::u16string Text(Bytes bytes) {
  if (!bytes.empty() && bytes[0] == 0xFF) {
    std::u16string units;
    for (std::size_t i = 1; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return units;
  }
  return FromUtf8(AsChars(bytes));
}

}  // namespace update::fuzz
