// ARJ "fastest" on streams written bit by bit here: every field width, the widest length
// and distance, and the damage it must refuse. Archives from the arj tool are in the
// reader's tests.
#include "veklib/codecs/arj_fastest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib {
namespace {

// Bits most significant first, as the format packs them.
class MsbBitWriter {
 public:
  void put(std::uint32_t value, unsigned nbits) {
    for (unsigned i = nbits; i-- > 0;) {
      if (nbits_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (7 - nbits_ % 8));
      ++nbits_;
    }
  }
  void literal(std::uint8_t c) {
    put(0, 1);  // length field: no ones
    put(c, 8);
  }
  // A length field of `ones` one bits (closed by a zero below seven) and its value.
  void field(unsigned ones, unsigned max_ones, std::uint32_t value, unsigned width) {
    put((1u << ones) - 1, ones);
    if (ones < max_ones) put(0, 1);
    put(value, width);
  }
  void match(unsigned length_ones, std::uint32_t length_value, unsigned distance_ones, std::uint32_t distance_value) {
    field(length_ones, 7, length_value, length_ones);
    field(distance_ones, 4, distance_value, 9 + distance_ones);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t nbits_ = 0;
};

std::string Decode(const MsbBitWriter& w, std::uint64_t size) {
  codec_fixtures::ChunkSource in(w.bytes(), w.bytes().size() + 1);
  codec_fixtures::KeepingSink out;
  ArjFastestDecoder decoder;
  decoder.Run(in, out, size);
  return out.text();
}

TEST(ArjFastest, LiteralsAndShortMatches) {
  MsbBitWriter w;
  for (char c : std::string("abc")) w.literal(static_cast<std::uint8_t>(c));
  w.match(2, 2, 0, 2);  // length 3 + 2 + 2 = 7, distance 2 + 1 = 3
  w.match(1, 0, 0, 0);  // length 1 + 0 + 2 = 3, distance 1: a run of the last byte
  EXPECT_EQ(Decode(w, 13), "abcabcabcaaaa");
  // A last match running past the size is cut there.
  EXPECT_EQ(Decode(w, 11), "abcabcabcaa");
}

// Seven ones need no closing zero and give the longest match, 256; four ones the farthest,
// 512 * 15 + 8191 + 1 = 15872 bytes back.
TEST(ArjFastest, WidestFields) {
  std::string expected;
  MsbBitWriter w;
  std::uint32_t x = 1;
  for (int i = 0; i < 15872; ++i) {
    const auto c = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    w.literal(c);
    expected += static_cast<char>(c);
  }
  w.match(7, 127, 4, 8191);
  expected += expected.substr(0, 256);
  w.match(3, 0, 1, 0);  // length 7 + 2 = 9, distance 512 + 1
  expected += expected.substr(expected.size() - 513, 9);
  EXPECT_EQ(Decode(w, expected.size()), expected);
}

TEST(ArjFastest, RefusesDamage) {
  const struct {
    const char* label;
    void (*build)(MsbBitWriter&);
    std::uint64_t size;
    const char* message;
  } cases[] = {
      {"a match before any output",
       [](MsbBitWriter& w) {
         w.match(1, 0, 0, 0);
       },
       3, "a match reaches 1 bytes back, 0 are decoded"},
      {"a match further back than the output",
       [](MsbBitWriter& w) {
         w.literal('x');
         w.match(1, 0, 0, 1);
       },
       4, "a match reaches 2 bytes back, 1 are decoded"},
      {"input ending before the size",
       [](MsbBitWriter& w) {
         w.literal('x');
       },
       2, "the compressed data ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MsbBitWriter w;
    c.build(w);
    try {
      Decode(w, c.size);
      ADD_FAILURE() << "no error";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A long stream of zero bits would decode to zero bytes for ever: the end of the input
// stops it at the first hand-over, not after the 4 GiB the size allows.
TEST(ArjFastest, EndOfInputStopsAHugeSize) {
  MsbBitWriter w;
  w.literal('x');
  codec_fixtures::ChunkSource in(w.bytes(), w.bytes().size() + 1);
  codec_fixtures::KeepingSink out;
  ArjFastestDecoder decoder;
  EXPECT_THROW(decoder.Run(in, out, 0xFFFFFFFFu), DecodeError);
  EXPECT_LT(out.out.size(), 1u << 20);
}

}  // namespace
}  // namespace veklib
