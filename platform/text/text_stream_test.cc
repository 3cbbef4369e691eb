/*
 * Holds the charset conversions and case folding to exact bytes and texts through their public
 * functions alone, so the expectations do not depend on the backend behind them. Four
 * parameterized suites each take rows from a struct that carries the input and the expected
 * result, while plain tests cover single rules. A row's name serves both as the suffix of the
 * test's name and as its printed form, so it must be unique within its suite and hold only
 * characters GoogleTest accepts in a name.
 */
#include "platform/text/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/case_folding.h"
#include "platform/errors/error.h"

namespace update {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CharsetCase {
  const char* name;
  std::u16string charset;
  Bytes bytes;  // of the text 中a
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct. Without it a failing row would be printed as a dump of its raw bytes.
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class CharsetNames : public ::testing::TestWithParam<CharsetCase> {};

// Each direction is compared with fixed values, not just with the other, so two errors that cancel
// out in a round trip still fail.
TEST_P(CharsetNames, EncodeAndDecodeInAnyLetterCase) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeText(u"中a", c.charset), c.bytes);
  EXPECT_EQ(DecodeBytes(c.bytes, c.charset), u"中a");
}

// 中 is U+4E2D: low byte first that is 2D 4E, and in UTF-8 its bits 0100 111000 101101 give E4 B8
// AD. The UNICODE rows also show that encoding puts no byte-order mark in front.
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
  // GB2312 proper uses only trail bytes from 0xA1 up, so the trail byte 0x46 can come only from
  // the larger GBK set.
  EXPECT_EQ(bytes, (Bytes{0xE9, 0x46}));
  EXPECT_EQ(DecodeBytes(bytes, u"GB2312"), u"镕");
}

TEST(TextStream, ByteOrderMarkIsNotPartOfTheText) {
  // Both byte sequences decode to a leading U+FEFF, which is then dropped.
  EXPECT_EQ(DecodeBytes(Bytes{0xEF, 0xBB, 0xBF, 'a'}, u"UTF-8"), u"a");
  EXPECT_EQ(DecodeBytes(Bytes{0xFF, 0xFE, 'a', 0}, u"UNICODE"), u"a");
}

// Only the neighbours and the presence of U+FFFD are checked, which leaves open how many of them
// the bad byte yields.
TEST(TextStream, InvalidBytesBecomeReplacementCharacters) {
  const std::u16string text = DecodeBytes(Bytes{'a', 0xFF, 'b'}, u"UTF-8");
  EXPECT_EQ(text.front(), u'a');
  EXPECT_EQ(text.back(), u'b');
  EXPECT_NE(text.find(u'\uFFFD'), std::u16string::npos);
}

// The charset is looked up before the empty input is noticed, so even these calls need a name that
// is known.
TEST(TextStream, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(DecodeBytes(Bytes{}, u"GBK"), u"");
  EXPECT_TRUE(EncodeText(u"", u"GBK").empty());
}

TEST(TextStream, UnknownCharsetRaises) {
  // The functions are nodiscard; the cast to void keeps the dropped result from drawing a warning.
  EXPECT_THROW((void)DecodeBytes(Bytes{'a'}, u"no-such-charset"), Error);
  EXPECT_THROW((void)EncodeText(u"a", u""), Error);
}

struct EncodableCase {
  const char* name;
  std::u16string text;
  std::u16string charset;
  // False as soon as one character would be replaced, wherever it stands in the text.
  bool encodable;
};

void PrintTo(const EncodableCase& c, std::ostream* os) { *os << c.name; }

class Encodable : public ::testing::TestWithParam<EncodableCase> {};

TEST_P(Encodable, SaysWhetherEncodingNeedsASubstitute) {
  const auto& c = GetParam();
  EXPECT_EQ(CanEncodeText(c.text, c.charset), c.encodable);
  // The answer agrees with what encoding does: a text that can be encoded
  // comes back whole.
  if (c.encodable) {
    EXPECT_EQ(DecodeBytes(EncodeText(c.text, c.charset), c.charset), c.text);
  } else {
    // A substitute cannot be turned back: the emoji in "a😀.txt" returns as "?", so the texts
    // differ.
    EXPECT_NE(DecodeBytes(EncodeText(c.text, c.charset), c.charset), c.text);
  }
}

