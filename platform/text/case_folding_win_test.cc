// The Windows backend folds by the table that the Linux build checks
// against ICU (case_folding_table_test.cc).
#include <gtest/gtest.h>

#include <string>

#include "platform/text/case_folding.h"
#include "platform/text/case_folding_table.h"

namespace update {
namespace {

TEST(CaseFoldingWin, FoldsEveryCodePointByTheIcuTable) {
  std::u16string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  const std::u16string folded = FoldCase(all);
  EXPECT_EQ(folded, FoldCaseByTable(all));
  EXPECT_NE(folded, all);
}

}  // namespace
}  // namespace update
