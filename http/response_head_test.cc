/*
 * Checks header lookup, the start of a Content-Range and the choice of validator on literal header
 * text, including forms that must give nothing.
 */
#include "http/response_head.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(ResponseHead, HeaderValueByAnyCaseWithoutBlanks) {
  const std::u16string headers = u"Content-Type: text/html\r\nETAG:  \"abc\" \r\ncontent-range: bytes 5-9/10\r\n";
  EXPECT_EQ(HeaderValue(headers, u"etag"), u"\"abc\"");
  EXPECT_EQ(HeaderValue(headers, u"Content-Range"), u"bytes 5-9/10");
  // A name must match whole: "Content" is only the beginning of "Content-Type".
  EXPECT_EQ(HeaderValue(headers, u"Content"), std::nullopt);
  EXPECT_EQ(HeaderValue(u"", u"ETag"), std::nullopt);
}

// 4294967296 is 2 to the 32nd, so a start cut to 32 bits would come out as 0. The long run of
// nines is refused at its 20th digit instead of wrapping.
TEST(ResponseHead, ContentRangeStart) {
  const struct {
    std::u16string value;
    std::optional<std::uint64_t> start;
  } cases[] = {
      {u"bytes 500-999/1000", 500},
      {u"Bytes 0-9/*", 0},
      {u"bytes 4294967296-4294967299/4294967300", 4294967296ull},
      {u"bytes */1000", std::nullopt},  // a 416's form
      {u"bytes 500", std::nullopt},
      {u"items 5-9/10", std::nullopt},
      {u"bytes 99999999999999999999-1/2", std::nullopt},
      {u"", std::nullopt},
  };
  // The values are ASCII, so narrowing them for the message loses nothing.
  for (const auto& c : cases) EXPECT_EQ(ContentRangeStart(c.value), c.start) << std::string(c.value.begin(), c.value.end());
}

TEST(ResponseHead, ValidatorIsAStrongEtagElseLastModified) {
  EXPECT_EQ(RangeValidator(u"ETag: \"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n"), u"\"v1\"");
  EXPECT_EQ(RangeValidator(u"ETag: W/\"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n"),
            u"Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(RangeValidator(u"ETag: W/\"v1\"\r\n"), u"");
  EXPECT_EQ(RangeValidator(u"Content-Length: 5\r\n"), u"");
}

}  // namespace
}  // namespace update
