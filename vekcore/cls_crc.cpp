#include "vekcore/cls_crc.h"

#include <algorithm>

#include "common/crc32.h"

namespace vekcore {

std::int32_t clsCRC::CRC32(std::span<const std::uint8_t> bArrayIn, std::int32_t lLen,
                           std::int32_t lcrc) const {
  if (lLen == 0) return 0;
  if (lLen < 0) return lcrc;
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(lLen) + 1, bArrayIn.size());
  return static_cast<std::int32_t>(
      common::Crc32(static_cast<std::uint32_t>(lcrc), bArrayIn.data(), count));
}

}  // namespace vekcore
