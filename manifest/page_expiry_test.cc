/*
 * Checks the time text in both directions, with a round trip and a leap day, then a list of near
 * misses that must be refused.
 */
#include "manifest/page_expiry.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace update {
namespace {

using namespace std::chrono;

TEST(PageTime, WrittenAsUtcAndReadBack) {
  const PageTime time = sys_days(2027y / January / 5) + 13h + 4min + 9s;
  EXPECT_EQ(ToUtf8(PageTimeText(time)), "2027-01-05T13:04:09Z");
  EXPECT_EQ(ParsePageTime(PageTimeText(time)), time);
  const PageTime leap_day = sys_days(2028y / February / 29);
  EXPECT_EQ(ParsePageTime(u"2028-02-29T00:00:00Z"), leap_day);
}

TEST(PageTime, AnythingButTheExactFormIsUnreadable) {
  // Among these are a sign in place of a digit, a day that 2027 lacks, and a full-width digit,
  // which is one char16_t and so passes the length check.
  for (const char16_t* text : {u"", u"2027-01-05T13:04:09", u"2027-01-05 13:04:09Z", u"2027-01-05T13:04:09+00:00",
                               u"2027-1-05T13:04:09Z", u"2027-13-05T13:04:09Z", u"2027-02-29T13:04:09Z",
                               u"2027-01-05T24:00:00Z", u"2027-01-05T13:60:09Z", u"2027-01-05T13:04:60Z",
                               u"2027-01-05t13:04:09z", u"+027-01-05T13:04:09Z", u"20270105130409",
                               u"2027-01-05T13:04:09Z ", u"１027-01-05T13:04:09Z"}) {
    EXPECT_FALSE(ParsePageTime(text).has_value()) << ToUtf8(text);
  }
}

}  // namespace
}  // namespace update
