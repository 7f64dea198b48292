// The static-Huffman decoder on blocks built here bit by bit, each field commented, so
// every check has a stream that reaches it; the peers' archives are in the reader tests.
#include "veklib/codecs/lzh_static.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib {
namespace {

using codec_fixtures::ChunkSource;
using codec_fixtures::KeepingSink;
using codec_fixtures::MsbWriter;

struct Block {
  unsigned symbols = 2;
  unsigned length_lengths[4] = {0, 0, 1, 1};  // the code-length code: symbols 2 and 3, one bit each
  unsigned literal_count = 257;
  unsigned zeros_before_a = 97;
  bool match_symbol = true;  // 256 (a match of 3) gets a code beside 'a'
  unsigned position_symbol = 0;  // the single position code: distance 1
  std::uint32_t data = 0b01;  // 'a', then the match
  unsigned data_bits = 2;
};

// One block whose literal code holds 'a' and a match of 3 (one bit each) and whose
// position code is a single symbol that takes no bits.
void Append(MsbWriter& w, const Block& b) {
  w.put(b.symbols, 16);  // symbols in the block
  w.put(4, 5);           // code-length code: 4 lengths
  w.put(b.length_lengths[0], 3).put(b.length_lengths[1], 3).put(b.length_lengths[2], 3);
  w.put(0, 2);  // after the third length: no zero lengths follow
  w.put(b.length_lengths[3], 3);
  w.put(b.literal_count, 9);  // literal code: lengths of that many symbols
  w.put(0, 1).put(b.zeros_before_a - 20, 9);  // code-length symbol 2: 20 + n zero lengths
  w.put(1, 1);                                 // symbol 3: length 1, for 'a'
  if (b.match_symbol) {
    w.put(0, 1).put(158 - 20, 9);  // zeros for 98 to 255
    w.put(1, 1);                   // length 1 for 256
  }
  w.put(0, 4).put(b.position_symbol, 4);  // position code: a single symbol
  w.put(b.data, b.data_bits);
}

std::vector<std::uint8_t> Build(const Block& b) {
  MsbWriter w;
  Append(w, b);
  return w.bytes();
}

std::string Decode(const std::vector<std::uint8_t>& stream, std::uint64_t size, std::size_t step = 64) {
  LzhStaticDecoder decoder;
  ChunkSource source(stream, step);
  KeepingSink sink;
  decoder.Run(source, sink, size, kLh5Params);
  return sink.text();
}

TEST(LzhStatic, DecodesAHandBuiltBlockWholeOrByteByByte) {
  EXPECT_EQ(Decode(Build({}), 4), "aaaa");
  EXPECT_EQ(Decode(Build({}), 4, 1), "aaaa");
  EXPECT_EQ(Decode(Build({}), 2), "aa");  // the size ends the match
  // A block of no symbols is passed over.
  MsbWriter two;
  Append(two, {.symbols = 0, .data_bits = 0});
  Append(two, {});
  EXPECT_EQ(Decode(two.bytes(), 4), "aaaa");
}

TEST(LzhStatic, DamagedBlocksNameTheirFault) {
  const struct {
    const char* label;
    Block block;
    std::string message;
  } cases[] = {
      {"match first", {.data = 1, .data_bits = 1}, "a match reaches 1 bytes back, 0 are decoded"},
      {"position symbol out of range", {.position_symbol = 14}, "the position code has its single symbol 14 of 14"},
      {"code-length code over-subscribed", {.length_lengths = {1, 1, 1, 1}},
       "the code-length code lengths over-subscribe the code"},
      {"zero run past the count", {.literal_count = 60, .zeros_before_a = 70},
       "a run of 70 zero lengths passes the literal code's 60 symbols"},
      {"code left unused", {.literal_count = 98, .match_symbol = false},
       "the literal code lengths leave part of the code unused"},
      {"too many literal lengths", {.literal_count = 511}, "the literal code gives 511 lengths for 510 symbols"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Decode(Build(c.block), 4);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The stream ends before the size is reached.
  EXPECT_THROW(Decode(Build({}), 5), DecodeError);
  EXPECT_THROW(Decode({}, 1), DecodeError);
  EXPECT_EQ(Decode({}, 0), "");
}

TEST(LzhStatic, RefusesParamsNoMethodUses) {
  LzhStaticDecoder decoder;
  const std::vector<std::uint8_t> none;
  ChunkSource source(none, 1);
  KeepingSink sink;
  EXPECT_THROW(decoder.Run(source, sink, 1, {131072, 18, 5}), DecodeError);
  EXPECT_THROW(decoder.Run(source, sink, 1, {8192, 17, 4}), DecodeError);
}

}  // namespace
}  // namespace veklib
