// CRC-16 of LHA and ARC (reflected polynomial 0xA001, start 0, no final complement),
// slice-by-4 so that checking costs little beside decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// Continues crc over more bytes: start from 0.
std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size);

}  // namespace common
