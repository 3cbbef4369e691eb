#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/controls.h"

namespace update {

// A whole number from low to high, both ends included (each end about half as
// likely as each value between them). high - low must fit 16 bits; a negative
// sum comes back positive.
[[nodiscard]] std::int16_t RandomInt(std::int16_t low, std::int16_t high);

// The seconds from 1970-01-01 00:00:00 to now, both read on the local clock
// (no time-zone correction), in decimal, followed by "000" or, with
// `randomTail`, by RandomInt(1, 999) without leading zeros.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string GetTimeStamp(bool randomTail);

// A new random GUID as 36 characters: its 16 bytes in memory order, two
// upper-case hexadecimal digits each, grouped 8-4-4-4-12 by "-". The first
// three groups are therefore byte-reversed against the registry form. The
// empty text when the system gives no random bytes.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string NewGuidString();

// Asks every other process whose executable is named `name` ("app.bin") to
// end. Reports nothing, whether or not any was found or ended.
// Kept for completeness: nothing on the run path calls it.
void KillProcessByName(std::u16string_view name);

// Starts `rasdial <entry> /DISCONNECT`, then `rasdial <entry> <user>
// <password>`, each value one argument, without a shell and without waiting.
// Does nothing when rasdial is not on PATH; reports no failure. The password
// goes nowhere else.
// Kept for completeness: nothing on the run path calls it.
void RedialConnection(std::u16string_view entry, std::u16string_view user, std::u16string_view password);

// Decimal text (blanks at both ends, a sign, a fraction rounded half to
// even) as a signed 32-bit number. Beyond the range: 2147483647, or
// -2147483647 when the text's first character is "-". Anything else: 0.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::int32_t ParseLongClamped(std::u16string_view text);

// The GBK byte length n of the text without blanks at its ends lies in
// min..max; -1 as max means no upper limit, -1 as min no lower one.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] bool IsByteLenInRange(std::u16string_view text, std::int32_t min, std::int32_t max);

// Trims the box's text in the box, then tests it as IsByteLenInRange does.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] bool IsTextBoxByteLenInRange(TextBoxControl& box, std::int32_t min, std::int32_t max);

// The longest leading part of the text within `budget` bytes, counting 1 for
// a character with a GBK code from 1 to 127 and 2 for any other.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string LeftByBytes(std::u16string_view text, std::int32_t budget);

// Selects the first item whose text equals `value` exactly; without one the
// selection stays as it was.
// Kept for completeness: nothing on the run path calls it.
void SelectComboItem(ComboBoxControl& box, std::u16string_view value);

// Sets the window's small icon from the icon numbered `index` in the file.
// A failure goes unnoticed.
void SetSmallIcon(IconWindowControl& window, const std::u16string& file, std::int16_t index);

}  // namespace update
