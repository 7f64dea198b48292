#include "vekcore/cls_crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(clsCRC, KeepsItsIndexQuirks) {
  vekcore::clsCRC crc;
  auto nine = Bytes("123456789");
  EXPECT_EQ(crc.CRC32(nine, 8), -873187034);                        // 0xCBF43926
  EXPECT_EQ(crc.CRC32(nine, 9), -873187034);                        // a count: extra index skipped
  EXPECT_EQ(crc.CRC32(nine, 1000), -873187034);
  EXPECT_EQ(crc.CRC32(Bytes("x"), 0), 0);                           // L = 0 gives 0
  EXPECT_EQ(crc.CRC32(nine, -1, 12345), 12345);                     // negative L returns S
  EXPECT_EQ(crc.CRC32({}, 5), 0);
  // Continuing from an earlier result.
  auto first = crc.CRC32(Bytes("1234"), 3);
  EXPECT_EQ(crc.CRC32(Bytes("56789"), 4, first), -873187034);
}

}  // namespace
