/*
 * Tests Cls_CRC32 in three ways: check values computed over a whole array and byte by byte, how
 * the running register is read and written, and table lookups, where out-of-range indexes must
 * raise an error.
 */
#include "veklib/codecs/cls_crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace {

using veklib::Cls_CRC32;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Cls_CRC32, CheckValuesWholeAndByteByByte) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc;
  };
  // The empty input gives 0, and "123456789" gives the usual CRC-32 check value.
  const Case cases[] = {
      {{0}, 0xD202EF8Du},
      {Bytes("123456789"), 0xCBF43926u},
      {{}, 0u},
  };
  for (const auto& c : cases) {
    Cls_CRC32 crc;
    EXPECT_EQ(static_cast<std::uint32_t>(crc.CalcCRC32File(c.bytes)), c.crc);
    // The byte-wise pass must start from a reset register, because CalcCRC32File leaves its own
    // result there.
    crc.ResetCRC32();
    for (auto b : c.bytes) crc.CalcCRC32Byte(b);
    EXPECT_EQ(static_cast<std::uint32_t>(crc.CRC32()), c.crc);
  }
}

TEST(Cls_CRC32, RegisterReadsAndWrites) {
  Cls_CRC32 crc;
  crc.CalcCRC32Byte(0x55);
  crc.ResetCRC32();
  // A read of 0 after the reset means the reset register holds all ones.
  EXPECT_EQ(crc.CRC32(), 0);
  // The write sets the register itself; the read complements it.
  crc.CRC32(0x12345678);
  EXPECT_EQ(static_cast<std::uint32_t>(crc.CRC32()), ~0x12345678u);
  // A whole-array CRC leaves its result, not the running register, behind.
  EXPECT_EQ(static_cast<std::uint32_t>(crc.CalcCRC32File(Bytes("123456789"))), 0xCBF43926u);
  EXPECT_EQ(static_cast<std::uint32_t>(crc.CRC32()), ~0xCBF43926u);
}

TEST(Cls_CRC32, TableEntries) {
  Cls_CRC32 crc;
  EXPECT_EQ(crc.GetcrcTable(0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(crc.GetcrcTable(1)), 0x77073096u);
  EXPECT_EQ(static_cast<std::uint32_t>(crc.GetcrcTable(255)), 0x2D02EF8Du);
  // -1 and 256 lie just outside the 0..255 table and must throw SubscriptOutOfRange.
  for (std::int16_t bad : {std::int16_t{-1}, std::int16_t{256}}) {
    try {
      crc.GetcrcTable(bad);
      ADD_FAILURE() << bad;
    } catch (const common::Error& e) {
      EXPECT_EQ(e.kind(), common::ErrorKind::SubscriptOutOfRange);
    }
  }
}

}  // namespace
