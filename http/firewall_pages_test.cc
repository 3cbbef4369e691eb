/*
 * Checks that the decision made on a body's bytes agrees with what the decoded text gives. The
 * table of cases runs each body through MayHoldFirewallPhrase and through BytesToBstrC with
 * FirewallWait, and states both results. The random test needs agreement in one direction: a body
 * ruled out on its bytes must give no wait once decoded. The last test supports the byte search
 * itself by decoding GBK and UTF-8 sequences and checking that no phrase character comes from
 * bytes other than its own. The helpers at the top build bodies in a chosen charset, as
 * references, as escapes or with padding.
 */
#include "http/firewall_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "http/response_decoding.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "testing/compression.h"

namespace update {
namespace {

std::string In(std::u16string_view text, std::u16string_view charset) {
  const std::vector<std::uint8_t> bytes = EncodeText(text, charset);
  return {bytes.begin(), bytes.end()};
}
std::string Gbk(std::u16string_view text) { return In(text, u"GBK"); }
std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// "&#39029;" for each character, or "&#x9875;" with `hex`.
std::string References(std::u16string_view text, bool hex) {
  // The character 页 (0x9875) gives "&#39029;" or "&#x9875;". The longest result for one code unit,
  // "&#65535;", is eight characters and the closing null, so the buffer holds it.
  std::string out;
  char buffer[16];
  for (const char16_t c : text) {
    std::snprintf(buffer, sizeof buffer, hex ? "&#x%x;" : "&#%u;", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

std::string Escapes(std::u16string_view text) {
  std::string out;
  char buffer[16];
  for (const char16_t c : text) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

// Bytes of every value but those that begin a comment, a reference or an
// escape, the same each run.
std::string NoisyBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < n) {
    const char c = static_cast<char>(random() & 0xFF);
    // Any of these three could make MayHoldFirewallPhrase answer true without a phrase being near,
    // and the noise case expects false.
    if (c != '&' && c != '\\' && c != '<') out += c;
  }
  return out;
}

// Lengthens a page with ASCII letters, counting bytes while FirewallWait counts code units. Six
// GBK characters padded to 6000 bytes decode to 6 + 5988 = 5994 units, still over the 5120 limit
// of a reload page. A page longer than `length` would be cut.
std::string Padded(std::string page, std::size_t length) {
  page.resize(length, 'x');
  return page;
}

// The two expected results are separate because they may differ in one direction. `may_hold` true
// with a wait of 0 costs only a decoding; false with a wait above 0 would mean that a firewall
// page was missed.
struct BytesCase {
  const char* name;
  std::string body;
  std::u16string charset;
  std::u16string headers;
  bool may_hold;      // decided on the bytes
  std::int32_t wait;  // what the decoded text gives
};
// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class FirewallBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FirewallBytes, DecideAsTheDecodedTextWould) {
  const BytesCase& c = GetParam();
  const std::vector<std::uint8_t> body(c.body.begin(), c.body.end());
  EXPECT_EQ(MayHoldFirewallPhrase(body, c.charset, c.headers), c.may_hold);
  EXPECT_EQ(FirewallWait(BytesToBstrC(body, c.charset, std::u16string(c.headers))), c.wait);
}

// Used twice to show when a meta tag counts: with an empty charset it forces decoding, and with
// GBK given it is ignored and the bytes decide.
const std::string kMetaBig5 = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"></head>";

// The cases with true and 0 show the cautious side. AttackInGbkUnderUtf8 holds the phrase's GBK
// bytes, yet decoded as UTF-8 they are no phrase; ForbiddenInALongBody holds the phrase but at
// 2000 units is past the 1024 limit. AbsentFromALongText shows that "&amp;", a loose "&" and a
// backslash without "u" do not force decoding. Each name becomes part of a test name, so it must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Http, FirewallBytes,
    ::testing::Values(
        BytesCase{"ReloadInGbk", "<p>" + Gbk(u"页面重载开启") + "</p>", u"", u"", true, 3000},
        BytesCase{"ReloadInUtf8", "<p>" + Utf8(u"频繁刷新限制") + "</p>", u"", u"", true, 3000},
        BytesCase{"TraditionalReloadInGbkGiven", Gbk(u"頁面重載開啓"), u"gbk", u"", true, 3000},
        BytesCase{"ReloadInALongBody", Padded(Gbk(u"页面重载开启"), 6000), u"", u"", true, 0},
        BytesCase{"AttackInALongBody", Padded(Utf8(u"当前访问疑似黑客攻击"), 60000), u"", u"", true, 10000},
        BytesCase{"AttackInGbkUnderUtf8", Gbk(u"当前访问疑似黑客攻击"), u"UTF-8", u"", true, 0},
        BytesCase{"ForbiddenInAscii", "Forbidden, Please Refresh", u"", u"", true, 1000},
        BytesCase{"ForbiddenInOtherCase", "FORBIDDEN, please turn OFF cc", u"GBK", u"", true, 1000},
        BytesCase{"ForbiddenWithTheLongS", Utf8(u"Forbidden, Plea\u017Fe Refresh"), u"", u"", true, 1000},
        BytesCase{"ForbiddenInALongBody", Padded("Forbidden, Please Refresh", 2000), u"", u"", true, 0},
        BytesCase{"ReloadAsReferences", References(u"页面重载开启", false), u"", u"", true, 3000},
        BytesCase{"ReloadAsHexReferences", References(u"頻繁刷新限制", true), u"utf-8", u"", true, 3000},
        BytesCase{"AttackAsEscapes", Escapes(u"当前访问疑似黑客攻击"), u"", u"", true, 10000},
        BytesCase{"ReloadSplitByAComment", Utf8(u"页面<!-- x -->重载开启"), u"", u"", true, 3000},
        BytesCase{"ReloadUnderAMetaCharset", kMetaBig5 + In(u"頻繁刷新限制", u"big5"), u"", u"", true, 3000},
        BytesCase{"ReloadUnderAContentTypeCharset", In(u"頻繁刷新限制", u"big5"), u"big5", u"", true, 3000},
        BytesCase{"ReloadCompressed", testing::CompressText(Utf8(u"页面重载开启"), testing::kGzipWindow), u"",
                  u"Content-Encoding: gzip\r\n", true, 3000},
        BytesCase{"AnotherCharsetWithoutAPhrase", "<p>ok</p>", u"big5", u"", true, 0},
        BytesCase{"AMetaCharsetWithoutAPhrase", "<meta charset=utf-8><p>ok</p>", u"", u"", true, 0},
        BytesCase{"AbsentFromAPage", "<html>ok</html>", u"", u"", false, 0},
        BytesCase{"AbsentFromNoise", NoisyBytes(4096, 7), u"", u"", false, 0},
        BytesCase{"AbsentFromALongText", Padded(Gbk(u"更新文件") + "&amp; & # \\ \\n", 9000), u"GB2312", u"", false, 0},
        BytesCase{"PhraseBrokenBySpace", Gbk(u"页面 重载开启") + Utf8(u"当前访问疑似 黑客攻击"), u"", u"", false, 0},
        BytesCase{"MetaCharsetIgnoredWhenOneIsGiven", kMetaBig5 + "ok", u"GBK", u"", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A body of many pieces that come near a phrase (parts of phrases, parts of
// references and comments), with bytes of every value between.
std::string NearMiss(std::mt19937& random) {
  // Neighbouring pieces can join into a real phrase, such as the GBK 页面重载 followed by the GBK 开启,
  // or "&#39029;" followed by the UTF-8 面重载开启. The same halves in different encodings do not join,
  // which gives the near misses.
  static const std::vector<std::string> pieces = {
      Gbk(u"页面重载"), Gbk(u"开启"), Utf8(u"频繁刷新"), Utf8(u"限制"), Gbk(u"当前访问疑似"), Utf8(u"黑客攻击"),
      Gbk(u"頻繁刷新限制"), Utf8(u"当前访问疑似黑客攻击"), "Forbidden, ", "Please Refresh", "please turn off CC",
      Utf8(u"plea\u017Fe"), "&#", "&#x", "3", "9875", "\\u", "9762", "&#39029;", "\\u9875",
      Utf8(u"面重载开启"), Gbk(u"面重载开启"), "<!--", "-->", "charset=", "<meta ", "big5",
      "gbk", ";", " "};
  std::string body;
  const std::size_t count = 1 + random() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    // About one step in three adds a single random byte, which can split a phrase or take the
    // first byte of the next character as its trail byte.
    if (random() % 3 == 0) {
      body += static_cast<char>(random() & 0xFF);
    } else {
      body += pieces[random() % pieces.size()];
    }
  }
  return body;
}

// Tries 20000 bodies under three charsets, 60000 decisions in all. The fixed seed makes a failure
// come back on the next run.
TEST(FirewallBytes, NoBodyDecidedOnItsBytesReadsAsAFirewallPage) {
  std::mt19937 random(15);
  int decided = 0;
  int pages = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = NearMiss(random);
    const std::vector<std::uint8_t> body(text.begin(), text.end());
    for (const std::u16string_view charset : {u"", u"GBK", u"UTF-8"}) {
      // Decoded before the decision is asked for, so that `pages` also counts the bodies skipped
      // below.
      const std::int32_t wait = FirewallWait(BytesToBstrC(body, charset, u""));
      if (wait > 0) ++pages;
      // True promises nothing about the text, so only the answer false can be checked against it.
      if (MayHoldFirewallPhrase(body, charset, u"")) continue;
      ++decided;
      ASSERT_EQ(wait, 0) << ::testing::PrintToString(text) << " in " << ToUtf8(charset);
    }
  }
  // Both outcomes came up.
  EXPECT_GT(decided, 0);
  EXPECT_GT(pages, 0);
}

// The characters that the decision looks for as bytes.
std::set<char16_t> PhraseCharacters() {
  std::set<char16_t> all;
  for (const char16_t c : std::u16string_view(u"页面重载开启頁面重載開啓频繁刷新限制頻繁刷新限制当前访问疑似黑客攻击")) all.insert(c);
  return all;
}

// "charset=" stands among the words because the decision also looks for a meta tag that names a
// charset.
bool InAsciiWords(char16_t c) {
  return c < 0x80 && std::u16string_view(u"Forbidden, Please turn off CC Refresh charset= FORBIDDEN PLEASE TURN OFF REFRESH CHARSET")
                             .find(c) != std::u16string_view::npos;
}

// Checks that the bytes decode to no phrase character (nor the long s or
// the Kelvin sign, which compare as s and k) but from the character's own
// bytes, and to no letter of the ASCII words but from that letter's byte.
void ExpectOneSpelling(const std::vector<std::uint8_t>& bytes, std::u16string_view charset) {
  static const std::set<char16_t> phrase_characters = PhraseCharacters();
  const std::u16string text = DecodeBytes(bytes, charset);
  for (const char16_t c : text) {
    const std::string shown = ::testing::PrintToString(bytes);
    if (phrase_characters.count(c) || c == 0x017F || c == 0x212A) {
      // Encoding the character again must give the whole sequence. A second spelling of a phrase
      // character would fail here, and so would a stray byte before a proper one.
      EXPECT_EQ(EncodeText(std::u16string(1, c), charset), bytes) << shown;
    } else if (InAsciiWords(c)) {
      // Weaker than the check above: a broken pair may decode to a replacement and then the
      // letter, which is fine as long as the letter's own byte is there for the search to find.
      EXPECT_NE(std::find(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(c)), bytes.end()) << shown;
    }
  }
}

TEST(FirewallBytes, EachPhraseCharacterHasOneSpellingInGbkAndUtf8) {
  // Each lead byte is tried alone and with all 256 trail bytes, valid or not, since a body may
  // hold any of them.
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    const auto b1 = static_cast<std::uint8_t>(lead);
    ExpectOneSpelling({b1}, u"GBK");
    for (unsigned trail = 0; trail <= 0xFF; ++trail) ExpectOneSpelling({b1, static_cast<std::uint8_t>(trail)}, u"GBK");
  }
  // Two and three bytes cover what is looked for: the Chinese characters and the Kelvin sign take
  // three, the long s two. Overlong forms are included: C1 93 would be "S" to a lax decoder, and
  // the check would fail as the byte 0x53 is not there.
  for (unsigned lead = 0xC0; lead <= 0xEF; ++lead) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      const auto b1 = static_cast<std::uint8_t>(lead);
      const auto b2 = static_cast<std::uint8_t>(second);
      if (lead < 0xE0) {
        ExpectOneSpelling({b1, b2}, u"UTF-8");
        continue;
      }
      for (unsigned third = 0x80; third <= 0xBF; ++third) {
        ExpectOneSpelling({b1, b2, static_cast<std::uint8_t>(third)}, u"UTF-8");
      }
    }
  }
}

}  // namespace
}  // namespace update
