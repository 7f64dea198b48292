// CRC-32 as ZIP and gzip use it (reflected polynomial 0xEDB88320), byte by byte or over a
// whole array. The register holds the running, not yet complemented value.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace veklib {

class Cls_CRC32 {
 public:
  Cls_CRC32();

  void ResetCRC32() { register_ = 0xFFFFFFFFu; }
  void CalcCRC32Byte(std::uint8_t value) {
    register_ = (register_ >> 8) ^ table_[(register_ ^ value) & 0xFF];
  }
  // The CRC so far: the complement of the register.
  std::int32_t CRC32() const { return static_cast<std::int32_t>(~register_); }
  // Sets the register as given, without complementing it.
  void CRC32(std::int32_t CrcValue) { register_ = static_cast<std::uint32_t>(CrcValue); }
  // Throws SubscriptOutOfRange outside 0..255.
  std::int32_t GetcrcTable(std::int16_t TabNum) const;
  // The CRC-32 of the whole array; the register keeps that final value afterwards.
  std::int32_t CalcCRC32File(std::span<const std::uint8_t> ByteArray);

 private:
  std::array<std::uint32_t, 256> table_;
  std::uint32_t register_ = 0xFFFFFFFFu;
};

}  // namespace veklib
