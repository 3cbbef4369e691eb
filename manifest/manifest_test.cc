/*
 * Checks the manifest page in both directions: the text WriteManifestPage produces, and what
 * ReadManifest and ReadEntries get out of a page. Writer tests start from one sample source,
 * change a few fields and compare with literal text or an edited copy of the plain page. Reader
 * tests use small hand-written pages, many of them in tables. One table has the header fields
 * found twice, by ReadManifest's tag searches and by the regular expressions they stand for, and
 * asks for equal results, so a change to the searches is measured against the pattern engine.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/patterns/regexp.h"

namespace update {
namespace {

// Returns a fresh source per call, so a test can alter it freely. The values cover what the format
// treats specially: a two-line infor, an empty msg, a file at the top and one in a subfolder with
// a space in its name.
ManifestSource Sample() {
  ManifestSource source;
  source.version = u"1";
  source.title = u"更新为1.2版本";
  source.infor = u"修正了一些问题\r\n第二行";
  source.msg = u"";
  source.patchurl = u"http://example.com/patch.zip";
  source.auto_ = u"yes";
  source.entries = {MakeEntry(u"http://example.com/up", u"", u"app.exe", u"CBF43926"),
                    MakeEntry(u"http://example.com/up", u"\\data\\img", u"a b.png", u"001685F0")};
  // Written as given: the writer does not add up file sizes, so the number need not fit the
  // entries. The file count, in contrast, is taken from the entries.
  source.totalsize = 123;
  return source;
}

TEST(ManifestWriter, WritesThePageLineByLine) {
  ManifestSource source = Sample();
  source.entries.pop_back();
  const std::u16string expected =
      u"<div style='display:none'><root>\r\n"
      u"<version>1</version>\r\n"
      u"<title>更新为1.2版本</title>\r\n"
      u"<infor>修正了一些问题\r\n第二行</infor>\r\n"
      u"<msg></msg>\r\n"
      u"<patchurl>http://example.com/patch.zip</patchurl>\r\n"
      u"<filecount>1</filecount>\r\n"
      u"<totalsize>123字节</totalsize>\r\n"
      u"<auto>yes</auto>\r\n"
      u"<list>\r\n"
      u"<li>\r\n"
      u"<url>http://example.com/up/app.exe</url>\r\n"
      u"<path></path>\r\n"
      u"<downname>app.exe</downname>\r\n"
      u"<name>app.exe</name>\r\n"
      u"<crc32>CBF43926</crc32>\r\n"
      u"<action>new</action>\r\n"
      u"</li>\r\n"
      u"</list>\r\n"
      u"</root></div>";
  EXPECT_EQ(WriteManifestPage(source), expected);
  source.redirect_script = true;
  // The script follows the closing div after a CR LF and ends without one. The alert's first comma
  // is ASCII and its second is U+FF0C, so the two are not interchangeable here.
  EXPECT_EQ(WriteManifestPage(source),
            expected + u"\r\n<script>\r\n"
                       u"alert(\"请重新安装,本次升级包括自动升级程序\uFF0C下次更新免安装\")\r\n"
                       u"location.href=\"http://example.com/patch.zip\"\r\n"
                       u"</script>");
}

// A signed page adds a sequence (and an expiry) after the header fields and
// a SHA-256 at the end of each entry; read back, it gives them and
// everything else as the same page without them does: a reader that looks
// for none of these tags reads the page as before.
TEST(ManifestWriter, SequenceExpiryAndDigestsOnlyWhenGiven) {
  ManifestSource source = Sample();
  const std::u16string plain = WriteManifestPage(source);
  source.sequence = u"20261217031500";
  source.expires = u"2027-01-16T03:15:00Z";
  source.entries[0].sha256 = std::u16string(64, u'a');
  source.entries[1].sha256 = std::u16string(64, u'b');
  const std::u16string signed_form = WriteManifestPage(source);
  std::u16string expected = plain;
  // Both lines go directly before the list, the sequence first, and the rest of the plain page
  // stays as it was.
  expected.insert(expected.find(u"<list>"), u"<sequence>20261217031500</sequence>\r\n<expires>2027-01-16T03:15:00Z</expires>\r\n");
  for (const char16_t digit : {u'a', u'b'}) {
    // The first occurrence of "a b.png" is in the second entry's url, past the first entry's
    // action, so searching from there finds the second action. The position is looked up anew for
    // each digit because the first insertion shifts the text behind it.
    const std::size_t end = expected.find(u"</action>\r\n", digit == u'a' ? 0 : expected.find(u"a b.png"));
    // 11 is the length of the searched text, 9 units of closing tag and 2 of CR LF, so the digest
    // starts on the next line.
    expected.insert(end + 11, u"<sha256>" + std::u16string(64, digit) + u"</sha256>\r\n");
  }
  EXPECT_EQ(signed_form, expected);

  const Manifest read = ReadManifest(signed_form);
  EXPECT_EQ(read.sequence, source.sequence);
  EXPECT_EQ(read.expires, source.expires);
  EXPECT_EQ(read.entries, source.entries);
  Manifest without = read;
  without.sequence.clear();
  without.expires.clear();
  for (UpdateEntry& entry : without.entries) entry.sha256.clear();
  const Manifest unsigned_read = ReadManifest(plain);
  EXPECT_EQ(without.entries, unsigned_read.entries);
  EXPECT_EQ(without.title, unsigned_read.title);
  EXPECT_EQ(without.infor, unsigned_read.infor);
  EXPECT_EQ(without.filecount, unsigned_read.filecount);
  EXPECT_EQ(without.totalsize, unsigned_read.totalsize);
}

// Patch blocks follow an entry's own fields. Their tags are none of the
// page's or the entry's: with them cleared, the page reads as the same page
// without them, unsigned (no digest of the entry, no patch address) included.
TEST(ManifestWriter, PatchBlocksReadBackAndLeaveEverythingElseAsItWas) {
  ManifestSource source = Sample();
  source.patchurl.clear();
  const std::u16string plain = WriteManifestPage(source);
  const PatchOffer first{std::u16string(64, u'1'), u"1234", std::u16string(64, u'2'), u"http://h/p/a.exe.1.zst"};
  const PatchOffer second{std::u16string(64, u'3'), u"99", std::u16string(64, u'4'), u"http://h/p/a.exe.2.zst"};
  source.entries[0].patches = {first, second};
  source.entries[1].patches = {second};
  const std::u16string with_patches = WriteManifestPage(source);
  const auto block = [](const PatchOffer& patch) {
    return u"<patch><from>" + patch.from + u"</from><size>" + patch.size + u"</size><digest>" + patch.digest +
           u"</digest><address>" + patch.url + u"</address></patch>\r\n";
  };
  EXPECT_NE(with_patches.find(u"</action>\r\n" + block(first) + block(second) + u"</li>"), std::u16string::npos);

  const Manifest read = ReadManifest(with_patches);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries, source.entries);
  Manifest without = read;
  for (UpdateEntry& entry : without.entries) entry.patches.clear();
  const Manifest plain_read = ReadManifest(plain);
  EXPECT_EQ(without.entries, plain_read.entries);
  // A field is taken from its first matching tag, in the whole page or in the whole item. The
  // blocks use the tags address and digest, so patchurl and sha256 stay empty although the blocks
  // hold values of both kinds.
  EXPECT_EQ(read.patchurl, u"");
  EXPECT_EQ(read.entries[0].sha256, u"");
}

TEST(ManifestReader, PatchBlockWithoutOneOfItsFieldsIsLeftOut) {
  // The first block lacks the address and the third the from. Fields are looked up inside one
  // block's text only, so the first cannot borrow the address of the second; it is dropped and the
  // scan goes on after its closing tag.
  const std::vector<UpdateEntry> entries = ReadEntries(
      u"<li><url>http://h/a</url><name>a</name>"
      u"<patch><from>f</from><size>1</size><digest>d</digest></patch>"
      u"<patch><from>f</from><size>2</size><digest>d</digest><address>http://h/2</address></patch>"
      u"<patch><size>3</size><digest>d</digest><address>http://h/3</address></patch></li>");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].patches, (std::vector<PatchOffer>{{u"f", u"2", u"d", u"http://h/2"}}));
}

TEST(ManifestWriter, EntriesOfFilesBelowThePublishedFolder) {
  const UpdateEntry top = MakeEntry(u"http://h/up", u"", u"a.dll", u"00000000");
  EXPECT_EQ(top.url, u"http://h/up/a.dll");
  EXPECT_EQ(top.path, u"");
  // The folder's backslashes become slashes in the url alone, while path keeps them. The space is
  // not percent-encoded.
  const UpdateEntry deep = MakeEntry(u"http://h/up", u"\\data\\img", u"b c.png", u"00000000");
  EXPECT_EQ(deep.url, u"http://h/up/data/img/b c.png");
  EXPECT_EQ(deep.path, u"\\data\\img");
  EXPECT_EQ(deep.downname, u"b c.png");
  EXPECT_EQ(deep.name, u"b c.png");
  EXPECT_EQ(deep.action, u"new");
}

TEST(ManifestReader, ReadsBackWhatTheWriterWrote) {
  // The script comes after the block and holds none of the field tags, so both rounds must read
  // the same values.
  for (bool script : {false, true}) {
    ManifestSource source = Sample();
    source.redirect_script = script;
    const Manifest manifest = ReadManifest(WriteManifestPage(source));
    EXPECT_EQ(manifest.version, u"1");
    EXPECT_EQ(manifest.title, source.title);
    EXPECT_EQ(manifest.infor, source.infor);
    // A closing tag counts only from one unit after the opening tag onwards. With no second msg
    // closing tag in the page, the empty element gives no match, which reads as empty.
    EXPECT_EQ(manifest.msg, u"");
    EXPECT_EQ(manifest.patchurl, source.patchurl);
    EXPECT_EQ(manifest.filecount, u"2");
    EXPECT_EQ(manifest.totalsize, u"123字节");
    EXPECT_EQ(manifest.auto_, u"yes");
    EXPECT_EQ(manifest.entries, source.entries);
  }
}

struct FieldCase {
  const char* name;
  std::u16string page;
  std::u16string title, infor, patchurl;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class HeaderFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFields, FirstMatchIgnoringCase) {
  const Manifest m = ReadManifest(GetParam().page);
  EXPECT_EQ(m.title, GetParam().title);
  EXPECT_EQ(m.infor, GetParam().infor);
  EXPECT_EQ(m.patchurl, GetParam().patchurl);
}

// In one-line fields a line feed before the closing tag rules the value out: CR LF and a bare LF
// both do, a CR alone does not. A page title ahead of the block wins because the search starts at
// the top of the page, not at the root tag.
INSTANTIATE_TEST_SUITE_P(
    ManifestReader, HeaderFields,
    ::testing::Values(
        FieldCase{"PageTitleBeforeTheBlockWins",
                  u"<html><head><title>网站</title></head><root><title>更新</title></root>", u"网站", u"", u""},
        FieldCase{"MixedCaseTags", u"<TITLE>t</Title><InFor>i</INFOR><PatchUrl>p</patchURL>", u"t", u"i", u"p"},
        FieldCase{"LineBreakHidesOneLineFields", u"<title>a\r\nb</title><patchurl>x\ny</patchurl><infor>a\r\nb</infor>",
                  u"", u"a\r\nb", u""},
        FieldCase{"CarriageReturnAloneIsOnOneLine", u"<title>a\rb</title>", u"a\rb", u"", u""},
        FieldCase{"EmptyElementReadsEmpty", u"<title></title><infor></infor>", u"", u"", u""},
        FieldCase{"ValueCutAtItsOwnClosingTag", u"<title>a</title>b</title>", u"a", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// The header fields and the list are found without the patterns of the
// format; on every page they must give what those patterns give: group 1 of
// the first match, ignoring case, '.' any character but LF, one unit at least.
std::u16string PatternGroup(const std::u16string& page, const std::u16string& tag, bool multiline) {
  RegExp pattern;
  pattern.Pattern = u"<" + tag + u">" + (multiline ? u"([\\s\\S]{1,}?)" : u"(.{1,}?)") + u"</" + tag + u">";
  return pattern.FirstSubMatch(page).value_or(u"");
}

void ExpectFieldsAsThePatternsGive(const std::u16string& page) {
  const Manifest m = ReadManifest(page);
  EXPECT_EQ(m.version, PatternGroup(page, u"version", false));
  EXPECT_EQ(m.title, PatternGroup(page, u"title", false));
  EXPECT_EQ(m.infor, PatternGroup(page, u"infor", true));
  EXPECT_EQ(m.msg, PatternGroup(page, u"msg", true));
  EXPECT_EQ(m.patchurl, PatternGroup(page, u"patchurl", false));
  EXPECT_EQ(m.filecount, PatternGroup(page, u"filecount", false));
  EXPECT_EQ(m.totalsize, PatternGroup(page, u"totalsize", false));
  EXPECT_EQ(m.auto_, PatternGroup(page, u"auto", false));
  EXPECT_EQ(m.sequence, PatternGroup(page, u"sequence", false));
  EXPECT_EQ(m.expires, PatternGroup(page, u"expires", false));
  // The list is compared through its entries. ReadEntries judges the UTF-16 of the extracted text
  // by itself, and ReadManifest does the same once the whole page has failed that check, so a
  // stray surrogate outside the list does not change how its entries are matched.
  EXPECT_EQ(m.entries, ReadEntries(PatternGroup(page, u"list", true)));
}

struct PatternCase {
  const char* name;
  std::u16string page;
  // A field the case is about, with what the pattern gives for it, so that
  // the case cannot pass by both sides finding nothing.
  std::u16string tag;
  // Has to be the flag ReadManifest uses for this tag, true for infor, msg and list; otherwise the
  // expected value would describe another pattern than the one the field is compared with.
  bool multiline;
  std::u16string expected;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class FieldsAsPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FieldsAsPatterns, SameAsThePatterns) {
  const PatternCase& c = GetParam();
  // The expected value is checked on the unchanged page only. The malformed variants below may
  // give something else: U+017F counts as s only in well-formed text, so LongSIsAnS yields 9 here
  // and an empty sequence there.
  ASSERT_EQ(PatternGroup(c.page, c.tag, c.multiline), c.expected);
  ExpectFieldsAsThePatternsGive(c.page);
  // The same page with a lone surrogate in front: matched unit by unit.
  ExpectFieldsAsThePatternsGive(u"\xD800" + c.page);
  ExpectFieldsAsThePatternsGive(c.page + u"\xDC00");
}

const std::u16string kLong(3000, u'x');

// EmptyThenLaterValue, traced: the value starts at 5 and the closing tag is sought from 6, which
// passes over the one at 5 and finds the one at 19, so units 5 to 18 are the value.
// OpenTagsEachOnTheirLine exercises the remembered positions: the closing tag at 25 answers for
// the first three opening tags, which are refused for line feeds at 7, 15 and 24. The fourth, at
// 33, needs a new search, gets 41 and gives u.
INSTANTIATE_TEST_SUITE_P(
    ManifestReader, FieldsAsPatterns,
    ::testing::Values(
        PatternCase{"EmptyThenLaterValue", u"<msg></msg>\r\n<msg>x</msg>", u"msg", true, u"</msg>\r\n<msg>x"},
        PatternCase{"EmptyOneLineThenLaterValue", u"<title></title>\r\n<title>x</title>", u"title", false,
                    u"x"},
        PatternCase{"EmptyOneLineThenLaterValueOnTheSameLine", u"<title></title><title>x</title>", u"title",
                    false, u"</title><title>x"},
        PatternCase{"EmptyAndNothingAfter", u"<msg></msg><title></title>", u"msg", true, u""},
        PatternCase{"MixedCase", u"<VeRsIoN>1</vErSiOn><SEQUENCE>2</sequence>", u"sequence", false, u"2"},
        PatternCase{"LineFeedThenLaterOccurrence", u"<version>a\nb</version><version>c</version>", u"version",
                    false, u"c"},
        PatternCase{"LineFeedRightAfterTheTag", u"<version>\n</version><version>c</version>", u"version", false,
                    u"c"},
        PatternCase{"LineFeedInMultilineField", u"<infor>a\nb</infor>", u"infor", true, u"a\nb"},
        PatternCase{"LineFeedOnlyValue", u"<infor>\n</infor><msg>\n</msg>", u"msg", true, u"\n"},
        PatternCase{"CarriageReturnIsOnTheLine", u"<auto>a\rb</auto>", u"auto", false, u"a\rb"},
        PatternCase{"LineFeedAfterTheCloseOnly", u"<auto>y</auto>\n<auto>z</auto>", u"auto", false, u"y"},
        PatternCase{"OpenTagsRepeated", u"<title><title><title>t</title>", u"title", false, u"<title><title>t"},
        PatternCase{"OpenTagsEachOnTheirLine", u"<title>\n<title>\n<title>t\n</title><title>u</title>", u"title",
                    false, u"u"},
        PatternCase{"NestedSameTag", u"<list><list>a</list></list>", u"list", true, u"<list>a"},
        PatternCase{"CloseBeforeOpen", u"</patchurl><patchurl>p</patchurl>", u"patchurl", false, u"p"},
        PatternCase{"OverlappingPrefixTags", u"<list><li><url>u</url></li></list><listx>", u"list", true,
                    u"<li><url>u</url></li>"},
        PatternCase{"TagAtPageEnd", u"<title>", u"title", false, u""},
        PatternCase{"OpenAndHalfCloseAtPageEnd", u"<title>t</titl", u"title", false, u""},
        PatternCase{"CloseRightAtPageEnd", u"<filecount>7</filecount>", u"filecount", false, u"7"},
        PatternCase{"OneUnitValue", u"<msg>m</msg>", u"msg", true, u"m"},
        PatternCase{"SurrogatePairValue", u"<title>\U0001F600</title>", u"title", false, u"\U0001F600"},
        PatternCase{"LoneSurrogateValue", u"<title>\xD83D</title>", u"title", false, u"\xD83D"},
        PatternCase{"LongSIsAnS", u"<ſequence>9</SEQUENCE>", u"sequence", false, u"9"},
        PatternCase{"LongSInTheClose", u"<totalsize>5</totalſize>", u"totalsize", false, u"5"},
        PatternCase{"LongSInTheList", u"<LIſT><li><url>u</url></li></liſt>", u"list", true, u"<li><url>u</url></li>"},
        PatternCase{"DotlessAndDottedI", u"<tıtle>a</tıtle><tİtle>b</tİtle><title>c</title>", u"title", false,
                    u"c"},
        PatternCase{"FullWidthLettersAreOtherLetters", u"<ｍsg>a</ｍsg><msg>b</msg>", u"msg", true, u"b"},
        PatternCase{"SpaceInTheTag", u"<msg >a</msg><msg>b</msg >c</msg>", u"msg", true, u"b</msg >c"},
        PatternCase{"LongValueWithLineFeedAtTheEnd", u"<title>" + kLong + u"\n</title><title>ok</title>",
                    u"title", false, u"ok"},
        PatternCase{"NoCloseAnywhere", u"<version>1<version>2<version>3", u"version", false, u""},
        PatternCase{"WholePage",
                    u"<title>网站</title><root>\r\n<version>1</version>\r\n<infor>a\r\nb</infor>\r\n<msg></msg>\r\n"
                    u"<list>\r\n<li>\r\n<url>http://h/a</url>\r\n<name>a</name>\r\n</li>\r\n</list>\r\n</root>",
                    u"infor", true, u"a\r\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReader, EntriesWithoutAddressAreSkippedInOrder) {
  // The second item has no url tag; the third has an empty one, which cannot match for want of a
  // second closing tag within its item. Both are skipped and the scan goes on behind them, so the
  // last item becomes the second entry.
  const std::u16string page =
      u"<list>"
      u"<li><url>http://h/1</url><name>1</name><crc32>00000001</crc32></li>"
      u"<li><name>no url</name></li>"
      u"<LI><URL></URL><name>empty url</name></LI>"
      u"<Li><Url>http://h/3</Url><PATH>\\d</PATH><downname>3.tmp</downname><name>3</name>"
      u"<crc32>00000003</crc32><action>whatever</action></lI>"
      u"</list>";
  const auto entries = ReadManifest(page).entries;
  ASSERT_EQ(entries.size(), 2u);
  // Tags an item lacks read as empty, here path, downname and action. The entry below shows that
  // an action of unfamiliar wording is handed on as it stands.
  EXPECT_EQ(entries[0], (UpdateEntry{u"http://h/1", u"", u"", u"1", u"00000001", u"", u"", {}}));
  EXPECT_EQ(entries[1], (UpdateEntry{u"http://h/3", u"\\d", u"3.tmp", u"3", u"00000003", u"whatever", u"", {}}));
}

TEST(ManifestReader, NoListOrAnEmptyListGivesNoEntries) {
  // Three ways to no entries: no list tag, a list value of just CR LF in which no item matches,
  // and a page with nothing to search.
  EXPECT_TRUE(ReadManifest(u"<title>x</title>").entries.empty());
  EXPECT_TRUE(ReadManifest(u"<list>\r\n</list>").entries.empty());
  EXPECT_TRUE(ReadManifest(u"").entries.empty());
}

}  // namespace
}  // namespace update
