// The RAR 5 LZ decoder on blocks built bit by bit here (no tool on Debian writes RAR); the
// corpus's one LZ entry is extracted against unar in the reader's tests.
#include "veklib/codecs/rar5_lz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "tests/veklib/codecs/codec_fixtures.h"
#include "tests/veklib/codecs/rar5_stream.h"

namespace veklib {
namespace {

using namespace codec_fixtures;
using namespace rar5_stream;

// "ab", a match of 2 at distance 2, repeat 0 for 5 bytes, the last length again, "c".
Bytes RepeatsStream(bool overfull = false) {
  MsbWriter w;
  PutTables(w, overfull);
  w.put(A, 3).put(B, 3);
  w.put(LEN2, 3).put(1, 2);     // distance slot 1: distance 2
  w.put(REPEAT0, 3).put(3, 2);  // repeat length slot 3: 5 bytes
  w.put(LAST, 3);
  w.put(C, 3);
  return Block(w);
}

Bytes Decoded(const Bytes& stream, std::size_t step, std::uint64_t size, std::uint64_t dictionary = 128u << 10) {
  Rar5LzDecoder decoder;
  ChunkSource source(stream, step);
  KeepingSink sink;
  decoder.Run(source, sink, size, dictionary, 0, false);
  return sink.out;
}

TEST(Rar5Lz, MatchesRepeatsAndTheLastLength) {
  const Bytes expected = ToBytes("abababababababc");
  for (bool overfull : {false, true}) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(step) + (overfull ? ", over-full table" : ""));
      EXPECT_EQ(Decoded(RepeatsStream(overfull), step, expected.size()), expected);
    }
  }
}

// A solid entry keeps the window and the tables: a block without tables, and a match into
// the first entry's bytes.
TEST(Rar5Lz, ASolidEntryContinuesTheWindow) {
  Rar5LzDecoder decoder;
  KeepingSink sink;
  const Bytes first = RepeatsStream();
  ChunkSource one(first, 5);
  decoder.Run(one, sink, 15, 128u << 10, 0, false);
  MsbWriter w;
  w.put(LEN3, 3).put(3, 2);  // 3 bytes from distance 4
  const Bytes second = Block(w, false);
  ChunkSource two(second, 5);
  decoder.Run(two, sink, 3, 128u << 10, 0, true);
  EXPECT_EQ(sink.out, ToBytes("abababababababcbab"));
}

// The delta filter over 4 bytes in 2 channels: each channel's bytes are differences, stored
// one channel after the other.
TEST(Rar5Lz, DeltaFilter) {
  MsbWriter w;
  PutTables(w);
  w.put(FILTER, 3);
  w.put(0, 2).put(0, 8);  // starts 0 bytes ahead
  w.put(0, 2).put(4, 8);  // 4 bytes long
  w.put(0, 3).put(1, 5);  // delta, 2 channels
  w.put(A, 3).put(B, 3).put(C, 3).put(A, 3);
  // Channel 0: 0 - 'a', then minus 'b'; channel 1: 0 - 'c', then minus 'a'.
  EXPECT_EQ(Decoded(Block(w), 2, 4), Hex("9f9d3d3c"));
}

// The x86 and ARM filters over one block from the start of the entry: E8 (and with E8E9, E9)
// takes the 4-byte address after it from absolute back to relative, an address within the
// 16 MiB file size going below zero and a small negative one coming back above it; ARM's
// BL words (high byte EB) get their 24-bit target less their own word offset. unar and bsdtar
// extract the same bytes from these streams in a RAR 5 archive.
TEST(Rar5Lz, ExecutableFilters) {
  enum : unsigned { E8 = 1, E8E9 = 2, ARM = 3 };
  const struct {
    const char* label;
    unsigned type;
    std::array<unsigned, 3> literals;
    Bytes plain;  // as coded, before the filter
    Bytes expected;
  } kCases[] = {
      {"E8", E8, {0x00, 0xE8, 0xFF}, Hex("e800000000e8ffffffff0000"), Hex("e8ffffffffe8ffffff000000")},
      {"E8 leaves E9", E8, {0x00, 0xE8, 0xE9}, Hex("e900000000e8000000000000"), Hex("e900000000e8faffffff0000")},
      {"E8E9", E8E9, {0x00, 0xE8, 0xE9}, Hex("e900000000e8000000000000"), Hex("e9ffffffffe8faffffff0000")},
      {"ARM", ARM, {0x00, 0x01, 0xEB}, Hex("000000eb010000eb010001eb"), Hex("000000eb000000ebffff00eb")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    MsbWriter w;
    PutTables(w, false, c.literals);
    w.put(FILTER, 3);
    w.put(0, 2).put(0, 8);               // starts 0 bytes ahead
    w.put(0, 2).put(c.plain.size(), 8);  // over the whole entry
    w.put(c.type, 3);
    for (std::uint8_t b : c.plain) {
      const auto code = static_cast<unsigned>(std::find(c.literals.begin(), c.literals.end(), b) - c.literals.begin());
      w.put(code, 3);
    }
    EXPECT_EQ(Decoded(Block(w), 3, c.plain.size()), c.expected);
  }
}

TEST(Rar5Lz, DamagedStreamsSayWhat) {
  const Bytes good = RepeatsStream();
  Bytes bad_check = good;
  bad_check[1] ^= 1;
  Bytes no_tables = good;
  no_tables[0] &= 0x7F;
  no_tables[1] ^= 0x80;
  MsbWriter far;
  PutTables(far);
  far.put(A, 3).put(B, 3).put(LEN2, 3).put(2, 2);  // distance 3 with 2 bytes decoded
  const Bytes cut(good.begin(), good.end() - 2);  // the last symbols lost
  const struct {
    const char* label;
    Bytes stream;
    std::string message;
  } kCases[] = {
      {"check byte", bad_check, "a block header fails its check byte"},
      {"no tables", no_tables, "the first block has no Huffman tables"},
      {"too far back", Block(far), "a match reaches 3 bytes back, with 2 decoded and a dictionary of 131072"},
      {"cut", cut, "the packed data ends before the entry does"},
      {"empty", {}, "the packed data ends inside a block header"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    try {
      Decoded(c.stream, 3, 15);
      FAIL() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A dictionary beyond what the build holds is refused before the window is made; a solid
// entry after a failed one is refused too.
TEST(Rar5Lz, RefusesWhatItCannotHold) {
  Rar5LzDecoder decoder;
  KeepingSink sink;
  const Bytes stream = RepeatsStream();
  ChunkSource source(stream, 64);
  const std::string limit = sizeof(void*) >= 8 ? "4 GiB that a 64-bit" : "1 GiB that a 32-bit";
  try {
    decoder.Run(source, sink, 15, std::uint64_t{8} << 30, 0, false);
    FAIL() << "an 8 GiB dictionary was taken";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "the entry needs a dictionary of 8 GiB, more than the " + limit + " build can hold");
  }
  EXPECT_EQ(Rar5LzDecoder::DictionaryRefusal(Rar5LzDecoder::kMaxDictionary), "");
  ChunkSource again(stream, 64);
  EXPECT_THROW(decoder.Run(again, sink, 15, 128u << 10, 0, true), DecodeError);
  EXPECT_TRUE(sink.out.empty());
}

}  // namespace
}  // namespace veklib
