/*
 * Fixes the edge cases of the text helpers: which blanks are trimmed, how overlapping matches are
 * replaced, and which digit texts count as numbers.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace update {
namespace {

TEST(Strings, TrimRemovesSpacesOnly) {
  EXPECT_EQ(TrimSpaces(u"  a b  "), u"a b");
  EXPECT_EQ(TrimSpaces(u"   "), u"");
  EXPECT_EQ(TrimSpaces(u"\ta\r\n"), u"\ta\r\n");
}

TEST(Strings, TrimInPlaceRemovesWhatTrimRemoves) {
  // Blank and empty texts take the early exit in both functions; the others reach the cutting
  // steps.
  for (const std::u16string_view text : {u"  a b  ", u"   ", u"", u"\ta\r\n", u"x", u" x", u"x "}) {
    std::u16string trimmed(text);
    TrimSpacesInPlace(trimmed);
    EXPECT_EQ(trimmed, TrimSpaces(text));
  }
}

TEST(Strings, ReplaceAllIsOnePassLeftToRight) {
  // Of the three backslashes before y, the first two become one and the third stays, leaving two.
  EXPECT_EQ(ReplaceAll(u"D:\\\\x\\\\\\y", u"\\\\", u"\\"), u"D:\\x\\\\y");
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(ReplaceAll(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(ReplaceAll(u"abc", u"B", u"x"), u"abc");
}

}  // namespace
TEST(DecimalNumber, DigitsAsThePageWritesThemOrNothing) {
  EXPECT_EQ(DecimalNumber(u"0"), 0u);
  EXPECT_EQ(DecimalNumber(u"173"), 173u);
  EXPECT_EQ(DecimalNumber(u"9999999999999999999"), 9999999999999999999u);
  // The last text would fit 64 bits but has 20 digits, so its length alone refuses it.
  for (const std::u16string_view refused : {u"", u"01", u"-1", u"+1", u"12a", u" 1", u"1.5", u"10000000000000000000"}) {
    EXPECT_EQ(DecimalNumber(refused), std::nullopt) << ToUtf8(std::u16string(refused));
  }
}

}  // namespace update
