/*
 * Checks what common/misc.h declares apart from ending processes and dialling. The larger groups
 * are tables: a case struct holds the input and the expected result, INSTANTIATE_TEST_SUITE_P
 * hands each row to one TEST_P body, and the row's name becomes part of the test's name. Functions
 * that work on a control run against small fakes that keep their state in memory, and the test
 * reads the outcome back from the fake. Random and clock results have no fixed value, so those
 * tests check ranges, layout and distinctness instead.
 */
#include "common/misc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/strings.h"
#include "platform/text/utf.h"
#include "testing/environment.h"

namespace update {
namespace {

TEST(RandomInt, StaysInItsRangeAndReachesBothEnds) {
  std::set<int> seen;
  // Each end is half as likely as a value between them, so 1 and 4 come up in about one draw of
  // six. Over 20,000 draws the chance of missing either one is negligible, which lets the test
  // demand all four values.
  for (int i = 0; i < 20000; ++i) {
    const int value = RandomInt(1, 4);
    ASSERT_GE(value, 1);
    ASSERT_LE(value, 4);
    seen.insert(value);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));
  for (int i = 0; i < 1000; ++i) {
    const int value = RandomInt(0, 9999);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 9999);
  }
  // With low equal to high one value is left, so this result is exact.
  EXPECT_EQ(RandomInt(7, 7), 7);
}

TEST(RandomInt, CallsInQuickSuccessionDiffer) {
  std::set<int> seen;
  for (int i = 0; i < 50; ++i) seen.insert(RandomInt(0, 9999));
  // 50 draws make 1225 pairs, each equal with a chance of about 1 in 10,000, so even one repeat is
  // unusual. A bound of 40 leaves room for chance, yet fails a generator that starts over from the
  // same state on each call.
  EXPECT_GT(seen.size(), 40u);
}

TEST(RandomInt, NegativeSumsComeBackPositive) {
  for (int i = 0; i < 200; ++i) {
    // The draw lies in -5..-3 and loses its sign, so the bounds swap: -5 becomes the upper limit 5
    // and -3 the lower limit 3.
    const int value = RandomInt(-5, -3);
    EXPECT_GE(value, 3);
    EXPECT_LE(value, 5);
  }
}

// Sets an environment variable for the life of the object (TZ is read again
// at once), then puts back what was there.
using testing::ScopedEnvironment;

// The UTF-8 form can be streamed into failure messages and read by std::stoll, neither of which
// takes a char16_t string.
std::string Narrow(const std::u16string& text) { return ToUtf8(text); }

// True for an empty text as well, so the callers check the length first. It is needed before
// std::stoll, which would accept leading blanks and a sign and stop quietly at a letter.
bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct ZoneCase {
  const char* name;
  const char* tz;
  std::int64_t offset;  // seconds the local clock is ahead of UTC
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure, not the raw bytes of the struct.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class GetTimeStampZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(GetTimeStampZones, CountsLocalSecondsThenTheTail) {
  const auto& c = GetParam();
  // Must be in place before the first stamp is taken. The destructor restores TZ even when an
  // ASSERT below leaves the test early.
  ScopedEnvironment zone("TZ", c.tz);
  // time() counts in UTC, so adding the offset gives the local clock's count: 1000000000 in the
  // zone eight hours east becomes 1000028800. The readings before and after the calls enclose the
  // seconds in both stamps.
  const std::int64_t before = static_cast<std::int64_t>(::time(nullptr)) + c.offset;
  const std::string plain = Narrow(GetTimeStamp(false));
  const std::string tailed = Narrow(GetTimeStamp(true));
  const std::int64_t after = static_cast<std::int64_t>(::time(nullptr)) + c.offset;
  const std::size_t digits = std::to_string(before).size();
  // The stamps are split at this digit count, which works only if the count of seconds did not
  // gain a digit during the test.
  ASSERT_EQ(std::to_string(after).size(), digits);

  ASSERT_EQ(plain.size(), digits + 3) << plain;
  EXPECT_TRUE(plain.ends_with("000")) << plain;
  ASSERT_TRUE(AllDigits(plain)) << plain;
  const std::int64_t seconds = std::stoll(plain.substr(0, digits));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  // The tail has no leading zeros, so it adds one to three digits: 7 adds "7" and 999 adds "999".
  ASSERT_GE(tailed.size(), digits + 1) << tailed;
  ASSERT_LE(tailed.size(), digits + 3) << tailed;
  ASSERT_TRUE(AllDigits(tailed)) << tailed;
  // The tailed stamp was taken after the plain one, so its seconds can't be smaller than those.
  EXPECT_GE(std::stoll(tailed.substr(0, digits)), seconds);
  EXPECT_LE(std::stoll(tailed.substr(0, digits)), after);
  const std::string tail = tailed.substr(digits);
  EXPECT_NE(tail.front(), '0') << tailed;
  EXPECT_GE(std::stoi(tail), 1);
  EXPECT_LE(std::stoi(tail), 999);
}

// POSIX zone names count west of Greenwich as positive.
INSTANTIATE_TEST_SUITE_P(
    Misc, GetTimeStampZones,
    ::testing::Values(ZoneCase{"Utc", "UTC0", 0}, ZoneCase{"EightHoursEast", "CST-8", 8 * 3600},
                      ZoneCase{"FiveHoursWest", "EST5", -5 * 3600},
                      ZoneCase{"HalfHourZone", "IST-5:30", 5 * 3600 + 1800}),
    [](const auto& info) { return std::string(info.param.name); });

bool IsUpperHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

TEST(NewGuidString, FiveGroupsOfUpperCaseHexInMemoryOrder) {
  for (int i = 0; i < 100; ++i) {
    const std::u16string guid = NewGuidString();
    ASSERT_EQ(guid.size(), 36u) << Narrow(guid);
    for (std::size_t at = 0; at < guid.size(); ++at) {
      // 32 digits and 4 dashes make 36 characters; groups of 8, 4, 4 and 4 digits put the dashes
      // at 8, 13, 18 and 23.
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        ASSERT_EQ(guid[at], u'-') << Narrow(guid);
      } else {
        ASSERT_TRUE(IsUpperHex(guid[at])) << Narrow(guid);
      }
    }
    // The version lives in the high half of the third field, which memory
    // holds low byte first: byte 7, the second pair of the third group.
    EXPECT_EQ(guid[16], u'4') << Narrow(guid);
    // Index 19 opens the fourth group, which is byte 8. A random GUID has the top two bits 10
    // there, so the first digit is one of 8, 9, A or B.
    EXPECT_NE(std::u16string_view(u"89AB").find(guid[19]), std::u16string_view::npos) << Narrow(guid);
  }
}

