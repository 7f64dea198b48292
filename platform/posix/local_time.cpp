#include "platform/local_time.h"

#include <ctime>

namespace platform {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::int64_t LocalClockSeconds(std::int64_t unix_seconds) {
  const auto moment = static_cast<std::time_t>(unix_seconds);
  if (static_cast<std::int64_t>(moment) != unix_seconds) return unix_seconds;
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return unix_seconds;
  return DaysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace platform
