// Bzip2Stream against what the bzip2 tool writes (block sizes 100k to 900k, several blocks,
// long runs, every byte value, concatenated streams), fed whole and in small chunks; then
// damaged streams, each with the complaint it must produce.
#include "veklib/codecs/bzip2.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::Hex;
using codec_fixtures::MsbWriter;
using codec_fixtures::RandomBytes;

Bytes Decode(const Bytes& stream, std::size_t chunk = 1u << 20, std::uint64_t limit = ~std::uint64_t{0}) {
  codec_fixtures::ChunkSource source(stream, chunk);
  codec_fixtures::KeepingSink sink;
  veklib::Bzip2Stream bzip2;
  const std::uint64_t sent = bzip2.Run(source, sink, limit);
  EXPECT_EQ(sent, sink.out.size());
  return sink.out;
}

// printf 'hello hello hello, bzip2 and lzma\n' | bzip2 -9
const Bytes kHello = Hex(
    "425a68393141592653597696374c000007d9800010400410003667c0102000314c001342351e9007a9ea4cca8c53cb31ee8d986830"
    "4a21bafc5dc914e14241da58dd30");
const std::string kHelloText = "hello hello hello, bzip2 and lzma\n";

Bytes Text(std::size_t n, std::uint32_t seed) {
  return codec_fixtures::WordText(n, seed,
                                  {"the", "of", "archive", "entry", "header", "a", "block", "window", "Huffman",
                                   "selector", "run", "transform", "bzip2", "QZX!"},
                                  false);
}

// Runs of every length from 1 to 600 of changing bytes, then one run of a million: the final
// run-length step's counts and long RUNA/RUNB sequences.
Bytes Runs() {
  Bytes b;
  for (unsigned len = 1; len <= 600; ++len) b.insert(b.end(), len, static_cast<std::uint8_t>(len * 37));
  b.insert(b.end(), 1000000, 'z');
  return b;
}

