/*
 * Computes the reflected CRC-16 with polynomial 0xA001, four bytes per step, using slice tables
 * built at compile time. Bytes left over are finished one at a time with the first table. Crc16
 * takes the previous CRC and returns the continued one, with no complement on either side.
 */
#include "common/crc16.h"

#include <array>

namespace common {
namespace {

constexpr std::uint16_t kPolynomial = 0xA001;

using SliceTables = std::array<std::array<std::uint16_t, 256>, 4>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][n] = static_cast<std::uint16_t>(c);
  }
  for (unsigned n = 0; n < 256; ++n) {
    // Entry s of n is table s-1's value for n shifted through one more zero byte, so table s
    // covers a byte followed by s others.
    for (int s = 1; s < 4; ++s) t[s][n] = static_cast<std::uint16_t>((t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFF]);
  }
  return t;
}

constexpr SliceTables kTables = MakeSliceTables();

}  // namespace

std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  unsigned c = crc;
  while (size >= 4) {
    // Only the first two bytes meet the 16-bit register. The last two index their tables directly.
    const unsigned a = c ^ (p[0] | p[1] << 8);
    c = kTables[3][a & 0xFF] ^ kTables[2][a >> 8] ^ kTables[1][p[2]] ^ kTables[0][p[3]];
    p += 4;
    size -= 4;
  }
  while (size--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return static_cast<std::uint16_t>(c);
}

}  // namespace common
