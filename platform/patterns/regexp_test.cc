/*
 * Checks what RegExp and HeldPattern match, mostly through a table whose rows each become one
 * test. A row fills a RegExp, compares Execute's matched texts and, where listed, the first
 * match's groups, then requires Test to agree. Single tests cover offsets, a rejected pattern and
 * a very long lazy scan. The last test takes FirstSubMatch as the reference for Find, then walks a
 * text from match to match.
 */
#include "platform/patterns/regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/text/utf.h"

namespace update {
namespace {

struct Case {
  // Becomes the tail of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* name;
  std::u16string pattern;
  std::u16string text;
  bool ignore_case;
  bool global;
  std::vector<std::u16string> values;      // matched texts, in order
  // Empty leaves the groups unchecked, so a row cannot use it to demand that there are none.
  std::vector<std::u16string> first_subs;  // SubMatches of the first match
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RegExpTable : public ::testing::TestWithParam<Case> {};

TEST_P(RegExpTable, MatchesAsExpected) {
  const Case& c = GetParam();
  RegExp re;
  re.Pattern = c.pattern;
  re.IgnoreCase = c.ignore_case;
  re.Global = c.global;
  const auto matches = re.Execute(c.text);
  std::vector<std::u16string> values;
  for (const auto& m : matches) values.push_back(m.Value);
  EXPECT_EQ(values, c.values);
  if (!c.first_subs.empty()) {
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[0].SubMatches, c.first_subs);
  }
  EXPECT_EQ(re.Test(c.text), !c.values.empty());
}

// EmptyMatchesAdvance on "baa": the empty match at 0 moves the search to 1, "aa" ends at 3, and
// the search at 3, the text's length, still gives a last empty match. In the lone-surrogate row
// the literal is split because b is a hex digit and would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Semantics, RegExpTable,
    ::testing::Values(
        Case{"LazyCountedQuantifierStopsAtFirstClose", u"<a>(.{1,}?)</a>", u"<a>x</a><a>y</a>", true,
             false, {u"<a>x</a>"}, {u"x"}},
        Case{"GreedyCountedQuantifierRunsToLastClose", u"<a>(.{1,})</a>", u"<a>x</a><a>y</a>", true,
             false, {u"<a>x</a><a>y</a>"}, {u"x</a><a>y"}},
        Case{"GlobalFindsEveryMatchInOrder", u"<a>(.{1,}?)</a>", u"<a>x</a>-<a>y</a>", true, true,
             {u"<a>x</a>", u"<a>y</a>"}, {u"x"}},
        Case{"DotStopsAtLineFeed", u"<a>(.{1,}?)</a>", u"<a>x\ny</a>", true, false, {}, {}},
        Case{"DotCrossesCarriageReturn", u"<a>(.{1,}?)</a>", u"<a>x\ry</a>", true, false,
             {u"<a>x\ry</a>"}, {u"x\ry"}},
        Case{"AnyClassCrossesLines", u"<list>([\\s\\S]{1,}?)</list>", u"<list>\r\n<li>1</li>\n</list>",
             true, false, {u"<list>\r\n<li>1</li>\n</list>"}, {u"\r\n<li>1</li>\n"}},
        Case{"IgnoreCaseMatchesOtherCase", u"<version>(.{1,}?)</version>", u"<VERSION>2</Version>",
             true, false, {u"<VERSION>2</Version>"}, {u"2"}},
        Case{"IgnoreCaseFoldsBeyondAscii", u"ä", u"Ä", true, false, {u"Ä"}, {}},
        Case{"CaseSensitiveWhenAsked", u"abc", u"ABC", false, false, {}, {}},
        Case{"CaretAnchorsAtTextStartOnly", u"^b", u"a\nb", true, true, {}, {}},
        Case{"DollarAnchorsAtVeryEndOnly", u"a$", u"a\n", true, true, {}, {}},
        Case{"DollarAtEnd", u"b$", u"a\nb", true, true, {u"b"}, {}},
        Case{"UnsetGroupGivesEmptyText", u"(x)|(y)", u"y", true, false, {u"y"}, {u"", u"y"}},
        Case{"EmptyMatchesAdvance", u"a{0,}", u"baa", true, true, {u"", u"aa", u""}, {}},
        Case{"PositiveIntegerPattern", u"^[1-9]\\d{0,}$", u"10", false, false, {u"10"}, {}},
        Case{"PathPartsPattern", u"\\\\([^\\\\]{1,})", u"D:\\app\\sub\\", true, true,
             {u"\\app", u"\\sub"}, {u"app"}},
        Case{"ChineseText", u"<title>(.{1,}?)</title>", u"<TITLE>更新为1.2版本</TITLE>", true, false,
             {u"<TITLE>更新为1.2版本</TITLE>"}, {u"更新为1.2版本"}},
        Case{"LoneSurrogateInTextStillMatches", u"b", std::u16string(u"a\xD800" u"b"), true, false,
             {u"b"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegExp, GivesPositionsAndLengths) {
  RegExp re;
  re.Pattern = u"b+";
  re.Global = true;
  const auto matches = re.Execute(u"abbcb");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].FirstIndex, 1u);
  EXPECT_EQ(matches[0].Length, 2u);
  EXPECT_EQ(matches[1].FirstIndex, 4u);
}

TEST(RegExp, RejectedPatternRaisesReadableError) {
  RegExp re;
  re.Pattern = u"(unclosed";
  try {
    (void)re.Test(u"x");
    FAIL() << "no error raised";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find(u"正则表达式语法错误"), std::u16string::npos) << e.what();
  }
}

TEST(RegExp, FindsListInTenMillionCodeUnits) {
  std::u16string text = u"<html><list>";
  const std::u16string item = u"<li><url>http://h/a.dll</url><name>a.dll</name></li>\r\n";
  while (text.size() < 10'000'000) text += item;
  text += u"</list></html>";
  RegExp re;
  re.Pattern = u"<list>([\\s\\S]{1,}?)</list>";
  const auto matches = re.Execute(text);
  ASSERT_EQ(matches.size(), 1u);
  // The opening html and list tags take 12 code units and the closing ones 14; the group must be
  // everything between.
  EXPECT_EQ(matches[0].SubMatches[0].size(), text.size() - 12 - 14);
}

// A held pattern finds what the pattern object finds, in a valid text or
// one with a lone surrogate, from any offset, ignoring case or not.
TEST(HeldPattern, FindsWhatRegExpFinds) {
  const std::u16string texts[] = {u"<Url>http://h/a</URL> <url>second</url>", u"<url></url><url>x</url>",
                                  u"no tag here", std::u16string(u"<url>\xD800\u6587</url>"),
                                  std::u16string(u"\xDC00<url>\U0001F600</url>")};
  for (const bool ignore_case : {true, false}) {
    for (const std::u16string& text : texts) {
      RegExp re;
      re.Pattern = u"<url>([\\s\\S]{1,}?)</url>";
      re.IgnoreCase = ignore_case;
      // Built anew for each text, because the constructor fixes the UTF-16 mode that RegExp picks
      // by itself on every call.
      const HeldPattern held(re.Pattern, ignore_case, IsValidUtf16(text));
      const auto match = held.Find(text);
      const auto expected = re.FirstSubMatch(text);
      ASSERT_EQ(match.has_value(), expected.has_value()) << ToUtf8(text);
      if (match) {
        EXPECT_EQ(text.substr(match->group_begin, match->group_end - match->group_begin), *expected);
      }
    }
  }
  const std::u16string two = u"<url>a</url><url>b</url>";
  const HeldPattern held(u"<url>([\\s\\S]{1,}?)</url>", true, true);
  const auto first = held.Find(two);
  ASSERT_TRUE(first);
  // The first match ends at 12, so this search starts right at the second tag. It ends at 24, the
  // text's length, which is still a permitted start and finds nothing.
  const auto second = held.Find(two, first->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(two.substr(second->group_begin, second->group_end - second->group_begin), u"b");
  EXPECT_FALSE(held.Find(two, second->end));
  EXPECT_FALSE(IsValidUtf16(std::u16string(1, u'\xD800')));
  EXPECT_TRUE(IsValidUtf16(u"\U0001F600"));
  EXPECT_THROW(HeldPattern(u"(", true, true), Error);
  // A pattern without a group compiles; the error comes from Find, not from the constructor.
  EXPECT_THROW((void)HeldPattern(u"no group", true, true).Find(two), Error);
}

}  // namespace
}  // namespace update
