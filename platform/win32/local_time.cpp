#include "platform/local_time.h"

#include <windows.h>

namespace platform {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
// The last second a FILETIME holds (its high bit stays clear).
constexpr std::int64_t kLastFileTimeSecond = 0x7FFFFFFFFFFFFFFF / kTicksPerSecond;

}  // namespace

std::int64_t LocalClockSeconds(std::int64_t unix_seconds) {
  if (unix_seconds < -kSecondsFrom1601To1970 || unix_seconds > kLastFileTimeSecond - kSecondsFrom1601To1970) {
    return unix_seconds;
  }
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<ULONGLONG>(unix_seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
  const FILETIME utc_time{ticks.LowPart, ticks.HighPart};
  // The zone's rules for that moment, not today's offset: a summer date keeps its daylight
  // saving in winter.
  SYSTEMTIME utc{}, local{};
  FILETIME local_time{};
  if (!FileTimeToSystemTime(&utc_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_time)) {
    return unix_seconds;
  }
  ticks.LowPart = local_time.dwLowDateTime;
  ticks.HighPart = local_time.dwHighDateTime;
  return static_cast<std::int64_t>(ticks.QuadPart / kTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace platform
