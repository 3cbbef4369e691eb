/*
 * Checks that the manifest page writer and reader agree with each other and with a fixed page
 * text. Sample() gives a source with two entries, which the writer tests turn into a page and
 * compare character by character, or feed back through ReadManifest. The reader tests also use
 * hand-written fragments to pin down what is accepted: tag case, line breaks, entries with no
 * address, a missing list. Each test builds its own source or page, so none depends on another
 * having run.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// The second entry lies in a subfolder and has a space in its name, so pages built from this cover
// both path conversion and names written unescaped.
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
  // Set by hand, not summed from the entries: it stays 123 when a test drops an entry.
  source.totalsize = 123;
  return source;
}

TEST(ManifestWriter, WritesThePageLineByLine) {
  ManifestSource source = Sample();
  // With one entry left, the page below must say filecount 1: the writer counts the entries
  // itself.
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
  // The script follows the closing div and takes its address from patchurl; everything before it
  // must stay as it was.
  source.redirect_script = true;
  EXPECT_EQ(WriteManifestPage(source),
            expected + u"\r\n<script>\r\n"
                       u"alert(\"请重新安装,本次升级包括自动升级程序\uFF0C下次更新免安装\")\r\n"
                       u"location.href=\"http://example.com/patch.zip\"\r\n"
                       u"</script>");
}

// A signed page adds a sequence after the header fields and a SHA-256 at
// the end of each entry; read back, it gives them and everything else as
// the same page without them does.
TEST(ManifestWriter, SequenceAndDigestsOnlyWhenGiven) {
  ManifestSource source = Sample();
  const std::u16string plain = WriteManifestPage(source);
  source.sequence = u"20261217031500";
  source.entries[0].sha256 = std::u16string(64, u'a');
  source.entries[1].sha256 = std::u16string(64, u'b');
  const std::u16string signed_form = WriteManifestPage(source);
  std::u16string expected = plain;
  expected.insert(expected.find(u"<list>"), u"<sequence>20261217031500</sequence>\r\n");
  // Each digest goes right behind its entry's action line, whose closing tag and line break are 11
  // characters, hence end + 11. For 'b' the search starts at the second entry's file name, because
  // from 0 it would find the first entry's action again.
  for (const char16_t digit : {u'a', u'b'}) {
    const std::size_t end = expected.find(u"</action>\r\n", digit == u'a' ? 0 : expected.find(u"a b.png"));
    expected.insert(end + 11, u"<sha256>" + std::u16string(64, digit) + u"</sha256>\r\n");
  }
  EXPECT_EQ(signed_form, expected);

  const Manifest read = ReadManifest(signed_form);
  EXPECT_EQ(read.sequence, source.sequence);
  EXPECT_EQ(read.entries, source.entries);
  // Once the sequence and the digests are cleared, nothing may differ from the plain page, which
  // shows that the added elements do not disturb the reading of their neighbours.
  Manifest without = read;
  without.sequence.clear();
  for (UpdateEntry& entry : without.entries) entry.sha256.clear();
  const Manifest unsigned_read = ReadManifest(plain);
  EXPECT_EQ(without.entries, unsigned_read.entries);
  EXPECT_EQ(without.title, unsigned_read.title);
  EXPECT_EQ(without.infor, unsigned_read.infor);
  EXPECT_EQ(without.filecount, unsigned_read.filecount);
  EXPECT_EQ(without.totalsize, unsigned_read.totalsize);
}

// The path keeps its backslashes and leading separator, while the address gets forward slashes:
// \data\img becomes /data/img. The space in the name is not percent-encoded.
TEST(ManifestWriter, EntriesOfFilesBelowThePublishedFolder) {
  const UpdateEntry top = MakeEntry(u"http://h/up", u"", u"a.dll", u"00000000");
  EXPECT_EQ(top.url, u"http://h/up/a.dll");
  EXPECT_EQ(top.path, u"");
  const UpdateEntry deep = MakeEntry(u"http://h/up", u"\\data\\img", u"b c.png", u"00000000");
  EXPECT_EQ(deep.url, u"http://h/up/data/img/b c.png");
  EXPECT_EQ(deep.path, u"\\data\\img");
  EXPECT_EQ(deep.downname, u"b c.png");
  EXPECT_EQ(deep.name, u"b c.png");
  EXPECT_EQ(deep.action, u"new");
}

TEST(ManifestReader, ReadsBackWhatTheWriterWrote) {
  // Read with and without the trailing script, which repeats the patch address and must not change
  // any field.
  for (bool script : {false, true}) {
    ManifestSource source = Sample();
    source.redirect_script = script;
    const Manifest manifest = ReadManifest(WriteManifestPage(source));
    EXPECT_EQ(manifest.version, u"1");
    EXPECT_EQ(manifest.title, source.title);
    EXPECT_EQ(manifest.infor, source.infor);
    EXPECT_EQ(manifest.msg, u"");
    EXPECT_EQ(manifest.patchurl, source.patchurl);
    // The counts are read as text: filecount comes from the two entries, and totalsize keeps the
    // unit the writer put behind the number.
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
// Makes a failing case print its name instead of gtest's dump of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class HeaderFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFields, FirstMatchIgnoringCase) {
  const Manifest m = ReadManifest(GetParam().page);
  EXPECT_EQ(m.title, GetParam().title);
  EXPECT_EQ(m.infor, GetParam().infor);
  EXPECT_EQ(m.patchurl, GetParam().patchurl);
}

// The search covers the whole page, so a title in the head wins over the one in the root block.
// Title and patchurl must lie on one line, where only a line feed ends the line, while infor may
// span several. A value stops at the first closing tag: from a</title>b</title> only a is read.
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

// Of four entries two remain: one has no url element and one has an empty url. The others keep
// their page order, and mixed-case tags count as the same tags.
TEST(ManifestReader, EntriesWithoutAddressAreSkippedInOrder) {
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
  // The fields are url, path, downname, name, crc32, action and sha256. An element that is absent
  // reads as empty, so downname is not filled in from name.
  EXPECT_EQ(entries[0], (UpdateEntry{u"http://h/1", u"", u"", u"1", u"00000001", u"", u""}));
  EXPECT_EQ(entries[1], (UpdateEntry{u"http://h/3", u"\\d", u"3.tmp", u"3", u"00000003", u"whatever", u""}));
}

// A page without a list is no error for the reader; even empty text gives a manifest, just one
// with no entries.
TEST(ManifestReader, NoListOrAnEmptyListGivesNoEntries) {
  EXPECT_TRUE(ReadManifest(u"<title>x</title>").entries.empty());
  EXPECT_TRUE(ReadManifest(u"<list>\r\n</list>").entries.empty());
  EXPECT_TRUE(ReadManifest(u"").entries.empty());
}

}  // namespace
}  // namespace update
