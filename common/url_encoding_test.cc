/*
 * Compares the three URL encoders and the decoder with expected texts, row by row. The fixtures
 * for UrlEncode, UrlEncodeUTF8 and UrlDecode share one case struct, while the charset encoder has
 * its own with a charset added. Two further tests feed encoder output back into UrlDecode and run
 * texts of 40,000 characters.
 */
#include "common/url_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace update {
namespace {

// A text with a NUL inside, which a literal alone would end at.
std::u16string WithNul(std::u16string_view before, std::u16string_view after) {
  // Adds the NUL as a char16_t; a literal u"\0" here would count as an empty string and add
  // nothing.
  return std::u16string(before) + u'\0' + std::u16string(after);
}

// The unnamed namespace keeps this type apart from the EncodeCase of text_decoding_test.cc, which
// has other fields, so both can be linked into one program.
struct EncodeCase {
  const char* name;
  std::u16string text;
  std::u16string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class UrlEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeCases, EncodesGbkBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(UrlEncode(c.text), c.expected);
}

// Each UTF-16 unit is looked up alone, so the two halves of U+1F600 give two question marks. A
// character GBK lacks is coded as "?" (3F) and can no longer be told from a real one.
INSTANTIATE_TEST_SUITE_P(
    UrlEncoding, UrlEncodeCases,
    ::testing::Values(
        EncodeCase{"SpaceIsPlus", u"a b", u"a+b"},
        EncodeCase{"Chinese", u"中", u"%D6%D0"},
        EncodeCase{"Tilde", u"~", u"%7E"},
        EncodeCase{"LineFeed", u"\n", u"%0A"},
        EncodeCase{"UnreservedStay", u"09AZaz*-.@_", u"09AZaz*-.@_"},
        EncodeCase{"Reserved", u"/?&=%+#", u"%2F%3F%26%3D%25%2B%23"},
        EncodeCase{"Nul", WithNul(u"a", u"b"), u"a%00b"},
        EncodeCase{"EuroSignIsOneGbkByte", u"€", u"%80"},
        EncodeCase{"LatinLetterInGbk", u"é", u"%A8%A6"},
        EncodeCase{"CharacterGbkLacksIsQuestionMark", u"\u0080", u"%3F"},
        EncodeCase{"SurrogatePairIsTwoQuestionMarks", u"\U0001F600", u"%3F%3F"},
        EncodeCase{"Mixed", u"中文 ab", u"%D6%D0%CE%C4+ab"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CharsetCase {
  const char* name;
  std::u16string text;
  std::u16string charset;
  std::u16string expected;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class UrlEncodeCharsetCases : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(UrlEncodeCharsetCases, EncodesChineseOnlyForChineseCharsets) {
  const auto& c = GetParam();
  EXPECT_EQ(UrlEncodeCharset(c.text, c.charset), c.expected);
}

// The charset only decides whether double-byte characters are coded; the bytes remain GBK's, even
// for Big5. 中 has the signed code -10544 (D6D0), which passes only for a Chinese charset. NUL (0)
// and € (128) fall outside both tested ranges and stay, while U+0080 has become "?" (63) and is
// coded whatever the charset.
INSTANTIATE_TEST_SUITE_P(
    UrlEncoding, UrlEncodeCharsetCases,
    ::testing::Values(
        CharsetCase{"ChineseWithGbk", u"中", u"gbk", u"%D6%D0"},
        CharsetCase{"ChineseWithGb2312AnyCase", u"中", u"GB2312", u"%D6%D0"},
        CharsetCase{"ChineseWithBig5IsStillGbk", u"中", u"Big5", u"%D6%D0"},
        CharsetCase{"ChineseWithUtf8Stays", u"中", u"utf-8", u"中"},
        CharsetCase{"ChineseWithNoCharsetStays", u"中", u"", u"中"},
        CharsetCase{"ChineseWithGb18030Stays", u"中", u"gb18030", u"中"},
        CharsetCase{"SlashWithUtf8", u"/", u"utf-8", u"%2F"},
        CharsetCase{"SlashWithGbk", u"/", u"gbk", u"%2F"},
        CharsetCase{"SpaceAndUnreserved", u"a b*-.@_", u"utf-8", u"a+b*-.@_"},
        CharsetCase{"NulStays", WithNul(u"a", u"b"), u"gbk", WithNul(u"a", u"b")},
        CharsetCase{"EuroSignStays", u"€", u"gbk", u"€"},
        CharsetCase{"CharacterGbkLacksIsQuestionMark", u"\u0080", u"utf-8", u"%3F"},
        CharsetCase{"Mixed", u"中 a/", u"gbk", u"%D6%D0+a%2F"}),
    [](const auto& info) { return std::string(info.param.name); });

class UrlEncodeUTF8Cases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeUTF8Cases, EncodesEachUnit) {
  const auto& c = GetParam();
  EXPECT_EQ(UrlEncodeUTF8(c.text), c.expected);
}

// 中 is 4E2D: E0|4 gives E4, 80|38 gives B8 and 80|2D gives AD. 07FF and 0800 stand on either side
// of the step from two to three bytes. The halves of U+1F600, D83D and DE00, are each coded as a
// character of their own.
INSTANTIATE_TEST_SUITE_P(
    UrlEncoding, UrlEncodeUTF8Cases,
    ::testing::Values(
        EncodeCase{"Chinese", u"中", u"%E4%B8%AD"},
        EncodeCase{"TwoBytes", u"é", u"%C3%A9"},
        EncodeCase{"Tilde", u"~", u"%7E"},
        EncodeCase{"SpaceIsPlus", u"a b", u"a+b"},
        EncodeCase{"UnreservedStay", u"09AZaz*-.@_", u"09AZaz*-.@_"},
        EncodeCase{"Nul", WithNul(u"", u""), u"%00"},
        EncodeCase{"LastOfTwoBytes", u"\u07FF", u"%DF%BF"},
        EncodeCase{"FirstOfThreeBytes", u"\u0800", u"%E0%A0%80"},
        EncodeCase{"LastUnit", u"\uFFFF", u"%EF%BF%BF"},
        EncodeCase{"SurrogatesThreeBytesEach", u"\U0001F600", u"%ED%A0%BD%ED%B8%80"}),
    [](const auto& info) { return std::string(info.param.name); });

class UrlDecodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlDecodeCases, Decodes) {
  const auto& c = GetParam();
  EXPECT_EQ(UrlDecode(c.text), c.expected);
}

// A group worth less than 80 (hex) uses up three characters whatever they are: "%4g!" gives code 4
// and drops the "g". From 80 on, six go at once, so "%D6%DZab" finds only the three digits D, 6,
// D, gives U+FFFD and resumes at "ab".
INSTANTIATE_TEST_SUITE_P(
    UrlDecoding, UrlDecodeCases,
    ::testing::Values(
        EncodeCase{"PlusAndAscii", u"a+b%41", u"a bA"},
        EncodeCase{"GbkCharacter", u"%D6%D0", u"中"},
        EncodeCase{"LowerCaseDigits", u"%d6%d0", u"中"},
        EncodeCase{"CharacterThenText", u"%D6%D0a%CE%C4", u"中a文"},
        // E4 B8 is 涓; AD has no group to pair with.
        EncodeCase{"Utf8IsReadAsGbk", u"%E4%B8%AD", u"涓\uFFFD"},
        EncodeCase{"PercentOfTheSecondGroupIsNotLookedAt", u"%D6xD0", u"中"},
        EncodeCase{"LonePercentAtTheEnd", u"a%", WithNul(u"a", u"")},
        EncodeCase{"NoHexDigitsGiveNulAndAreSkipped", u"%zz1", WithNul(u"", u"1")},
        EncodeCase{"OneLeadingDigit", u"%4g!", u"\u0004!"},
        EncodeCase{"OneDigitAtTheEnd", u"%4", u"\u0004"},
        EncodeCase{"PercentItself", u"%25%2B", u"%+"},
        EncodeCase{"LeadByteAtTheEnd", u"%D6", u"\uFFFD"},
        EncodeCase{"LeadByteWithHalfATrail", u"%D6%D", u"\uFFFD"},
        EncodeCase{"LeadByteWithBadTrailDigits", u"%D6%DZab", u"\uFFFDab"},
        EncodeCase{"EuroSignThenLetter", u"%80%41", u"€A"},
        EncodeCase{"InvalidTrailIsReadAlone", u"%81%7F", u"\uFFFD\u007F"},
        EncodeCase{"OtherCharactersStay", u"中~ ", u"中~ "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlEncoding, GbkTextComesBackFromUrlDecode) {
  // Each character here exists in GBK; one that does not would come back as "?".
  const std::u16string text = u"更新 a~b/c&d=e 中文@_.é\n";
  EXPECT_EQ(UrlDecode(UrlEncode(text)), text);
  EXPECT_EQ(UrlDecode(UrlEncodeCharset(text, u"GBK")), text);
}

TEST(UrlEncoding, TextsBeyondSixteenBitCounts) {
  // 40,000 is past the signed 16-bit limit of 32,767, and the 240,000 encoded units are past the
  // unsigned one of 65,535.
  const std::u16string text(40000, u'中');
  std::u16string encoded;
  for (int i = 0; i < 40000; ++i) encoded += u"%D6%D0";
  EXPECT_EQ(UrlEncode(text), encoded);
  EXPECT_EQ(UrlEncodeCharset(text, u"gbk"), encoded);
  EXPECT_EQ(UrlDecode(encoded), text);
  // Three UTF-8 bytes for each 中, three characters for each byte.
  EXPECT_EQ(UrlEncodeUTF8(text).size(), 40000u * 9);
}

}  // namespace
}  // namespace update
