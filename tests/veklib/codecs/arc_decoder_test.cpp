// ARC's decoders: hand-built streams for the rules that matter (the end of a squeezed entry,
// the groups of dynamic LZW codes), round trips through the test encoders with input in
// small pieces and the output cut at any size, the corpus archives against their CRC-16
// and plain files, and a table of streams no writer makes.
#include "veklib/codecs/arc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "tests/veklib/codecs/arc_encoders.h"
#include "tests/veklib/codecs/codec_fixtures.h"

namespace veklib::arc {
namespace {

using arc_test::Bytes;
using arc_test::ToBytes;
using codec_fixtures::BitWriter;

Bytes Decode(ArcDecoder& decoder, int method, const Bytes& stored, std::uint64_t size, std::size_t step = 1u << 20) {
  codec_fixtures::ChunkSource source(stored, step);
  codec_fixtures::KeepingSink sink;
  decoder.Run(method, source, sink, size);
  return sink.out;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Codes of `width` bits, least significant first; `width` 9 throughout, as before the
// table grows.
Bytes Codes(std::initializer_list<unsigned> codes, std::uint8_t header = 0, unsigned width = 9) {
  BitWriter w;
  if (header) w.put_bits(header, 8);
  for (unsigned c : codes) w.put_bits(c, width);
  return w.bytes();
}

// A two-node tree: 'a' is 0, 'b' 10, the end code 11 (bits taken lowest first).
Bytes SqueezeHeader() {
  BitWriter w;
  w.put_bits(2, 16);                 // nodes
  w.put_bits(0xFFFF & (-1 - 'a'), 16);  // node 0, bit 0: leaf 'a'
  w.put_bits(1, 16);                 // node 0, bit 1: node 1
  w.put_bits(0xFFFF & (-1 - 'b'), 16);  // node 1, bit 0: leaf 'b'
  w.put_bits(0xFFFF & (-1 - 256), 16);  // node 1, bit 1: the end
  return w.bytes();
}
Bytes Squeezed(const std::string& bits) {
  Bytes out = SqueezeHeader();
  BitWriter w;
  for (char b : bits) w.put_bits(b == '1', 1);
  const Bytes data = w.bytes();
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(ArcDecoder, HandBuiltStreams) {
  const struct {
    const char* label;
    int method;
    Bytes stored;
    std::uint64_t size;
    std::string plain;
  } cases[] = {
      {"stored, cut at the size", 2, ToBytes("hello"), 4, "hell"},
      {"packed: a run, a literal 0x90, a run after it repeats the byte before the 0x90", 3,
       ToBytes(std::string("x\x90\x04y\x90\x00\x90\x03", 8)), 100, "xxxxy\x90yy"},
      {"squeezed up to the end code", 4, Squeezed("0" "10" "10" "0" "11" "0"), 100, "abba"},
      {"squeezed without the end code, stopped by the size", 4, Squeezed("0" "10" "10" "0"), 4, "abba"},
      {"squeezed, an empty tree", 4, ToBytes(std::string("\0\0", 2)), 10, ""},
      {"squashed: a string defined by its own code", 9, Codes({'A', 'B', 257, 259}), 100, "ABABABA"},
      // After a clear the rest of its group of eight codes is skipped.
      {"squashed: clear", 9, Codes({'A', 'B', 256, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 'C'}), 100, "ABC"},
      {"crunched: width byte, then runs", 8, Codes({'x', 0x90, 4}, 12), 100, "xxxx"},
      {"crunched, cut at the size", 8, Codes({'x', 0x90, 200}, 12), 7, "xxxxxxx"},
  };
  ArcDecoder decoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (std::size_t step : {1u, 64u}) EXPECT_EQ(Text(Decode(decoder, c.method, c.stored, c.size, step)), c.plain);
  }
}

TEST(ArcDecoder, StreamsNoWriterMakes) {
  const struct {
    const char* label;
    int method;
    Bytes stored;
    const char* message;
  } cases[] = {
      {"squeezed tree of 300 nodes", 4, ToBytes(std::string("\x2C\x01", 2)), "300 nodes, at most 256"},
      {"squeezed node pointing past the tree", 4, ToBytes(std::string("\x01\x00\x05\x00\x9E\xFF", 6)), "points to 5"},
      {"squeezed leaf beyond the end code", 4, ToBytes(std::string("\x01\x00\xD4\xFE\x9E\xFF", 6)),
       "points to -300"},
      {"squeezed tree cut short", 4, ToBytes(std::string("\x02\x00\x01\x00", 4)), "ends inside its tree"},
      {"crunched with 13-bit codes", 8, Codes({'A'}, 13), "codes of 13 bits"},
      {"first code not a byte", 9, Codes({300}), "first code is 300"},
      {"code ahead of the table", 9, Codes({'A', 400}), "code 400 comes before code 257"},
      {"old crunch, first code not a single byte", 5, Bytes{0xFF, 0xF0}, "first code 4095"},
  };
  ArcDecoder decoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Decode(decoder, c.method, c.stored, 1000);
      ADD_FAILURE() << "no error";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

Bytes Sample() {
  std::string s;
  for (int i = 0; i < 9000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s += std::string(700, 'z') + std::string(5, '\x90') + "\x90\x90q";
  std::uint32_t x = 7;
  for (int i = 0; i < 30000; ++i) s += static_cast<char>((x = x * 1103515245 + 12345) >> 25);
  return ToBytes(s);
}

// The test encoders' output comes back whole however the input is split and wherever the
// output is cut; the old crunch fills its 4096-entry table on the way.
TEST(ArcDecoder, RoundTripsInPiecesAndCutAnywhere) {
  const Bytes plain = Sample();
  ArcDecoder decoder;
  const std::pair<int, Bytes> stored[] = {{2, plain},
                                          {3, arc_test::PackRuns(plain)},
                                          {5, arc_test::CrunchOld(5, plain)},
                                          {6, arc_test::CrunchOld(6, plain)},
                                          {7, arc_test::CrunchOld(7, plain)}};
  for (const auto& [method, bytes] : stored) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Decode(decoder, method, bytes, plain.size()), plain);
    EXPECT_EQ(Decode(decoder, method, bytes, plain.size(), 3), plain);
    for (std::uint64_t cut : {0u, 1u, 1000u, 70000u}) {
      EXPECT_EQ(Decode(decoder, method, bytes, cut), Bytes(plain.begin(), plain.begin() + cut));
    }
  }
}

// Every member of the corpus archives decodes to its size and CRC-16; ARC 6.01's to the plain
// files that came with it.
TEST(ArcDecoder, CorpusArchives) {
  const std::string corpus = codec_fixtures::CorpusDir();
  ArcDecoder decoder;
  for (const char* name : {"ARC601.ARC", "ARC521P.ARC"}) {
    SCOPED_TRACE(name);
    const auto archive = codec_fixtures::ReadBytes(corpus + "/arc/" + name);
    if (!archive) GTEST_SKIP() << "corpus not found at " << corpus;
    const Bytes& a = *archive;
    int members = 0;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(a[at] | a[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (std::size_t pos = 0; pos + 29 <= a.size() && a[pos] == 0x1A && a[pos + 1] != 0;) {
      const std::string member(reinterpret_cast<const char*>(&a[pos + 2]));
      SCOPED_TRACE(member);
      const int method = a[pos + 1];
      const std::size_t packed = u32(pos + 15), size = u32(pos + 25);
      ASSERT_LE(packed, a.size() - pos - 29);
      const Bytes stored(a.begin() + static_cast<std::ptrdiff_t>(pos + 29),
                         a.begin() + static_cast<std::ptrdiff_t>(pos + 29 + packed));
      const Bytes plain = Decode(decoder, method, stored, size);
      EXPECT_EQ(plain.size(), size);
      EXPECT_EQ(common::Crc16(0, plain.data(), plain.size()), u16(pos + 23));
      if (std::string(name) == "ARC601.ARC") {
        EXPECT_EQ(plain, codec_fixtures::ReadBytes(corpus + "/expected_content/defacto2/" + member));
      }
      ++members;
      pos += 29 + packed;
    }
    EXPECT_EQ(members, std::string(name) == "ARC601.ARC" ? 3 : 15);
  }
}

}  // namespace
}  // namespace veklib::arc