TEST(NewGuidString, EveryCallGivesANewOne) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(NewGuidString());
  // A set keeps equal texts once, so a repeated GUID, or a second empty text from failed calls,
  // would lower the count.
  EXPECT_EQ(seen.size(), 2000u);
}

struct ParseCase {
  const char* name;
  std::u16string text;
  std::int32_t expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseLongClampedCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLongClampedCases, Converts) {
  const auto& c = GetParam();
  EXPECT_EQ(ParseLongClamped(c.text), c.expected);
}

// Rounding comes before the range check: -2147483648.5 goes to the even -2147483648 and fits,
// while -2147483648.6 goes to -2147483649 and is clamped to -2147483647. The clamp's sign comes
// from the very first character, so a blank ahead of "-3000000000" gives the positive limit. The
// smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Misc, ParseLongClampedCases,
    ::testing::Values(
        ParseCase{"Plain", u"123", 123},
        ParseCase{"BlanksAndSign", u"  -45  ", -45},
        ParseCase{"PlusSign", u"+7", 7},
        ParseCase{"LeadingZeros", u"000000000000000000000042", 42},
        ParseCase{"Largest", u"2147483647", 2147483647},
        ParseCase{"Smallest", u"-2147483648", -2147483647 - 1},
        ParseCase{"JustAboveTheRange", u"2147483648", 2147483647},
        ParseCase{"JustBelowTheRange", u"-2147483649", -2147483647},
        ParseCase{"FarAbove", u"99999999999999999999999", 2147483647},
        ParseCase{"FarBelow", u"-99999999999999999999999", -2147483647},
        ParseCase{"BlankBeforeMinusGivesThePositiveClamp", u" -3000000000", 2147483647},
        ParseCase{"HalfToEvenDown", u"2.5", 2},
        ParseCase{"HalfToEvenUp", u"3.5", 4},
        ParseCase{"NegativeHalf", u"-2.5", -2},
        ParseCase{"AboveHalf", u"2.51", 3},
        ParseCase{"BelowHalf", u"2.4999", 2},
        ParseCase{"JustAboveHalfInALongFraction", u"0.50000000000000000000001", 1},
        ParseCase{"FractionAlone", u".6", 1},
        ParseCase{"PointAtTheEnd", u"5.", 5},
        ParseCase{"RoundsOutOfTheRange", u"2147483647.5", 2147483647},
        ParseCase{"RoundsToTheSmallest", u"-2147483648.5", -2147483647 - 1},
        ParseCase{"RoundsBelowTheRange", u"-2147483648.6", -2147483647},
        ParseCase{"Empty", u"", 0},
        ParseCase{"Blanks", u"   ", 0},
        ParseCase{"Letters", u"abc", 0},
        ParseCase{"TrailingLetter", u"12a", 0},
        ParseCase{"SignAlone", u"-", 0},
        ParseCase{"PointAlone", u".", 0},
        ParseCase{"BlankAfterSign", u"- 5", 0},
        ParseCase{"TabIsNoBlank", u"\t5", 0},
        ParseCase{"ThousandsSeparator", u"1,000", 0},
        ParseCase{"Exponent", u"1e3", 0},
        ParseCase{"TwoPoints", u"1.2.3", 0},
        ParseCase{"FullWidthDigits", u"１２", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 40,000 characters: beyond what a 16-bit count can hold.
const std::u16string kLongChinese(40000, u'中');

struct ByteRangeCase {
  const char* name;
  std::u16string text;
  std::int32_t min;
  std::int32_t max;
  bool expected;
};

void PrintTo(const ByteRangeCase& c, std::ostream* os) { *os << c.name; }

class IsByteLenInRangeCases : public ::testing::TestWithParam<ByteRangeCase> {};

TEST_P(IsByteLenInRangeCases, CountsGbkBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(IsByteLenInRange(c.text, c.min, c.max), c.expected);
}

// "中a" is 2 + 1 = 3 bytes. "  a  " has five characters but only one byte after trimming, so it
// misses a minimum of 2. The euro sign counts 1 here, whereas LeftByBytes counts it as 2; the two
// functions must not be made to share one counting rule.
INSTANTIATE_TEST_SUITE_P(
    Misc, IsByteLenInRangeCases,
    ::testing::Values(
        ByteRangeCase{"OneChineseCharacterIsTwoBytes", u"中", 2, 4, true},
        ByteRangeCase{"FourLetters", u"abcd", 2, 4, true},
        ByteRangeCase{"FiveLetters", u"abcde", 2, 4, false},
        ByteRangeCase{"ThreeChineseCharacters", u"中文字", 2, 4, false},
        ByteRangeCase{"BlanksAtTheEndsDoNotCount", u"  ab  ", 2, 4, true},
        ByteRangeCase{"BlanksDoNotMakeUpTheMinimum", u"  a  ", 2, 4, false},
        ByteRangeCase{"BlanksInsideCount", u"a  b", 4, 4, true},
        ByteRangeCase{"NoLimits", u"", -1, -1, true},
        ByteRangeCase{"NoUpperLimitAbove", u"abc", 3, -1, true},
        ByteRangeCase{"NoUpperLimitBelow", u"ab", 3, -1, false},
        ByteRangeCase{"NoLowerLimitBelow", u"abc", -1, 3, true},
        ByteRangeCase{"NoLowerLimitAbove", u"中文", -1, 3, false},
        ByteRangeCase{"MixedText", u"中a", 3, 3, true},
        ByteRangeCase{"EuroSignIsOneByte", u"€", 1, 1, true},
        ByteRangeCase{"CharacterGbkLacksIsOneQuestionMark", u"\u0080", 1, 1, true},
        ByteRangeCase{"LongText", kLongChinese, 80000, 80000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the text as a real box would, so that a test can see what was written back.
class FakeTextBox : public TextBoxControl {
 public:
  explicit FakeTextBox(std::u16string text) : text_(std::move(text)) {}
  std::u16string Text() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }

 private:
  std::u16string text_;
};

struct TextBoxCase {
  const char* name;
  std::u16string text;
  std::int32_t min;
  std::int32_t max;
  bool expected;
  // The trimmed text is expected in the box even when the length test fails: " abcd" becomes
  // "abcd", whose 4 bytes exceed the maximum of 3.
  std::u16string text_after;
};

void PrintTo(const TextBoxCase& c, std::ostream* os) { *os << c.name; }

class IsTextBoxByteLenInRangeCases : public ::testing::TestWithParam<TextBoxCase> {};

TEST_P(IsTextBoxByteLenInRangeCases, TrimsTheBoxThenTests) {
  const auto& c = GetParam();
  FakeTextBox box(c.text);
  EXPECT_EQ(IsTextBoxByteLenInRange(box, c.min, c.max), c.expected);
  EXPECT_EQ(box.Text(), c.text_after);
}

INSTANTIATE_TEST_SUITE_P(
    Misc, IsTextBoxByteLenInRangeCases,
    ::testing::Values(TextBoxCase{"InRange", u"  中a  ", 3, 3, true, u"中a"},
                      TextBoxCase{"TooLong", u" abcd", 2, 3, false, u"abcd"},
                      TextBoxCase{"OnlyBlanks", u"   ", 1, -1, false, u""},
                      TextBoxCase{"NothingToTrim", u"a b", -1, 3, true, u"a b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LeftCase {
  const char* name;
  std::u16string text;
  std::int32_t budget;
  std::u16string expected;
};

void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class LeftByBytesCases : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftByBytesCases, KeepsTheLongestPrefixWithinTheBudget) {
  const auto& c = GetParam();
  EXPECT_EQ(LeftByBytes(c.text, c.budget), c.expected);
}

// "中a文b" with a budget of 3 takes 2 + 1 and then has nothing left for "文". NUL and the euro sign
// lie outside the codes 1 to 127 and so cost 2. Rows with a NUL give the length explicitly, since
// a string built from the pointer alone would end at it. In the last row 79999 / 2 leaves 39999
// whole characters and one unused byte.
INSTANTIATE_TEST_SUITE_P(
    Misc, LeftByBytesCases,
    ::testing::Values(
        LeftCase{"ChineseThenLetter", u"中a文b", 3, u"中a"},
        LeftCase{"Letters", u"abcdef", 3, u"abc"},
        LeftCase{"ChineseDoesNotFitOne", u"中文", 1, u""},
        LeftCase{"ChineseFitsTwo", u"中文", 2, u"中"},
        LeftCase{"HalfACharacterIsNotTaken", u"中文", 3, u"中"},
        LeftCase{"WholeText", u"ab中", 10, u"ab中"},
        LeftCase{"Empty", u"", 5, u""},
        LeftCase{"ZeroBudget", u"abc", 0, u""},
        LeftCase{"NegativeBudget", u"abc", -1, u""},
        LeftCase{"EuroSignCountsTwo", u"€a", 2, u"€"},
        LeftCase{"NulCountsTwo", std::u16string(u"\0a", 2), 2, std::u16string(1, u'\0')},
        LeftCase{"NulDoesNotFitOne", std::u16string(u"\0a", 2), 1, u""},
        LeftCase{"LongTextStopsEarly", std::u16string(40000, u'a') + u"中", 40001, std::u16string(40000, u'a')},
        LeftCase{"LongTextWhole", kLongChinese, 80000, kLongChinese},
        LeftCase{"LongTextCut", kLongChinese, 79999, std::u16string(39999, u'中')}),
    [](const auto& info) { return std::string(info.param.name); });

class FakeComboBox : public ComboBoxControl {
 public:
  FakeComboBox(std::vector<std::u16string> items, int index) : items_(std::move(items)), index_(index) {}
  int ListCount() const override { return static_cast<int>(items_.size()); }
  // at() throws for an index outside the list, so a search that runs past the last item fails the
  // test.
  std::u16string List(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
  int ListIndex() const override { return index_; }
  void SetListIndex(int index) override { index_ = index; }

 private:
  std::vector<std::u16string> items_;
  int index_;
};

struct ComboCase {
  const char* name;
  std::u16string value;
  int initial;
  int expected;
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.name; }

class SelectComboItemCases : public ::testing::TestWithParam<ComboCase> {};

TEST_P(SelectComboItemCases, SelectsTheFirstEqualItem) {
  const auto& c = GetParam();
  // The two equal items at 1 and 2 show that the first one wins, and the empty item at 4 shows
  // that an empty value is looked up like any other.
  FakeComboBox box({u"a", u"b", u"b", u"中", u""}, c.initial);
  SelectComboItem(box, c.value);
  EXPECT_EQ(box.ListIndex(), c.expected);
}

// An index of -1 stands for no selection. The rows without a match start from different
// selections, to show that the old one is kept and not reset; "a " finds nothing because blanks
// are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Misc, SelectComboItemCases,
    ::testing::Values(ComboCase{"FirstOfTwoEqualItems", u"b", 0, 1},
                      ComboCase{"Chinese", u"中", -1, 3},
                      ComboCase{"EmptyItem", u"", 0, 4},
                      ComboCase{"LetterCaseCounts", u"B", 0, 0},
                      ComboCase{"NoMatchKeepsTheSelection", u"x", 2, 2},
                      ComboCase{"NoMatchKeepsNoSelection", u"a ", -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

class FakeIconWindow : public IconWindowControl {
 public:
  explicit FakeIconWindow(bool fails) : fails_(fails) {}
  void SetSmallIcon(const std::u16string& file, std::int16_t index) override {
    // The arguments are stored before the throw, so the test can tell a swallowed failure from a
    // call that was never made.
    file_ = file;
    index_ = index;
    if (fails_) throw std::runtime_error("no such icon");
  }
  std::u16string file_;
  std::int16_t index_ = -1;

 private:
  bool fails_;
};

TEST(SetSmallIcon, HandsTheIconToTheWindowAndSwallowsFailures) {
  FakeIconWindow window(false);
  SetSmallIcon(window, u"\\opt\\app\\update.exe", 2);
  EXPECT_EQ(window.file_, u"\\opt\\app\\update.exe");
  EXPECT_EQ(window.index_, 2);

  FakeIconWindow failing(true);
  EXPECT_NO_THROW(SetSmallIcon(failing, u"missing.ico", 0));
  EXPECT_EQ(failing.file_, u"missing.ico");
}

}  // namespace
}  // namespace update
