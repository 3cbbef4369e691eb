/*
 * Copies the text, then overwrites in place each code point whose ICU simple fold differs and
 * fills equally many code units.
 */
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "platform/text/case_folding.h"

namespace update {

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past one code point, so i - start is 1 or 2; an unpaired surrogate comes out as
    // itself.
    U16_NEXT(text.data(), i, length, c);
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (f == c || U16_LENGTH(f) != i - start) continue;
    int32_t at = start;
    UBool unused = false;
    U16_APPEND(reinterpret_cast<UChar*>(folded.data()), at, length, f, unused);
    (void)unused;
  }
  return folded;
}

}  // namespace update
