/*
 * Feeds plain, gzip and deflate bodies with fitting or misleading headers to the decoders and
 * compares what comes back. The table cases share one page and one parameterized test; the others
 * check that a buffer is handed over and that the charset argument counts.
 */
#include "http/response_decoding.h"

#include <gtest/gtest.h>

#include "testing/compression.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct DecodingCase {
  const char* name;
  std::string body;
  std::u16string headers;
  std::u16string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of a dump of the
// compressed bytes.
void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.name; }

class BytesToBstrCCases : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(BytesToBstrCCases, DecodesWhatTheHeadersName) {
  const auto& c = GetParam();
  EXPECT_EQ(BytesToBstrC(Bytes(c.body), u"UTF-8", c.headers), c.expected);
}

// The comment inside shows that the text stage ran: it must be gone from the result, while the
// tags stay.
const std::string kPage = "<p>更新<!-- note --></p>";

// GzipWithoutTrailer drops the last 8 bytes, the CRC-32 and length that end a gzip stream, and
// still expects the whole page. Deflate is tried with and without the zlib wrapper, since servers
// send both.
INSTANTIATE_TEST_SUITE_P(
    Http, BytesToBstrCCases,
    ::testing::Values(
        DecodingCase{"Plain", kPage, u"Content-Type: text/html\r\n", u"<p>更新</p>"},
        DecodingCase{"Gzip", testing::CompressText(kPage, testing::kGzipWindow), u"Content-Encoding: gzip\r\n", u"<p>更新</p>"},
        DecodingCase{"GzipNameInLowerCase", testing::CompressText(kPage, testing::kGzipWindow), u"content-encoding: gzip\r\n",
                     u"<p>更新</p>"},
        DecodingCase{"GzipWithoutTrailer", testing::CompressText(kPage, testing::kGzipWindow).substr(0, testing::CompressText(kPage, testing::kGzipWindow).size() - 8),
                     u"Content-Encoding: gzip\r\n", u"<p>更新</p>"},
        DecodingCase{"DeflateZlib", testing::CompressText(kPage, testing::kZlibWindow), u"Content-Encoding: deflate\r\n",
                     u"<p>更新</p>"},
        DecodingCase{"DeflateRaw", testing::CompressText(kPage, testing::kRawWindow), u"Content-Encoding: deflate\r\n",
                     u"<p>更新</p>"},
        // Not in the named encoding: used as it came, not cut short.
        DecodingCase{"NamedButPlain", kPage, u"Content-Encoding: gzip\r\n", u"<p>更新</p>"},
        DecodingCase{"NameOnlyInsideAnotherHeader", kPage, u"X-Note: no Content-Encoding here\r\n",
                     u"<p>更新</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A page given up goes back as it is: a signed page is checked on the
// bytes the text was read from, and holding them twice is what it avoids.
TEST(ContentDecodedBody, BodyGivenUpIsNotCopiedUnlessInflated) {
  std::vector<std::uint8_t> plain = Bytes(kPage);
  // Moving a vector keeps its buffer, so an equal address afterwards shows that no copy was made.
  const std::uint8_t* const held = plain.data();
  // std::move picks the overload that takes the vector over; without it the span overload would
  // copy.
  const std::vector<std::uint8_t> same = ContentDecodedBody(std::move(plain), u"Content-Encoding: gzip\r\n");
  EXPECT_EQ(same, Bytes(kPage));
  EXPECT_EQ(same.data(), held);

  std::vector<std::uint8_t> gzip = Bytes(testing::CompressText(kPage, testing::kGzipWindow));
  EXPECT_EQ(ContentDecodedBody(std::move(gzip), u"Content-Encoding: gzip\r\n"), Bytes(kPage));
  EXPECT_EQ(ContentDecodedBody(Bytes(kPage), u"Content-Type: text/html\r\n"), Bytes(kPage));
}

TEST(BytesToBstrC, DecodesInTheGivenCharset) {
  // Four bytes in GBK against six in UTF-8, so the wrong charset could not give this text.
  const auto gbk = EncodeText(u"更新", u"GBK");
  EXPECT_EQ(BytesToBstrC(gbk, u"GBK", u""), u"更新");
}

}  // namespace
}  // namespace update
