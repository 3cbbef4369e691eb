#include "common/misc.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/ansi_code.h"
#include "common/strings.h"
#include "platform/system/clock.h"
#include "platform/processes/processes.h"
#include "platform/processes/program_runner.h"
#include "platform/crypto/system_random.h"

namespace update {
namespace {

// Seeded once from the system's entropy: reseeding from the clock on every
// call gives equal numbers to calls in the same clock tick.
std::mt19937& Generator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

bool AllDigits(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// Counted in 64 bits: texts of any length.
std::int64_t ByteLength(std::u16string_view text) {
  std::int64_t n = 0;
  for (const char16_t unit : text) n += AnsiByteCount(AnsiCode(unit));
  return n;
}

}  // namespace

std::int16_t RandomInt(std::int16_t low, std::int16_t high) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double r = uniform(Generator());
  const auto span = static_cast<std::int16_t>(high - low);
  const auto scaled = static_cast<std::int32_t>(std::nearbyint(r * span));  // halves to even
  return static_cast<std::int16_t>(std::abs(scaled + low));
}

std::u16string GetTimeStamp(bool randomTail) {
  const std::int64_t seconds = LocalClockSeconds();
  return DecimalText(seconds) + (randomTail ? DecimalText(RandomInt(1, 999)) : u"000");
}

std::u16string NewGuidString() {
  std::array<std::uint8_t, 16> bytes{};
  if (!FillRandomBytes(bytes)) return {};
  // A version-4 GUID, as the system makes them: the version goes in the top
  // bits of the third field, which is stored low byte first (so byte 7), the
  // variant in byte 8.
  bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(u'-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

void KillProcessByName(std::u16string_view name) {
  for (const int pid : ProcessIdsNamed(name)) TerminateProcess(pid);
}

void RedialConnection(std::u16string_view entry, std::u16string_view user, std::u16string_view password) {
  static constexpr std::u16string_view kDialer = u"rasdial";
  if (!ProgramOnPath(kDialer)) return;
  if (!StartProgram(kDialer, {std::u16string(entry), u"/DISCONNECT"})) return;
  (void)StartProgram(kDialer, {std::u16string(entry), std::u16string(user), std::u16string(password)});
}

std::int32_t ParseLongClamped(std::u16string_view text) {
  constexpr std::uint64_t kLargest = 2147483647;
  const std::u16string trimmed = TrimSpaces(text);
  std::u16string_view rest = trimmed;
  bool negative = false;
  if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) {
    negative = rest.front() == u'-';
    rest.remove_prefix(1);
  }
  const auto point = rest.find(u'.');
  const std::u16string_view whole = rest.substr(0, point);
  const std::u16string_view fraction = point == std::u16string_view::npos ? u"" : rest.substr(point + 1);
  if (whole.size() + fraction.size() == 0 || !AllDigits(whole) || !AllDigits(fraction)) return 0;

  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (const char16_t digit : whole) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - u'0');
    if (magnitude > 2 * kLargest) {
      beyond = true;
      break;
    }
  }
  if (!beyond && !fraction.empty()) {
    // Rounded on the digits themselves: exact for fractions of any length.
    const bool above_half = fraction.front() > u'5' ||
                            (fraction.front() == u'5' && fraction.find_first_not_of(u'0', 1) != std::u16string_view::npos);
    const bool half = fraction.front() == u'5' && !above_half;
    if (above_half || (half && magnitude % 2 == 1)) ++magnitude;
  }
  if (beyond || magnitude > (negative ? kLargest + 1 : kLargest)) {
    // The sign of the clamp comes from the text's very first character, so a
    // blank in front of "-" gives the positive clamp.
    return !text.empty() && text.front() == u'-' ? -static_cast<std::int32_t>(kLargest)
                                                  : static_cast<std::int32_t>(kLargest);
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

bool IsByteLenInRange(std::u16string_view text, std::int32_t min, std::int32_t max) {
  const std::int64_t n = ByteLength(TrimSpaces(text));
  return (min == -1 || n >= min) && (max == -1 || n <= max);
}

bool IsTextBoxByteLenInRange(TextBoxControl& box, std::int32_t min, std::int32_t max) {
  box.SetText(TrimSpaces(box.Text()));
  return IsByteLenInRange(box.Text(), min, max);
}

std::u16string LeftByBytes(std::u16string_view text, std::int32_t budget) {
  std::int64_t count = 0;
  std::size_t length = 0;
  for (; length < text.size(); ++length) {
    const std::int16_t code = AnsiCode(text[length]);
    count += code >= 1 && code <= 127 ? 1 : 2;
    if (count > budget) break;
  }
  return std::u16string(text.substr(0, length));
}

void SelectComboItem(ComboBoxControl& box, std::u16string_view value) {
  const int count = box.ListCount();
  for (int i = 0; i < count; ++i) {
    if (box.List(i) == value) {
      box.SetListIndex(i);
      return;
    }
  }
}

void SetSmallIcon(IconWindowControl& window, const std::u16string& file, std::int16_t index) {
  try {
    window.SetSmallIcon(file, index);
  } catch (...) {
    // A window without its small icon still works.
  }
}

}  // namespace update
