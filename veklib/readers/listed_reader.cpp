/*
 * Helpers shared by the listed readers: Unix stamps to local dates, the errors thrown on bad or
 * short input, a listing-error message box, and HeaderFile. HeaderFile serves header bytes from
 * one buffered window. Reads that fall inside the window come from the buffer. A read outside it
 * refills the window at that offset, with a read-ahead sized by how far apart earlier reads lay.
 */
#include "veklib/readers/listed_reader.h"

#include <algorithm>

#include "common/error.h"
#include "platform/local_time.h"

namespace veklib {

Date UnixToLocalDate(std::int64_t seconds) { return UnixToDate(platform::LocalClockSeconds(seconds)); }

void ThrowSubscriptOutOfRange() { throw common::Error(common::ErrorKind::SubscriptOutOfRange); }

[[noreturn]] void ThrowPastEnd() { throw common::Error(common::ErrorKind::InputPastEnd); }

[[noreturn]] void ThrowDamaged(const std::string& description) {
  throw common::Error(common::ErrorKind::InvalidArgument, description);
}

void ReportListingError(platform::Ui& ui, const std::string& description) {
  ui.MessageBox("Error: " + description, "ERROR", platform::Icon::Critical, platform::Buttons::Ok);
}

HeaderFile::HeaderFile(const std::string& path) : file_(path) {
  if (!file_.is_open()) throw common::Error(file_.error());
}

std::span<const std::uint8_t> HeaderFile::At(std::uint64_t offset, std::size_t max_bytes) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, RemainingAt(offset)));
  if (n == 0) return {};
  // A read that starts past the previous read's end counts as a jump. Jumps served from the window
  // show how densely headers lie.
  const bool jumped = offset > last_end_;
  last_end_ = offset + n;
  if (offset >= window_start_ && offset - window_start_ <= window_size_ &&
      n <= window_size_ - (offset - window_start_)) {
    if (jumped) ++jumps_served_;
  } else {
    // Headers a few KiB apart are cheaper read many at a time; far apart, one at a time,
    // without copying the data between them.
    if (offset > window_start_ && window_size_ > 0) {
      // The average gap per read since the last refill. For example, a refill 1000 bytes past the
      // window start after 3 served jumps gives 1000 / 4 = 250.
      const std::uint64_t spacing = (offset - window_start_) / static_cast<std::uint64_t>(jumps_served_ + 1);
      read_ahead_ = spacing <= kDenseSpacing ? kMaxWindow : kMinWindow;
    }
    jumps_served_ = 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, read_ahead_), RemainingAt(offset)));
    window_start_ = offset;
    window_size_ = file_.ReadAt(offset, wanted, buffer_);
  }
  const auto at = static_cast<std::size_t>(offset - window_start_);
  return {reinterpret_cast<const std::uint8_t*>(buffer_.data()) + at, std::min(n, window_size_ - at)};
}

// Like At, but throws when the file ends before n bytes.
std::span<const std::uint8_t> HeaderFile::Need(std::uint64_t offset, std::size_t n) {
  auto bytes = At(offset, n);
  if (bytes.size() < n) ThrowPastEnd();
  return bytes;
}

}  // namespace veklib
