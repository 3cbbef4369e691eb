#pragma once

#include <span>
#include <string>
#include <string_view>

namespace update {

// Unicode simple case folding as a table, for backends without ICU; made
// from ICU by case_folding_table_gen.cc, so both backends fold alike.
struct CaseFold {
  char32_t from;
  char32_t to;
};

// Every code point whose fold differs from it and has its length in UTF-16
// code units, in ascending order of `from`.
[[nodiscard]] std::span<const CaseFold> SimpleCaseFolds();

// FoldCase (platform/text/case_folding.h) by the table: same length in code units,
// unpaired surrogates kept.
[[nodiscard]] std::u16string FoldCaseByTable(std::u16string_view text);

}  // namespace update
