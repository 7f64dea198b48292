// Expansion of ZIP "reduced" entries (methods 2 to 5, compression factors 1 to 4).
#pragma once

#include <cstdint>
#include <vector>

namespace veklib {

// Replaces buffer (the compressed bytes) with the expanded bytes: expected_size of them, or
// fewer when the input runs out first (the caller's size and CRC checks report that).
// Always returns 0.
std::int16_t ExpandReduced(std::vector<std::uint8_t>& buffer, int factor, std::uint32_t expected_size);

}  // namespace veklib
