#include "platform/text/case_folding_table.h"

#include <algorithm>
#include <array>
#include <memory>

namespace update {
namespace {

// The fold of every code unit of the Basic Multilingual Plane, made once:
// a lookup per character keeps folding a long text cheap.
const std::array<char16_t, 0x10000>& BmpFolds() {
  static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
    auto folds = std::make_unique<std::array<char16_t, 0x10000>>();
    for (std::size_t c = 0; c < folds->size(); ++c) (*folds)[c] = static_cast<char16_t>(c);
    for (const CaseFold& fold : SimpleCaseFolds()) {
      if (fold.from < 0x10000) (*folds)[fold.from] = static_cast<char16_t>(fold.to);
    }
    return folds;
  }();
  return *table;
}

char32_t FoldSupplementary(char32_t c) {
  const auto folds = SimpleCaseFolds();
  const auto it = std::lower_bound(folds.begin(), folds.end(), c,
                                   [](const CaseFold& fold, char32_t value) { return fold.from < value; });
  return it != folds.end() && it->from == c ? it->to : c;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string FoldCaseByTable(std::u16string_view text) {
  const auto& bmp = BmpFolds();
  std::u16string folded(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      // The table holds only folds that keep the length: a pair stays a pair.
      const char32_t f = FoldSupplementary(c) - 0x10000;
      folded[i] = static_cast<char16_t>(0xD800 + (f >> 10));
      folded[i + 1] = static_cast<char16_t>(0xDC00 + (f & 0x3FF));
      ++i;
    } else {
      // An unpaired surrogate folds to itself in the table.
      folded[i] = bmp[u];
    }
  }
  return folded;
}

}  // namespace update
