/*
 * Turns a time into fixed-width UTC text and reads that text back. Reading goes by stages, first
 * the shape, then the digits, then the calendar and clock ranges, and a failure at any of them
 * gives nothing rather than an adjusted time.
 */
#include "manifest/page_expiry.h"

#include <cstdio>

namespace update {
namespace {

// The value of the digits at [from, from + count), or nothing.
std::optional<int> Digits(std::u16string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

}  // namespace

std::u16string PageTimeText(PageTime time) {
  using namespace std::chrono;
  // Floor instead of truncation keeps the clock part between 0 and 24 hours for times before 1970
  // too.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::optional<PageTime> ParsePageTime(std::u16string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDThh:mm:ssZ
  if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
      text[16] != u':' || text[19] != u'Z') {
    return std::nullopt;
  }
  // Digits checks no bounds itself; the size check above keeps these fixed offsets inside the
  // text.
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years: 2028-02-29 passes, while 2027-02-29 is refused here,
  // as sys_days would turn it into March 1.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
}

}  // namespace update
