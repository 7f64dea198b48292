// The public CRC-32 class with its exact quirks: L is the index of the last byte, L = 0
// gives 0, a negative L returns the start value, positions past the end are skipped.
#pragma once

#include <cstdint>
#include <span>

namespace vekcore {

class clsCRC {
 public:
  std::int32_t CRC32(std::span<const std::uint8_t> bArrayIn, std::int32_t lLen,
                     std::int32_t lcrc = 0) const;
};

}  // namespace vekcore
