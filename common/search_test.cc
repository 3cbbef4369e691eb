/*
 * Checks dinstr, GetSubMatch, GetMatchCount and IsPositiveInteger by their results. Table rows
 * drive the text form of dinstr, where the third text picks the mode, is ignored, or makes the
 * first attempt fail so that the exact repeat decides. Searching "C" in "abcABC" tells the modes
 * apart: 3 when case is ignored, 6 when exact.
 */
#include "common/search.h"

#include <gtest/gtest.h>

#include "platform/errors/error.h"

namespace update {
namespace {

struct TextFormCase {
  const char* name;
  std::u16string first, second, third;
  std::int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
// bytes.
void PrintTo(const TextFormCase& c, std::ostream* os) { *os << c.name; }

class DinstrTextForm : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(DinstrTextForm, Finds) {
  const auto& c = GetParam();
  EXPECT_EQ(dinstr(std::u16string_view(c.first), c.second, c.third), c.expected);
}

// "0.5" rounds to the even 0, the exact mode. "99999" exceeds 16 bits, so reading the mode throws
// before the first search and the handler searches exactly. "äö" is neither ASCII nor ideographs,
// so both texts are folded first.
INSTANTIATE_TEST_SUITE_P(
    Search, DinstrTextForm,
    ::testing::Values(
        TextFormCase{"DefaultIgnoresCase", u"abcABC", u"C", u"", 3},
        TextFormCase{"ZeroAsTextIsExact", u"abcABC", u"C", u"0", 6},
        TextFormCase{"OneAsTextIgnoresCase", u"abcABC", u"C", u" 1 ", 3},
        TextFormCase{"NonNumericThirdIsIgnored", u"abc", u"B", u"x", 2},
        TextFormCase{"OtherNumberIsIgnored", u"abc", u"B", u"7", 2},
        TextFormCase{"HalfRoundsToEvenZero", u"abcABC", u"C", u"0.5", 6},
        TextFormCase{"ModeTwoFallsBackToExact", u"abcABC", u"C", u"2", 6},
        TextFormCase{"OverflowFallsBackToExact", u"abcABC", u"C", u"99999", 6},
        TextFormCase{"CookieSeparator", u"id=1; path=/", u";", u"", 5},
        TextFormCase{"EmptyTextGivesZero", u"", u"a", u"", 0},
        TextFormCase{"EmptyFindGivesOne", u"abc", u"", u"", 1},
        TextFormCase{"NotFoundGivesZero", u"abc", u"d", u"", 0},
        TextFormCase{"CaseFoldingBeyondAscii", u"xÄÖ", u"äö", u"", 2},
        TextFormCase{"Chinese", u"更新遇到问题", u"问题", u"", 5},
        TextFormCase{"KelvinSignIsK", u"o\u212Aay", u"okay", u"", 1},
        TextFormCase{"LongSIsS", u"plea\u017Fe", u"PLEASE", u"", 1},
        TextFormCase{"ChineseWithAsciiLetters", u"页面ABC重载", u"abc重载", u"", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dinstr, PositionForm) {
  EXPECT_EQ(dinstr(4, u"abcabc", u"a"), 4);
  EXPECT_EQ(dinstr(1, u"content-encoding: gzip\r\n", u"Content-Encoding"), 1);
  EXPECT_EQ(dinstr(1, u"content-encoding: gzip\r\n", u"Content-Encoding", kBinaryCompare), 0);
  // An empty text to find returns the start before the start is checked against the length;
  // otherwise a start past the end, such as 7 in six characters, gives 0.
  EXPECT_EQ(dinstr(3, u"abc", u""), 3);
  EXPECT_EQ(dinstr(7, u"abcabc", u"a"), 0);
  EXPECT_EQ(dinstr(1, u"aada", u"a"), 1);
}

TEST(Dinstr, FloatingPointFirstArgumentIsSearchedAsText) {
  EXPECT_EQ(dinstr(1.5, u"."), 2);
  // The shortest decimal text of 2.0 is "2", so there is no point to find.
  EXPECT_EQ(dinstr(2.0, u"2"), 1);
  EXPECT_EQ(dinstr(2.0, u"."), 0);
}

TEST(Dinstr, StartBelowOneRaises) {
  // The repeat in the handler uses the same start, so its Error leaves dinstr.
  EXPECT_THROW((void)dinstr(0, u"abc", u"a"), Error);
}

TEST(GetSubMatch, PicksMatchByIndex) {
  const std::u16string text = u"<a>1</a><a>2</a>";
  // The lazy quantifier stops at the nearest closing tag; a greedy one would merge both elements
  // into one match.
  const std::u16string pattern = u"<a>(.{1,}?)</a>";
  EXPECT_EQ(GetSubMatch(text, pattern, -1), u"1");
  EXPECT_EQ(GetSubMatch(text, pattern, 0), u"1");
  EXPECT_EQ(GetSubMatch(text, pattern, 1), u"2");
  EXPECT_EQ(GetSubMatch(text, pattern, 2), u"");
}

TEST(GetSubMatch, IgnoresCaseAndGivesEmptyWhenNothingCaptured) {
  EXPECT_EQ(GetSubMatch(u"<VERSION>3</Version>", u"<version>(.{1,}?)</version>", -1), u"3");
  EXPECT_EQ(GetSubMatch(u"<b>x</b>", u"<version>(.{1,}?)</version>", -1), u"");
  EXPECT_EQ(GetSubMatch(u"y", u"(x)?y", -1), u"");
}

TEST(GetSubMatch, BadPatternsRaise) {
  EXPECT_THROW((void)GetSubMatch(u"abc", u"(b", -1), Error);
  EXPECT_THROW((void)GetSubMatch(u"abc", u"b", -1), Error);  // no group to give
}

TEST(GetMatchCount, CountsInDecimal) {
  EXPECT_EQ(GetMatchCount(u"xyz", u"a"), u"0");
  EXPECT_EQ(GetMatchCount(u"aXa", u"A"), u"2");
}

TEST(IsPositiveInteger, WholeTextMustBeDigitsWithoutLeadingZero) {
  for (const char16_t* yes : {u"1", u"10", u"9876543210"}) EXPECT_TRUE(IsPositiveInteger(yes));
  // "1\n" needs $ to match at the very end, and the Arabic-Indic digit needs \d to mean ASCII
  // digits.
  for (const char16_t* no : {u"0", u"01", u"", u"+1", u"-1", u"1 ", u"1.0", u"1\n", u"١"}) {
    EXPECT_FALSE(IsPositiveInteger(no));
  }
}

}  // namespace
}  // namespace update
