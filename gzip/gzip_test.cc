/*
 * Checks the gzip class on bodies that the tests compress themselves, so the expected content is
 * known byte for byte. The conversions to bytes and text run in memory, including bodies that are
 * too short, damaged or not gzip. The two methods that write the image file run against a loopback
 * HTTP server, with the home folder pointed at a temporary one, and the saved file is read back.
 */
#include "gzip/gzip.h"

#include <gtest/gtest.h>

#include "testing/compression.h"
#include "testing/environment.h"
#include <stdlib.h>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/http/http_request.h"
#include "platform/text/utf.h"
#include "testing/loopback_http.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Compress;
using testing::kGzipWindow;
using testing::SampleContent;

// Brings a body into the form UnCompressByte is given by its callers. The member must have 8 bytes
// or more, or the unsigned subtraction wraps round.
Bytes WithoutTrailer(Bytes member) {
  member.resize(member.size() - 8);
  return member;
}

TEST(Gzip, UnCompressBytesGivesWholeBody) {
  // A capacity taken from the header's first four bytes would stop at 565,514.
  const Bytes content = SampleContent(600'000);
  const Bytes body = Compress(content, kGzipWindow);
  // Read low byte first, these four bytes are 0x00088B1F, or 559,903; the content is longer, so a
  // buffer sized from them would cut it. The last byte, zero, means the header has no optional
  // fields.
  ASSERT_EQ(Bytes(body.begin(), body.begin() + 4), (Bytes{0x1F, 0x8B, 0x08, 0x00}));
  EXPECT_EQ(gzip().UnCompressBytes(body), content);
}

// With a name in the header the compressed data start after the name's closing zero, not at the
// fixed offset of 10.
TEST(Gzip, UnCompressBytesTakesFileNameInHeader) {
  const Bytes content = SampleContent(1'000);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>("upinfor.html"));
  const Bytes body = Compress(content, kGzipWindow, &header);
  // Flag 0x08 shows that the name was really written; without it the test would only repeat the
  // plain case.
  ASSERT_EQ(body[3], 0x08);
  EXPECT_EQ(gzip().UnCompressBytes(body), content);
}

// The span views the caller's own memory, so this holds only because the method inflates a copy.
TEST(Gzip, UnCompressBytesLeavesItsArgumentAlone) {
  const Bytes body = Compress(SampleContent(1'000), kGzipWindow);
  const Bytes copy = body;
  (void)gzip().UnCompressBytes(body);
  EXPECT_EQ(body, copy);
}

struct UndecodedCase {
  const char* name;
  Bytes body;
  Bytes expected;
};

// Googletest finds this by overload and prints the case's name on failure in place of its raw
// bytes.
void PrintTo(const UndecodedCase& c, std::ostream* os) { *os << c.name; }

class UnCompressBytesUndecoded : public ::testing::TestWithParam<UndecodedCase> {};

TEST_P(UnCompressBytesUndecoded, GivesBodyLessEightBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(gzip().UnCompressBytes(c.body), c.expected);
}

// The page has 33 bytes, so 25 remain, ending in the first character of its closing tag. Nine
// bytes is the shortest body that leaves anything; eight and fewer take the early return.
INSTANTIATE_TEST_SUITE_P(
    Gzip, UnCompressBytesUndecoded,
    ::testing::Values(
        UndecodedCase{"HtmlPage", BytesOf("<html><body>hello</body></html>\r\n"),
                      BytesOf("<html><body>hello</body><")},
        UndecodedCase{"NineBytes", BytesOf("123456789"), BytesOf("1")},
        UndecodedCase{"EightBytes", BytesOf("12345678"), {}},
        UndecodedCase{"OneByte", {0x1F}, {}},
        UndecodedCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 70,000 bytes are more than the 65,536 of the smallest first output block. Unless the compressed
// body is larger than that, the buffer doubles to 131,072 and must be cut back to the content's
// size.
TEST(Gzip, UnCompressByteHoldsExactlyTheDecompressedBytes) {
  const Bytes content = SampleContent(70'000);
  Bytes bytes = WithoutTrailer(Compress(content, kGzipWindow));
  EXPECT_TRUE(gzip().UnCompressByte(bytes));
  EXPECT_EQ(bytes, content);
}

// The trailer is left on here and spoiled. zlib reports the mismatch only after the content has
// been put out, and what was inflated by then is kept.
TEST(Gzip, UnCompressByteDoesNotCheckTheTrailer) {
  const Bytes content = SampleContent(1'000);
  Bytes bytes = Compress(content, kGzipWindow);
  bytes[bytes.size() - 8] ^= 0xFF;  // the CRC-32
  bytes[bytes.size() - 4] ^= 0xFF;  // the length
  EXPECT_TRUE(gzip().UnCompressByte(bytes));
  EXPECT_EQ(bytes, content);
}

// The last body is a valid member of no content with its trailer cut: nothing is inflated and the
// stream's end is not reached, so it counts as not gzip.
TEST(Gzip, FailedUnCompressByteLeavesArrayAsItWas) {
  for (Bytes bytes : {BytesOf("<html></html>"), Bytes{0x1F, 0x8B}, Bytes{},
                      WithoutTrailer(Compress({}, kGzipWindow))}) {
    const Bytes before = bytes;
    EXPECT_FALSE(gzip().UnCompressByte(bytes));
    EXPECT_EQ(bytes, before);
  }
}

// Five bytes make two units, 0x0041 and 0x4E2D; the fifth has no partner.
TEST(Gzip, UnCompressStringTakesLittleEndianCodeUnits) {
  const Bytes content{'A', 0, 0x2D, 0x4E, 'B'};  // A, 中, and an odd byte
  EXPECT_EQ(gzip().UnCompressString(Compress(content, kGzipWindow)), u"A中");
}

TEST(Gzip, UnCompressStringOfEightBytesOrFewerRaises) {
  EXPECT_THROW((void)gzip().UnCompressString(BytesOf("12345678")), Error);
  EXPECT_THROW((void)gzip().UnCompressString(Bytes{}), Error);
}

// The fixed image file lies in the home folder, which the test points at a
// temporary folder of its own.
class ImageFileTest : public ::testing::Test {
 protected:
  std::string ImageBytes() const { return home_.Read(u"图片2.gif"); }

  // Must stay declared before the two environment members: they are initialized from its path, and
  // they are destroyed before it.
  testing::TempFolder home_;
  testing::LoopbackHttpServer server_;

 private:
  // The home folder is HOME on Linux and USERPROFILE on Windows.
  testing::ScopedEnvironment home_variable_{"HOME", home_.Native()};
  testing::ScopedEnvironment profile_variable_{"USERPROFILE", home_.Native()};
};

TEST_F(ImageFileTest, UnCompressImgSavesTheDecompressedBody) {
  const testing::Bytes image = testing::SampleContent(70000);
  // The handler labels the body only as an image and names no content coding, so the gzip layer is
  // left for UnCompressImg to remove.
  server_.Routes().Get("/img", [&](const httplib::Request&, httplib::Response& res) {
    const auto body = testing::Compress(image, testing::kGzipWindow);
    res.set_content(std::string(body.begin(), body.end()), "image/gif");
  });
  HttpRequest request;
  request.Open(u"GET", FromUtf8(server_.Url("/img")), false);
  request.Send();
  gzip().UnCompressImg(request);
  EXPECT_EQ(ImageBytes(), std::string(image.begin(), image.end()));
  EXPECT_EQ(gzip::ImageFile(), home_ / u"图片2.gif");
}

// The host argument differs from the server's real address: the URL decides where to connect, the
// argument only what the headers say. The captured strings are read after the call returns, when
// the handler has run.
TEST_F(ImageFileTest, DownGzipImgSendsItsHeadersAndSavesTheBody) {
  std::string cookie, host, referer;
  server_.Routes().Get("/img", [&](const httplib::Request& req, httplib::Response& res) {
    cookie = req.get_header_value("Cookie");
    host = req.get_header_value("Host");
    referer = req.get_header_value("Referer");
    res.set_content(testing::CompressText("GIF89a", testing::kGzipWindow), "image/gif");
  });
  gzip().DownGzipImg(FromUtf8(server_.Url("/img")), u"a=1", u"example.com");
  EXPECT_EQ(ImageBytes(), "GIF89a");
  EXPECT_EQ(cookie, "a=1");
  EXPECT_EQ(host, "example.com");
  EXPECT_EQ(referer, "http://example.com/");
}

// Names under .invalid are reserved and do not resolve, so the request fails before the save step
// and no file appears.
TEST_F(ImageFileTest, DownGzipImgLetsFailuresThrough) {
  EXPECT_THROW(gzip().DownGzipImg(u"http://no-such-host.invalid/x.gif", u"", u"x"), Error);
  EXPECT_FALSE(PathExists(gzip::ImageFile()));
}

}  // namespace
}  // namespace update
