/*
 * Checks that ByteReader reads little-endian integers, refuses any read, skip or seek past its end
 * without moving, and can seek back inside its bytes.
 */
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
  const std::array<std::uint8_t, 7> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  common::ByteReader r(bytes);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U32(), 0x06050403u);
  EXPECT_EQ(r.remaining(), 1u);
  EXPECT_FALSE(r.U16().has_value());  // a failed read consumes nothing
  EXPECT_EQ(r.U8(), 0x07);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.U8().has_value());
  EXPECT_FALSE(r.Skip(1));
  EXPECT_FALSE(r.Seek(8));
  EXPECT_TRUE(r.Seek(2));
  EXPECT_EQ(r.Text(2), std::string("\x03\x04"));
  // A count of the largest size_t still yields no value, so a length that would overflow the
  // position is refused.
  EXPECT_FALSE(r.Bytes(static_cast<std::size_t>(-1)).has_value());
}

}  // namespace
