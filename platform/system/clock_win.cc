// Local time as the C runtime keeps it: the system's time zone, or TZ when
// it is set, as on POSIX.
#include <time.h>

#include "platform/system/clock.h"

namespace update {

std::int64_t LocalClockSeconds() {
  // The runtime reads TZ (or the system's zone) again only in _tzset.
  ::_tzset();
  const __time64_t now = ::_time64(nullptr);
  tm local{};
  if (::_localtime64_s(&local, &now) != 0) return static_cast<std::int64_t>(now);
  const __time64_t as_utc = ::_mkgmtime64(&local);
  return as_utc == -1 ? static_cast<std::int64_t>(now) : static_cast<std::int64_t>(as_utc);
}

}  // namespace update
