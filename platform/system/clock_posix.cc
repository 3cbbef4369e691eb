#include <time.h>

#include "platform/system/clock.h"

namespace update {

std::int64_t LocalClockSeconds() {
  const time_t now = ::time(nullptr);
  // localtime_r need not look at TZ again; tzset makes it.
  ::tzset();
  tm local{};
  if (::localtime_r(&now, &local) == nullptr) return static_cast<std::int64_t>(now);
  return static_cast<std::int64_t>(::timegm(&local));
}

}  // namespace update
