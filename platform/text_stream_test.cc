/*
 * Checks text encoding and decoding by charset name, and case folding. One parameterized test runs
 * a table of charsets in both directions; the single tests cover byte order marks, invalid bytes,
 * empty input and names that must raise Error.
 */
#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/case_folding.h"
#include "platform/error.h"

namespace update {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CharsetCase {
  const char* name;
  std::u16string charset;
  Bytes bytes;  // of the text 中a
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in
// failures instead of a dump of the struct.
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class CharsetNames : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetNames, EncodeAndDecodeInAnyLetterCase) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeText(u"中a", c.charset), c.bytes);
  EXPECT_EQ(DecodeBytes(c.bytes, c.charset), u"中a");
}

// The lambda turns `name` into the test name's suffix, so names must be unique and use only
// letters, digits and underscores. The UTF-16 rows hold U+4E2D low byte first, as 2D 4E.
INSTANTIATE_TEST_SUITE_P(
    TextStream, CharsetNames,
    ::testing::Values(CharsetCase{"Gbk", u"GBK", {0xD6, 0xD0, 'a'}},
                      CharsetCase{"GbkLower", u"gbk", {0xD6, 0xD0, 'a'}},
                      CharsetCase{"Gb2312IsCodePage936", u"GB2312", {0xD6, 0xD0, 'a'}},
                      CharsetCase{"Gb2312Lower", u"gb2312", {0xD6, 0xD0, 'a'}},
                      CharsetCase{"UnicodeIsUtf16LittleEndian", u"UNICODE", {0x2D, 0x4E, 'a', 0}},
                      CharsetCase{"UnicodeMixedCase", u"Unicode", {0x2D, 0x4E, 'a', 0}},
                      CharsetCase{"Utf8", u"UTF-8", {0xE4, 0xB8, 0xAD, 'a'}},
                      CharsetCase{"Utf8Lower", u"utf-8", {0xE4, 0xB8, 0xAD, 'a'}},
                      CharsetCase{"Big5", u"big5", {0xA4, 0xA4, 'a'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextStream, GbkHasCharactersOutsideGb2312) {
  // 镕 is in GBK but not in GB2312: the two names must be the same code page.
  const Bytes bytes = EncodeText(u"镕", u"GB2312");
  // The second byte 0x46 shows the wider code page at work: in GB2312 both bytes of a character
  // are at least 0xA1.
  EXPECT_EQ(bytes, (Bytes{0xE9, 0x46}));
  EXPECT_EQ(DecodeBytes(bytes, u"GB2312"), u"镕");
}

TEST(TextStream, ByteOrderMarkIsNotPartOfTheText) {
  EXPECT_EQ(DecodeBytes(Bytes{0xEF, 0xBB, 0xBF, 'a'}, u"UTF-8"), u"a");
  EXPECT_EQ(DecodeBytes(Bytes{0xFF, 0xFE, 'a', 0}, u"UNICODE"), u"a");
}

TEST(TextStream, InvalidBytesBecomeReplacementCharacters) {
  // Only the ends and the presence of U+FFFD are checked, so the number of replacements for a bad
  // byte is left open.
  const std::u16string text = DecodeBytes(Bytes{'a', 0xFF, 'b'}, u"UTF-8");
  EXPECT_EQ(text.front(), u'a');
  EXPECT_EQ(text.back(), u'b');
  EXPECT_NE(text.find(u'\uFFFD'), std::u16string::npos);
}

TEST(TextStream, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(DecodeBytes(Bytes{}, u"GBK"), u"");
  EXPECT_TRUE(EncodeText(u"", u"GBK").empty());
}

TEST(TextStream, UnknownCharsetRaises) {
  EXPECT_THROW((void)DecodeBytes(Bytes{'a'}, u"no-such-charset"), Error);
  EXPECT_THROW((void)EncodeText(u"a", u""), Error);
}

TEST(CaseFolding, FoldsAndKeepsLength) {
  EXPECT_EQ(FoldCase(u"AbC"), u"abc");
  EXPECT_EQ(FoldCase(u"ÄÖΣ"), u"äöσ");
  // The two characters differ only in the low surrogate, D801 DC00 against D801 DC28, so folding
  // unit by unit would miss the change.
  EXPECT_EQ(FoldCase(u"\U00010400"), u"\U00010428");  // Deseret, a surrogate pair
  EXPECT_EQ(FoldCase(u"中"), u"中");
}

}  // namespace
}  // namespace update
