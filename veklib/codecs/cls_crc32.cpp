/*
 * Builds the CRC-32 lookup table by copying a shared table, gives range-checked reads of its
 * entries, and computes the CRC of a whole array in one call.
 */
#include "veklib/codecs/cls_crc32.h"

#include "common/crc32.h"
#include "common/error.h"

namespace veklib {

Cls_CRC32::Cls_CRC32() {
  const std::uint32_t* t = common::Crc32Table();
  for (int i = 0; i < 256; ++i) table_[i] = t[i];
}

std::int32_t Cls_CRC32::GetcrcTable(std::int16_t TabNum) const {
  if (TabNum < 0 || TabNum > 255) throw common::Error(common::ErrorKind::SubscriptOutOfRange);
  return static_cast<std::int32_t>(table_[TabNum]);
}

std::int32_t Cls_CRC32::CalcCRC32File(std::span<const std::uint8_t> ByteArray) {
  register_ = common::Crc32(0, ByteArray.data(), ByteArray.size());
  return static_cast<std::int32_t>(register_);
}

}  // namespace veklib
