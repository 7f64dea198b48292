#include "veklib/readers/listed_reader.h"

#include <algorithm>

#include "common/error.h"

namespace veklib {

void ThrowSubscriptOutOfRange() { throw common::Error(common::ErrorKind::SubscriptOutOfRange); }

[[noreturn]] void ThrowPastEnd() { throw common::Error(common::ErrorKind::InputPastEnd); }

[[noreturn]] void ThrowDamaged(const std::string& description) {
  throw common::Error(common::ErrorKind::InvalidArgument, description);
}

void ReportListingError(platform::Ui& ui, const std::string& description) {
  ui.MessageBox("Error: " + description, "ERROR", platform::Icon::Critical, platform::Buttons::Ok);
}

HeaderFile::HeaderFile(const std::string& path) : file_(path) {
  if (!file_.is_open()) throw common::Error(common::ErrorKind::FileNotFound);
}

std::span<const std::uint8_t> HeaderFile::At(std::uint64_t offset, std::size_t max_bytes) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, RemainingAt(offset)));
  if (n == 0) return {};
  if (offset < window_start_ || offset - window_start_ > window_size_ ||
      n > window_size_ - (offset - window_start_)) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindowSize), RemainingAt(offset)));
    window_start_ = offset;
    window_size_ = file_.ReadAt(offset, wanted, buffer_);
  }
  const std::size_t at = static_cast<std::size_t>(offset - window_start_);
  const std::size_t got = std::min(n, window_size_ - at);
  return {reinterpret_cast<const std::uint8_t*>(buffer_.data()) + at, got};
}

std::span<const std::uint8_t> HeaderFile::Need(std::uint64_t offset, std::size_t n) {
  auto bytes = At(offset, n);
  if (bytes.size() < n) ThrowPastEnd();
  return bytes;
}

}  // namespace veklib
