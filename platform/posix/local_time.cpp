#include "platform/local_time.h"

#include <ctime>

namespace platform {

std::int64_t LocalClockSeconds(std::int64_t unix_seconds) {
  const auto moment = static_cast<std::time_t>(unix_seconds);
  if (static_cast<std::int64_t>(moment) != unix_seconds) return unix_seconds;
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return unix_seconds;
  // The local clock's reading taken as if it were UTC.
  return static_cast<std::int64_t>(::timegm(&local));
}

}  // namespace platform
