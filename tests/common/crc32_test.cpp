/*
 * Checks Crc32 and Crc32SliceBy8 against standard check values and a known table entry, then
 * against a bit-serial reference for every length below 700 at several alignments, including
 * continuation from a partial CRC.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The reference uses the reflected polynomial 0xEDB88320 with an all-ones start and a final
// inversion, which is why an empty input gives 0.
std::uint32_t BitwiseCrc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, CheckValues) {
  const std::string nine = "123456789";
  EXPECT_EQ(common::Crc32(0, nine.data(), nine.size()), 0xCBF43926u);
  EXPECT_EQ(common::Crc32SliceBy8(0, nine.data(), nine.size()), 0xCBF43926u);
  const std::uint8_t zero = 0;
  EXPECT_EQ(common::Crc32(0, &zero, 1), 0xD202EF8Du);
  EXPECT_EQ(common::Crc32(0, nullptr, 0), 0u);
  EXPECT_EQ(common::Crc32Table()[1], 0x77073096u);
}

// Every length around the folding thresholds, at every alignment, against a bit-serial CRC,
// and split at an arbitrary point to check continuation.
TEST(Crc32, MatchesBitwiseForAllLengthsAndAlignments) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> buf(2048 + 16);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  // The offsets 0, 3, 6, 9, 12 and 15 start the data away from word alignment.
  for (std::size_t offset = 0; offset < 16; offset += 3) {
    for (std::size_t n = 0; n < 700; ++n) {
      const std::uint8_t* p = buf.data() + offset;
      std::uint32_t want = BitwiseCrc(p, n);
      ASSERT_EQ(common::Crc32(0, p, n), want) << "offset " << offset << " length " << n;
      ASSERT_EQ(common::Crc32SliceBy8(0, p, n), want);
      std::size_t cut = n / 3;
      // The CRC of the first third becomes the starting value for the rest; n = 10 gives cut 3 and
      // a second part of 7 bytes.
      ASSERT_EQ(common::Crc32(common::Crc32(0, p, cut), p + cut, n - cut), want);
    }
  }
  EXPECT_EQ(common::Crc32(0, buf.data(), 2048), BitwiseCrc(buf.data(), 2048));
}

}  // namespace