// The long rows take 10000 bytes in GBK for their 5000 characters, far more than the 1024-byte
// buffer the ICU backend checks with, so its loop must carry on after a full buffer and still
// notice the emoji at the very end. GBK holds "ü" among its pinyin letters but has no "ï", which
// is why those two rows differ.
INSTANTIATE_TEST_SUITE_P(
    TextStream, Encodable,
    ::testing::Values(EncodableCase{"Empty", u"", u"GBK", true},
                      EncodableCase{"AsciiName", u"readme.txt", u"GBK", true},
                      EncodableCase{"ChineseName", u"放要更新的文件.txt", u"GBK", true},
                      EncodableCase{"GbkOnlyCharacter", u"镕.txt", u"GBK", true},
                      EncodableCase{"PinyinLetter", u"lü.txt", u"GBK", true},
                      EncodableCase{"Emoji", u"a😀.txt", u"GBK", false},
                      EncodableCase{"LatinDiaeresis", u"naïve.txt", u"GBK", false},
                      EncodableCase{"Hangul", u"한.txt", u"GBK", false},
                      // Characters that ICU would drop without a trace.
                      EncodableCase{"ZeroWidthSpace", u"a\u200Bb.txt", u"GBK", false},
                      EncodableCase{"ByteOrderMarkInside", u"a\uFEFFb.txt", u"GBK", false},
                      EncodableCase{"LoneSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", u"GBK", false},
                      EncodableCase{"LongTextWithMissingCharacterAtTheEnd",
                                    std::u16string(5000, u'中') + u"😀", u"GBK", false},
                      EncodableCase{"LongEncodableText", std::u16string(5000, u'中'), u"GBK", true},
                      EncodableCase{"EmojiInUtf8", u"a😀", u"UTF-8", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextStream, InvisibleCharacterTheCharsetLacksBecomesTheSubstitute) {
  EXPECT_EQ(EncodeText(u"a\u200Bb", u"GBK"), (Bytes{'a', '?', 'b'}));
  // With nothing around it, a character dropped in silence would give empty output here.
  EXPECT_EQ(EncodeText(u"\u2060", u"GBK"), (Bytes{'?'}));
}

// An unknown name must raise; an answer of false would look like a text with a missing character.
TEST(TextStream, CanEncodeTextRaisesForAnUnknownCharset) {
  EXPECT_THROW((void)CanEncodeText(u"a", u"no-such-charset"), Error);
}

TEST(CaseFolding, FoldsAndKeepsLength) {
  EXPECT_EQ(FoldCase(u"AbC"), u"abc");
  EXPECT_EQ(FoldCase(u"ÄÖΣ"), u"äöσ");
  EXPECT_EQ(FoldCase(u"\U00010400"), u"\U00010428");  // Deseret, a surrogate pair
  // A character without case passes through unchanged.
  EXPECT_EQ(FoldCase(u"中"), u"中");
}

struct FoldCase16 {
  const char* name;
  std::u16string text;
  // Has as many code units as the text in every row, since positions found in folded text are used
  // in the original.
  std::u16string folded;
};

void PrintTo(const FoldCase16& c, std::ostream* os) { *os << c.name; }

class CaseFoldingCases : public ::testing::TestWithParam<FoldCase16> {};

// Folding, not lower-casing: characters that are already lower case fold
// too, and folds that would change the length are not made.
TEST_P(CaseFoldingCases, FoldsAsUnicodeSimpleFolding) {
  const auto& c = GetParam();
  EXPECT_EQ(FoldCase(c.text), c.folded);
}

// Full folding would turn U+1E9E into "ss" and U+FB00 into "ff"; simple folding maps the first to
// the single "ß" and leaves the second alone. "İ" stays because its one-character fold belongs to
// Turkic rules, which the default leaves out. The last row ends in a high surrogate, so looking
// for its partner must stop at the end of the text.
INSTANTIATE_TEST_SUITE_P(
    TextStream, CaseFoldingCases,
    ::testing::Values(FoldCase16{"LongS", u"ſ", u"s"}, FoldCase16{"FinalSigma", u"ς", u"σ"},
                      FoldCase16{"KelvinSign", u"\u212A", u"k"},
                      FoldCase16{"SmallCherokeeFoldsToCapital", u"\uAB70\u13F8", u"\u13A0\u13F0"},
                      FoldCase16{"CapitalSharpS", u"\u1E9E", u"ß"}, FoldCase16{"TitleCase", u"ǅ", u"ǆ"},
                      FoldCase16{"DottedCapitalIKeptWhole", u"İI", u"İi"},
                      FoldCase16{"LigatureKeptWhole", u"\uFB00", u"\uFB00"},
                      FoldCase16{"Adlam", u"\U0001E921", u"\U0001E943"},
                      FoldCase16{"UnpairedSurrogatesKept", std::u16string(u"A") + char16_t(0xDC00) + u"B" +
                                                               char16_t(0xD801),
                                 std::u16string(u"a") + char16_t(0xDC00) + u"b" + char16_t(0xD801)}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidBytesCase {
  const char* name;
  std::u16string charset;
  Bytes bytes;
  // The whole decoded text, so the number and place of the U+FFFD characters are fixed too.
  std::u16string text;
};

void PrintTo(const InvalidBytesCase& c, std::ostream* os) { *os << c.name; }

class InvalidDoubleByteText : public ::testing::TestWithParam<InvalidBytesCase> {};

// A lead byte without its trail byte is one U+FFFD, and the byte after it
// is read anew; a pair that has no character is one U+FFFD. (The expected
// texts are ICU's.)
TEST_P(InvalidDoubleByteText, DecodesBadPairsAsReplacementCharacters) {
  const auto& c = GetParam();
  EXPECT_EQ(DecodeBytes(c.bytes, c.charset), c.text);
}

// GBK trail bytes start at 0x40, so in 81 30 the lead fails alone and "0" survives. In D6 D6 D0
// the first two bytes pair up as 种, which leaves D0 without a trail byte. Big5 A4 80 is consumed
// as one pair because 0x80 has the form of a trail byte, hence one U+FFFD and not two. In the last
// row 00 D8 reads as the high surrogate D800, and the unit after it is "b", no low surrogate.
INSTANTIATE_TEST_SUITE_P(
    TextStream, InvalidDoubleByteText,
    ::testing::Values(
        InvalidBytesCase{"GbkLeadBeforeDelete", u"GBK", {0x81, 0x7F}, u"\uFFFD\u007F"},
        InvalidBytesCase{"GbkLeadBeforeDigit", u"GBK", {0x81, 0x30, 'a'}, u"\uFFFD0a"},
        InvalidBytesCase{"GbkLeadAtTheEnd", u"GBK", {0xD6, 0xD0, 0x81}, u"中\uFFFD"},
        InvalidBytesCase{"GbkLeadBeforeBlank", u"gb2312", {'a', 0x81, ' ', 0xD6, 0xD0}, u"a\uFFFD 中"},
        InvalidBytesCase{"GbkTwoLeadsMakeAPair", u"GBK", {0xD6, 0xD6, 0xD0}, u"种\uFFFD"},
        InvalidBytesCase{"GbkEuroSign", u"GBK", {0x80, 'a'}, u"€a"},
        InvalidBytesCase{"GbkUserDefinedArea", u"GBK", {0xA1, 0x40, 0xAA, 0xA1}, u"\uE4C6\uE000"},
        InvalidBytesCase{"Big5LeadBeforeDelete", u"big5", {0xA4, 0x7F}, u"\uFFFD\u007F"},
        InvalidBytesCase{"Big5PairWithoutCharacter", u"big5", {0xA4, 0x80, 'a'}, u"\uFFFDa"},
        InvalidBytesCase{"Big5LeadAtTheEnd", u"big5", {0xA4, 0xA4, 0xA4}, u"中\uFFFD"},
        InvalidBytesCase{"Utf16OddByte", u"UNICODE", {'a', 0, 'b'}, u"a\uFFFD"},
        InvalidBytesCase{"Utf16UnpairedSurrogate", u"UNICODE", {'a', 0, 0x00, 0xD8, 'b', 0}, u"a\uFFFDb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace update
