// Moments kept as seconds since 1970 (UTC) read on the local clock, as file managers and the
// archivers' own listings show them.
#pragma once

#include <cstdint>

namespace platform {

// What the local clock showed at a moment, as seconds since 1970 on that clock: the moment
// plus the zone's offset from UTC then, daylight saving included. A moment the system cannot
// convert comes back unchanged.
std::int64_t LocalClockSeconds(std::int64_t unix_seconds);

}  // namespace platform
