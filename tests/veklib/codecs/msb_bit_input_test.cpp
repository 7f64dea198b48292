#include "veklib/codecs/msb_bit_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib {
namespace {

TEST(MsbBitInput, ReadsMostSignificantFirstAcrossChunksThenZerosPastTheEnd) {
  for (std::size_t step : {1u, 3u, 64u}) {
    const std::vector<std::uint8_t> bytes = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    codec_fixtures::ChunkSource source(bytes, step);  // reads cross chunk boundaries
    MsbBitInput in(source);
    EXPECT_EQ(in.Read(1), 1u);
    EXPECT_EQ(in.Read(3), 0x2u);       // 010
    EXPECT_EQ(in.Peek(12), 0x50Fu);    // 0101 0000 1111
    EXPECT_EQ(in.Read(4), 0x5u);
    EXPECT_EQ(in.Read(32), 0x0FF01234u);
    EXPECT_EQ(in.Read(24), 0x56789Au);
    EXPECT_FALSE(in.past_end());
    EXPECT_EQ(in.Read(8), 0xBCu);
    EXPECT_FALSE(in.past_end());
    EXPECT_EQ(in.Read(1), 0u);
    EXPECT_TRUE(in.past_end()) << step;
    EXPECT_EQ(in.Read(32), 0u);
    EXPECT_TRUE(in.past_end());
  }
}

}  // namespace
}  // namespace veklib
