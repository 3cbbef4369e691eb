// Case folding from the table made from ICU. LCMapStringEx(LCMAP_LOWERCASE)
// lower-cases, which is not folding: it leaves "ſ" (U+017F), "ς" and the
// small Cherokee letters as they are, where folding changes them.
#include "platform/text/case_folding.h"
#include "platform/text/case_folding_table.h"

namespace update {

std::u16string FoldCase(std::u16string_view text) { return FoldCaseByTable(text); }

}  // namespace update
