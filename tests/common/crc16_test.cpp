/*
 * Checks Crc16 against the CRC-16/ARC check value, and against a bit-at-a-time reference over
 * random buffers cut at several points, so that a returned CRC passed back in continues the same
 * sum.
 */
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The reference uses the reflected polynomial 0xA001, starts at 0 and does no final inversion, so
// an empty input gives 0.
std::uint16_t BitwiseCrc16(const std::uint8_t* p, std::size_t n) {
  unsigned c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
  }
  return static_cast<std::uint16_t>(c);
}

TEST(Crc16, CheckValueAndContinuation) {
  const std::string nine = "123456789";
  EXPECT_EQ(common::Crc16(0, nine.data(), nine.size()), 0xBB3D);  // CRC-16/ARC
  EXPECT_EQ(common::Crc16(0, nullptr, 0), 0);
  std::mt19937 rng(3);
  std::vector<std::uint8_t> buf(300);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  for (std::size_t n = 0; n < buf.size(); n += 7) {
    // The three cuts are at the start, a third of the way in and the end; for n = 21 they are 0, 7
    // and 21.
    for (std::size_t split : {std::size_t{0}, n / 3, n}) {
      const std::uint16_t first = common::Crc16(0, buf.data(), split);
      ASSERT_EQ(common::Crc16(first, buf.data() + split, n - split), BitwiseCrc16(buf.data(), n)) << n;
    }
  }
}

}  // namespace
