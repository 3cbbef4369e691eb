/*
 * Runs tables of inputs through UTF-8 recognition, charset detection, page decoding, unescaping
 * and encoding, and compares each result with an expected value. Each table feeds its rows through
 * a fixture into one TEST_P body, and the row's name becomes the test's name. Pages are written as
 * byte strings, which BytesOf turns into the vectors that the detector and decoder take. The last
 * test uses no table and decodes one generated page of over ten million bytes.
 */
#include "common/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The braces pick the iterator-range constructor. Each char converts modulo 256, so "\xD6" gives
// the byte D6 even where char is signed.
Bytes BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

struct IsUtf8Case {
  // Ends up in the GoogleTest name, so it must be unique within its table and hold no spaces or
  // punctuation.
  const char* name;
  Bytes bytes;
  bool expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// otherwise a failure prints the case as raw bytes.
void PrintTo(const IsUtf8Case& c, std::ostream* os) { *os << c.name; }

class IsUtf8Cases : public ::testing::TestWithParam<IsUtf8Case> {};

TEST_P(IsUtf8Cases, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(IsUTF8(c.bytes), c.expected);
}

// True needs a leading byte order mark or at least one whole two- or three-byte sequence; after
// the mark even FF FF is accepted. In the Gbk row, D6 (binary 11010110) looks like a two-byte
// lead, but D0 (11010000) does not begin with 10 and cannot continue it. The four-byte form F0 9F
// 98 80 counts as false here.
INSTANTIATE_TEST_SUITE_P(
    TextDecoding, IsUtf8Cases,
    ::testing::Values(
        IsUtf8Case{"Empty", {}, false},
        IsUtf8Case{"TwoBytes", {0xE4, 0xB8}, false},
        IsUtf8Case{"ThreeAsciiLetters", BytesOf("abc"), false},
        IsUtf8Case{"ByteOrderMarkThenAnything", {0xEF, 0xBB, 0xBF, 0xFF, 0xFF}, true},
        IsUtf8Case{"ByteOrderMarkAlone", {0xEF, 0xBB, 0xBF}, true},
        IsUtf8Case{"ThreeByteSequenceThenAscii", {0xE4, 0xB8, 0xAD, 'a', 'b'}, true},
        IsUtf8Case{"TwoByteSequenceAfterAscii", {'a', 0xC3, 0xA9}, true},
        IsUtf8Case{"OnlySequences", {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}, true},
        IsUtf8Case{"Gbk", {0xD6, 0xD0, 0xCE, 0xC4}, false},
        IsUtf8Case{"FourByteSequence", {0xF0, 0x9F, 0x98, 0x80}, false},
        IsUtf8Case{"SequenceCutAtEnd", {'a', 'b', 0xE4, 0xB8}, false},
        IsUtf8Case{"LeadByteAtEnd", {'a', 'b', 0xC3}, false},
        IsUtf8Case{"BadContinuation", {0xE4, 'A', 0xAD, 'a'}, false},
        IsUtf8Case{"LoneContinuation", {'a', 0x80, 'b'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetectCase {
  const char* name;
  // Raw bytes. A \x escape swallows each hexadecimal digit that follows it, so text beginning with
  // 0-9 or a-f cannot stand straight behind one.
  std::string page;
  std::u16string expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectCharsetCases : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectCharsetCases, Names) {
  const auto& c = GetParam();
  EXPECT_EQ(DetectCharset(BytesOf(c.page)), c.expected);
}

// A charset named in a meta tag wins, in lower case and cut at the first character outside the
// accepted set. With no usable name the bytes decide: E4 B8 AD gives "utf-8", while D6 D0, plain
// ASCII or an empty page gives "gb2312".
INSTANTIATE_TEST_SUITE_P(
    TextDecoding, DetectCharsetCases,
    ::testing::Values(
        DetectCase{"AsciiPageDeclaringUtf8", "<html><head><meta charset=UTF-8></head></html>", u"utf-8"},
        DetectCase{"GbkPageWithoutMeta", "<p>\xD6\xD0\xCE\xC4</p>", u"gb2312"},
        DetectCase{"Utf8PageWithoutMeta", "<p>\xE4\xB8\xAD</p>", u"utf-8"},
        DetectCase{"Gb18030IsCutByTheLetterSet",
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb18030\">", u"gb18"},
        DetectCase{"Utf16IsCut", "<meta charset=\"utf-16\">", u"utf-1"},
        DetectCase{"QuotedCapitals", "<META CHARSET=\"BIG5\">", u"big5"},
        DetectCase{"SingleQuotes", "<meta content='text/html; charset=gbk'>\xD6\xD0", u"gbk"},
        DetectCase{"NameWithOtherLetters", "<meta charset=iso-8859-1>", u"gb2312"},
        DetectCase{"CharsetInAnotherTag", "<meta name=x><p charset=utf-8>\xD6\xD0", u"gb2312"},
        DetectCase{"Empty", "", u"gb2312"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  std::string bytes;
  // Empty leaves the choice to the page; a name given here overrules its meta tag.
  std::u16string charset;
  std::u16string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class BytesToBstrCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BytesToBstrCases, Decodes) {
  const auto& c = GetParam();
  EXPECT_EQ(BytesToBstr(BytesOf(c.bytes), c.charset), c.expected);
}

// In the first row the six bytes regroup into the GBK pairs E69B, B4E6 and 96B0, hence three
// characters for two. An unknown charset from the caller gives empty text, whereas an unusable one
// found in the page keeps the first decoding. "<!-->" stays because the opening and closing marks
// may not share dashes.
INSTANTIATE_TEST_SUITE_P(
    TextDecoding, BytesToBstrCases,
    ::testing::Values(
        // 更新 in UTF-8, read again as GB2312 because the page says so.
        DecodeCase{"Utf8PageDeclaringGb2312IsDecodedAgain", "<meta charset=gb2312>\xE6\x9B\xB4\xE6\x96\xB0", u"",
                   u"<meta charset=gb2312>鏇存柊"},
        DecodeCase{"Utf8PageDeclaringUtf8", "<meta charset=utf-8>\xE4\xB8\xAD", u"", u"<meta charset=utf-8>中"},
        DecodeCase{"GivenCharsetIgnoresMeta", "<meta charset=utf-8>\xD6\xD0", u"GBK", u"<meta charset=utf-8>中"},
        DecodeCase{"GivenCharsetInAnyCase", "\xD6\xD0", u"gb2312", u"中"},
        DecodeCase{"DeclaredGbkKeepsGuess", "<meta charset=gbk>\xD6\xD0", u"", u"<meta charset=gbk>中"},
        DecodeCase{"DeclaredBig5ReplacesGuess", "<meta charset=big5>\xA4\xA4", u"", u"<meta charset=big5>中"},
        DecodeCase{"CommentsRemoved", "a<!--x-->b<!--x-->c", u"", u"abc"},
        DecodeCase{"CommentEndsAtFirstClose", "<!-- a <!-- b --> c -->", u"", u" c -->"},
        DecodeCase{"UnclosedCommentStays", "a<!-- b", u"", u"a<!-- b"},
        DecodeCase{"ShortestComment", "a<!---->b<!-->c", u"", u"ab<!-->c"},
        DecodeCase{"ReferenceInsideCommentGoesWithIt", "<!--&#65;-->&#66;", u"", u"B"},
        DecodeCase{"ReferencesAndEscapes", "&#20013;\\u6587", u"", u"中文"},
        DecodeCase{"UnknownCharsetGivesEmptyText", "abc", u"no-such-charset", u""},
        // "utf-1" is no charset: the first decoding comes back untouched.
        DecodeCase{"FailedSecondDecodingKeepsFirstText", "<meta charset=utf-16><!--x-->&#65;", u"",
                   u"<meta charset=utf-16><!--x-->&#65;"},
        DecodeCase{"Empty", "", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnescapeCase {
  const char* name;
  std::u16string text;
  std::u16string expected;
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class UnescapeTextCases : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(UnescapeTextCases, ChangesInPlace) {
  const auto& c = GetParam();
  std::u16string text = c.text;
  // The addresses are compared because UnescapeText must return its own argument, not a copy. This
  // call also makes the change that the next check reads.
  EXPECT_EQ(&UnescapeText(text), &text);
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TextDecoding, UnescapeTextCases,
    ::testing::Values(
        UnescapeCase{"DecimalHexAndEscape", u"&#65;&#x42;\\u0043", u"ABC"},
        UnescapeCase{"NoSemicolon", u"&#65", u"A"},
        UnescapeCase{"AmongText", u"a&#65;b&#66 c", u"aAbB c"},
        UnescapeCase{"OnlyOneSemicolonTaken", u"&#65;;", u"A;"},
        UnescapeCase{"LeadingZeros", u"&#0065;&#x0041;", u"AA"},
        UnescapeCase{"HexLetters", u"&#x4e2d;&#x4E2D;", u"中中"},
        UnescapeCase{"LargestCodeUnit", u"&#65535;&#xffff;", u"\uFFFF\uFFFF"},
        UnescapeCase{"SurrogatePairFromTwoReferences", u"&#55357;&#56832;", u"\U0001F600"},
        UnescapeCase{"CapitalUEscapeStays", u"\\U0043", u"\\U0043"},
        UnescapeCase{"CapitalXStays", u"&#X42;", u"&#X42;"},
        UnescapeCase{"HexLettersWithoutXStay", u"&#4e2d;", u"&#4e2d;"},
        UnescapeCase{"Over16BitsStays", u"&#65536;&#x10000;", u"&#65536;&#x10000;"},
        UnescapeCase{"NotReferences", u"&#;&#x;&#xg;& #65;", u"&#;&#x;&#xg;& #65;"},
        UnescapeCase{"LongerReferenceTakenWhole", u"&#34;&#34892;", u"\"\u884C"},
        UnescapeCase{"AmpersandUnescapedOnce", u"&#38;#65;", u"&#65;"},
        UnescapeCase{"ReferenceMakesEscape", u"&#92;u0041", u"A"},
        UnescapeCase{"EscapeTakesFourDigits", u"\\u00410\\u4E2d", u"A0中"},
        UnescapeCase{"EscapeWithTooFewDigitsStays", u"\\u004", u"\\u004"},
        UnescapeCase{"EscapedBackslash", u"\\\\u0041", u"\\A"},
        UnescapeCase{"Empty", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  std::u16string text;
  std::u16string charset;
  // std::nullopt means the charset was refused; an empty Bytes is a successful encoding of empty
  // text.
  std::optional<Bytes> expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class StringToBytesCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(StringToBytesCases, Encodes) {
  const auto& c = GetParam();
  EXPECT_EQ(StringToBytes(c.text, c.charset), c.expected);
}

// 中 is U+4E2D, so UNICODE gives the low byte first: 2D 4E. An empty charset is refused here, while
// BytesToBstr takes it as a request to detect.
INSTANTIATE_TEST_SUITE_P(
    TextDecoding, StringToBytesCases,
    ::testing::Values(
        EncodeCase{"Utf8WithoutByteOrderMark", u"中", u"UTF-8", Bytes{0xE4, 0xB8, 0xAD}},
        EncodeCase{"UnicodeWithoutByteOrderMark", u"中", u"UNICODE", Bytes{0x2D, 0x4E}},
        EncodeCase{"Gb2312", u"中", u"GB2312", Bytes{0xD6, 0xD0}},
        EncodeCase{"LowerCaseNames", u"中a", u"unicode", Bytes{0x2D, 0x4E, 'a', 0}},
        EncodeCase{"Big5", u"中", u"big5", Bytes{0xA4, 0xA4}},
        EncodeCase{"EmptyText", u"", u"UTF-8", Bytes{}},
        EncodeCase{"UnknownCharset", u"中", u"no-such-charset", std::nullopt},
        EncodeCase{"EmptyCharset", u"中", u"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BytesToBstr, LargePageWithManyCommentsAndReferences) {
  constexpr int kUnits = 100'000;
  const std::string padding(80, '.');
  std::string page;
  std::u16string expected;
  for (int i = 0; i < kUnits; ++i) {
    // Runs from 4E00 to 9C1F (19968 to 39967): five decimal digits, one UTF-16 unit, clear of the
    // surrogates.
    const int code = 0x4E00 + i % 20'000;
    page += "<!-- " + std::to_string(i) + padding + " -->&#" + std::to_string(code) + ";\\u0041x";
    expected += static_cast<char16_t>(code);
    expected += u"Ax";
  }
  // A round adds at least 105 bytes, 104 fixed ones and the digits of i, so 100,000 rounds pass
  // 10.5 million.
  ASSERT_GT(page.size(), 10'000'000u);
  EXPECT_EQ(BytesToBstr(BytesOf(page), u""), expected);
}

}  // namespace
}  // namespace update
