// Fast CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320). Folds with carry-less
// multiplication where the CPU has it, else slice-by-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// Continues a finished CRC over more bytes, like zlib's crc32(): start from 0.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// The same without the carry-less path, for tests and benchmarks.
std::uint32_t Crc32SliceBy8(std::uint32_t crc, const void* data, std::size_t size);

// The byte-at-a-time table (entry n: eight shift/xor rounds starting from n).
const std::uint32_t* Crc32Table();

}  // namespace common
