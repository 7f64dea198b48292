// Unix times on the local clock: the offset of the zone at that moment, daylight saving
// included, whatever the season of today.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "tests/test_support/time_zone.h"

namespace platform {
namespace {

TEST(LocalTime, TheZonesOffsetAtThatMoment) {
  const test_support::ScopedTimeZone zone(test_support::kEasternZone);
  if (!zone.changed()) {
    // The system's own zone: any offset is whole quarter hours, at most 14 hours.
    for (std::int64_t t : {0LL, 1000000000LL, 4102444800LL}) {
      const std::int64_t offset = LocalClockSeconds(t) - t;
      EXPECT_EQ(offset % 900, 0) << t;
      EXPECT_LE(offset < 0 ? -offset : offset, 14 * 3600) << t;
    }
    GTEST_SKIP() << "the zone comes from the system here";
  }
  const struct {
    std::int64_t utc, local;
  } cases[] = {
      {978307200, 978307200 - 5 * 3600},    // 2001-01-01 00:00:00 UTC: winter
      {1000000000, 1000000000 - 4 * 3600},  // 2001-09-09 01:46:40 UTC: summer
      {0, -5 * 3600},                       // the evening before 1970 began
      {4102444800, 4102444800 - 5 * 3600},  // 2100-01-01: beyond 32-bit seconds
  };
  for (const auto& c : cases) EXPECT_EQ(LocalClockSeconds(c.utc), c.local) << c.utc;
}

}  // namespace
}  // namespace platform
