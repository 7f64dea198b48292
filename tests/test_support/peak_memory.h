// The most memory this process has held at once, for tests that check memory stays bounded
// whatever an archive's size.
#pragma once

#include <cstdint>

namespace test_support {

// Peak resident memory (Linux) or peak working set (Windows) in KiB; 0 where the system
// does not say.
std::uint64_t PeakKiB();
// Starts a new peak where the system allows it (Linux); false where the peak counts from the
// process's start (Windows), so a check of growth there is a lower bound.
bool ResetPeak();

}  // namespace test_support