TEST(Bzip2, DecodesWhatTheBzip2ToolWrites) {
  struct Case {
    const char* what;
    Bytes plain;
    int level;
  } cases[] = {
      {"empty", {}, 9},
      {"one byte", {'x'}, 9},
      {"text over three 100k blocks", Text(300000, 1), 1},
      {"every byte value, three 200k blocks", RandomBytes(500000, 2), 2},
      {"runs", Runs(), 9},
      {"text over three 900k blocks", Text(2000000, 3), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stream = codec_fixtures::PeerFilter("bzip2 -c -" + std::to_string(c.level), c.plain);
    if (!stream) GTEST_SKIP() << "bzip2 is needed";
    EXPECT_TRUE(Decode(*stream) == c.plain);
    if (c.plain.size() <= 600000) {
      for (std::size_t chunk : {1, 7, 4096}) EXPECT_TRUE(Decode(*stream, chunk) == c.plain) << "chunks of " << chunk;
    }
  }
}

// Streams one after another come out one after another, as bzip2 -d gives them; what follows
// the last one and does not start a stream is ignored.
TEST(Bzip2, ConcatenatedStreamsAndTrailingBytes) {
  Bytes two = kHello;
  two.insert(two.end(), kHello.begin(), kHello.end());
  Bytes expected = codec_fixtures::ToBytes(kHelloText + kHelloText);
  EXPECT_TRUE(Decode(two) == expected);
  EXPECT_TRUE(Decode(two, 3) == expected);
  for (const std::string& tail : {std::string("\n"), std::string("BZ"), std::string("BZh0 not a stream"), std::string(64, '\0')}) {
    Bytes with_tail = two;
    with_tail.insert(with_tail.end(), tail.begin(), tail.end());
    EXPECT_TRUE(Decode(with_tail) == expected) << tail;
  }
}

TEST(Bzip2, StopsAtTheLimit) {
  EXPECT_TRUE(Decode(kHello, 5, 7) == codec_fixtures::ToBytes("hello h"));
  EXPECT_TRUE(Decode(kHello, 5, 0).empty());
}

// A block header that uses byte 0 only and has two tables, up to a first selector of
// `ones` one-bits (two pass the last table), or a header announcing `ones` tables.
Bytes BlockHeaderWithSelector(unsigned ones) {
  MsbWriter w;
  w.put(0x425A6839, 32);      // "BZh9"
  w.put(0x314159265359, 48);  // block magic
  w.put(0, 32);               // block CRC
  w.put(0, 1);                // not randomised
  w.put(0, 24);               // start pointer
  w.put(0x8000, 16);          // range 0 of the bytes in use
  w.put(0x8000, 16);          // byte 0
  if (ones < 2) {
    w.put(ones, 3);           // tables
  } else {
    w.put(2, 3);              // tables
    w.put(1, 15);             // selectors
    w.put((1u << ones) - 1, ones);
    w.put(0, 1);
  }
  w.put(0, 64);
  return w.bytes();
}

TEST(Bzip2, DamagedStreamsSayWhatIsWrong) {
  // Offsets in kHello: "BZh9" 0-3, block magic 4-9, block CRC 10-13, then the randomised bit
  // and the start pointer; the stream CRC is in the last 5 bytes (it is not byte-aligned).
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
    bool text_handed_on;
  } cases[] = {
      {"not bzip2", [](Bytes& b) { b[3] = '0'; }, "does not start with \"BZh\"", false},
      {"empty", [](Bytes& b) { b.clear(); }, "does not start with \"BZh\"", false},
      {"a block CRC", [](Bytes& b) { b[12] ^= 0x10; }, "block 1 has the CRC 0x7696374c, its header says 0x7696274c", true},
      {"the stream CRC", [](Bytes& b) { b[b.size() - 2] ^= 0x01; }, "the stream has the CRC", true},
      {"randomised", [](Bytes& b) { b[14] |= 0x80; }, "randomised", false},
      {"a damaged block magic", [](Bytes& b) { b[5] ^= 1; }, "no block or end of stream", false},
      {"cut in the block", [](Bytes& b) { b.resize(30); }, "the data ends", false},
      {"cut before the stream CRC", [](Bytes& b) { b.resize(b.size() - 3); }, "the data ends before the end of the stream", true},
      {"a selector past the tables", [](Bytes& b) { b = BlockHeaderWithSelector(2); }, "a table selector beyond the 2 tables", false},
      {"one table", [](Bytes& b) { b = BlockHeaderWithSelector(1); }, "1 Huffman tables", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = kHello;
    c.damage(stream);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      codec_fixtures::ChunkSource source(stream, chunk);
      codec_fixtures::KeepingSink sink;
      veklib::Bzip2Stream bzip2;
      try {
        bzip2.Run(source, sink);
        ADD_FAILURE() << "no error";
      } catch (const veklib::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      EXPECT_EQ(sink.out == codec_fixtures::ToBytes(kHelloText), c.text_handed_on);
    }
  }
}

// Whatever a byte of the stream is changed to, decoding ends in bytes or in DecodeError; one
// object serves every attempt and still decodes the sound stream afterwards.
TEST(Bzip2, EveryByteChangedFailsCleanly) {
  veklib::Bzip2Stream bzip2;
  for (std::size_t at = 0; at < kHello.size(); ++at) {
    for (std::uint8_t x : {0x01, 0x80, 0xFF}) {
      Bytes stream = kHello;
      stream[at] ^= x;
      codec_fixtures::ChunkSource source(stream, 1u << 20);
      codec_fixtures::KeepingSink sink;
      try {
        bzip2.Run(source, sink, 1u << 20);
      } catch (const veklib::DecodeError&) {
      }
    }
  }
  codec_fixtures::ChunkSource source(kHello, 1u << 20);
  codec_fixtures::KeepingSink sink;
  bzip2.Run(source, sink);
  EXPECT_TRUE(sink.out == codec_fixtures::ToBytes(kHelloText));
}

}  // namespace
