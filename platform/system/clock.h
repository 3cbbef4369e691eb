#pragma once

#include <cstdint>

namespace update {

// The local date and time to the whole second, counted from 1970-01-01
// 00:00:00 of the same local clock: the time-zone offset is part of the
// number, as if local time were UTC. Follows a change of TZ while running.
[[nodiscard]] std::int64_t LocalClockSeconds();

}  // namespace update
