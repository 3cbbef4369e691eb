// The table the backends without ICU fold by, against ICU itself.
#include "platform/text/case_folding_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/case_folding.h"

namespace update {
namespace {

// U+10400 leaves 0x400 after the subtraction and becomes the pair D801 DC00. A surrogate value is
// below 0x10000, so it comes back as one lone unit.
std::u16string Utf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

TEST(CaseFoldingTable, FoldsEveryCodePointAsIcuDoes) {
  int checked_folds = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::u16string text = Utf16(c);  // unpaired surrogates included
    const std::u16string expected = FoldCase(text);
    ASSERT_EQ(FoldCaseByTable(text), expected) << "U+" << std::hex << static_cast<unsigned>(c);
    if (expected != text) ++checked_folds;
  }
  // A table entry that folds to itself, or a repeated one, would pass the loop above but make the
  // table larger than this count.
  EXPECT_EQ(static_cast<std::size_t>(checked_folds), SimpleCaseFolds().size());
}

// Here the high surrogate stands before "İ", so it must not be joined with the low one further on.
TEST(CaseFoldingTable, FoldsMixedTextAsIcuDoes) {
  const std::u16string text = std::u16string(u"ÄÖΣς ſK Ꭰ ǅ \U00010400x\U0001E921") + char16_t(0xD800) + u"İ" +
                              char16_t(0xDC00) + u"ẞ中ﬀ";
  EXPECT_EQ(FoldCaseByTable(text), FoldCase(text));
  EXPECT_EQ(FoldCaseByTable(text).size(), text.size());
}

// The binary search for supplementary code points relies on this order.
TEST(CaseFoldingTable, IsInAscendingOrder) {
  const auto folds = SimpleCaseFolds();
  for (std::size_t i = 1; i < folds.size(); ++i) ASSERT_LT(folds[i - 1].from, folds[i].from) << i;
}

}  // namespace
}  // namespace update
