// Runs part of a test on another zone's clock, then puts the process's zone back. Only where
// the zone comes from TZ (POSIX): Windows takes it from the system, so there nothing changes
// and changed() is false.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test_support {

// New York's rules written out, so no zone database is needed: UTC-5, UTC-4 in summer.
inline constexpr const char* kEasternZone = "EST5EDT,M3.2.0,M11.1.0";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
#ifndef _WIN32
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
    changed_ = true;
#else
    (void)zone;
#endif
  }
  ~ScopedTimeZone() {
#ifndef _WIN32
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
#endif
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  bool changed() const { return changed_; }

 private:
  std::optional<std::string> old_;
  bool changed_ = false;
};

}  // namespace test_support
