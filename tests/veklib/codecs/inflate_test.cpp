// Hand-built Deflate streams, each labelled by the status, box and output it must produce.
#include "veklib/codecs/inflate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/scripted_ui.h"
#include "tests/veklib/codecs/codec_fixtures.h"

namespace {

using codec_fixtures::BitWriter;
using codec_fixtures::Bytes;

constexpr const char* kTreeError = "Error in tree creation (Static)";
constexpr const char* kEndOfFile = "Unexpected End of File";
constexpr const char* kWrongSize = "Incorrect Uncompressed Size";

// The fixed literal/length and distance codes of RFC 1951.
void put_fixed_litlen(BitWriter& w, unsigned sym) {
  if (sym < 144) {
    w.put_code(0x30 + sym, 8);
  } else if (sym < 256) {
    w.put_code(0x190 + sym - 144, 9);
  } else if (sym < 280) {
    w.put_code(sym - 256, 7);
  } else {
    w.put_code(0xC0 + sym - 280, 8);
  }
}
void put_fixed_dist(BitWriter& w, unsigned sym) { w.put_code(sym, 5); }

// Canonical codes for a set of code lengths.
std::vector<std::uint32_t> Codes(const std::vector<std::uint8_t>& lens) {
  std::vector<std::uint32_t> codes(lens.size());
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= 15; ++len, code <<= 1) {
    for (std::size_t s = 0; s < lens.size(); ++s) {
      if (lens[s] == len) codes[s] = code++;
    }
  }
  return codes;
}

// A code-length instruction: a precode symbol and its extra bits.
struct LengthOp {
  unsigned sym;
  unsigned extra = 0;
};

std::vector<LengthOp> Plain(const std::vector<std::uint8_t>& lens) {
  std::vector<LengthOp> ops;
  for (auto l : lens) ops.push_back({l});
  return ops;
}

// Lengths of symbols given by value, 0 elsewhere.
std::vector<std::uint8_t> Lengths(std::size_t n, std::initializer_list<std::pair<unsigned, std::uint8_t>> set) {
  std::vector<std::uint8_t> lens(n, 0);
  for (auto [sym, len] : set) lens[sym] = len;
  return lens;
}

// The header of a dynamic block after BFINAL and BTYPE. The precode gives lengths 0 to 13
// four bits, and 14, 15 and the repeats 16 and 18 five bits, which fills its code space.
void put_dynamic_header(BitWriter& w, unsigned hlit, unsigned hdist, const std::vector<LengthOp>& ops) {
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<std::uint8_t> pre_lens(19, 4);
  pre_lens[14] = pre_lens[15] = pre_lens[16] = pre_lens[18] = 5;
  pre_lens[17] = 0;
  const auto pre_codes = Codes(pre_lens);
  w.put_bits(hlit - 257, 5);  // HLIT
  w.put_bits(hdist - 1, 5);   // HDIST
  w.put_bits(19 - 4, 4);      // HCLEN: all 19 precode lengths follow
  for (unsigned sym : kOrder) w.put_bits(pre_lens[sym], 3);
  for (const auto& op : ops) {
    w.put_code(pre_codes[op.sym], pre_lens[op.sym]);
    if (op.sym == 16) w.put_bits(op.extra, 2);  // repeat previous 3-6 times
    if (op.sym == 18) w.put_bits(op.extra, 7);  // 11-138 zeros
  }
}

struct DynamicCode {
  std::vector<std::uint8_t> litlen, dist;
  std::vector<std::uint32_t> lcodes, dcodes;
  DynamicCode(std::vector<std::uint8_t> l, std::vector<std::uint8_t> d)
      : litlen(std::move(l)), dist(std::move(d)), lcodes(Codes(litlen)), dcodes(Codes(dist)) {}
  void header(BitWriter& w) const {
    std::vector<std::uint8_t> all = litlen;
    all.insert(all.end(), dist.begin(), dist.end());
    put_dynamic_header(w, static_cast<unsigned>(litlen.size()), static_cast<unsigned>(dist.size()), Plain(all));
  }
  void lit(BitWriter& w, unsigned sym) const { w.put_code(lcodes[sym], litlen[sym]); }
  void dst(BitWriter& w, unsigned sym) const { w.put_code(dcodes[sym], dist[sym]); }
};

void put_stored(BitWriter& w, bool final_block, const std::string& data) {
  w.put_bits(final_block, 1);  // BFINAL
  w.put_bits(0, 2);            // BTYPE: stored
  w.align();
  w.put_bits(static_cast<std::uint32_t>(data.size()), 16);           // LEN
  w.put_bits(~static_cast<std::uint32_t>(data.size()) & 0xFFFF, 16);  // NLEN
  w.put_text(data);
}

enum class Mode { Both, Deflate, Deflate64 };

struct InflateCase {
  const char* box;  // the one box expected, or "" for none
  const char* what;
  std::function<Bytes()> stream;
  std::uint32_t expected_size;
  std::int16_t status;
  std::string output;  // ignored when keeps_input
  bool keeps_input = false;
  Mode mode = Mode::Both;
};

std::vector<InflateCase> Cases() {
  return {
      {"", "stored block",
       [] {
         BitWriter w;
         put_stored(w, true, "hello");
         return w.bytes();
       },
       5, 0, "hello"},
      {"", "fixed block, match overlapping its own output",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         for (char c : std::string("abc")) put_fixed_litlen(w, c);
         put_fixed_litlen(w, 259);  // length 5
         put_fixed_dist(w, 2);      // distance 3
         put_fixed_litlen(w, 256);  // end of block
         return w.bytes();
       },
       8, 0, "abcabcab"},
      {"", "stored block, then a dynamic block whose distance code has a single code",
       [] {
         BitWriter w;
         put_stored(w, false, "hello");
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         // 'A' 1 bit, end of block and length 3 two bits; one distance code of one bit.
         DynamicCode code(Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1});
         code.header(w);
         code.lit(w, 'A');
         code.lit(w, 257);  // length 3
         code.dst(w, 0);    // distance 1
         code.lit(w, 256);
         return w.bytes();
       },
       9, 0, "helloAAAA"},
      {"", "dynamic block of literals with no distance code at all",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         DynamicCode code(Lengths(257, {{'A', 1}, {256, 1}}), {0});
         code.header(w);
         code.lit(w, 'A');
         code.lit(w, 'A');
         code.lit(w, 256);
         return w.bytes();
       },
       2, 0, "AA"},
      {"", "codes of 12 to 15 bits, literal/length and distance",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         // Lengths 1, 2, ..., 14 for 'a'..'n', 15 for end of block and length 3; distance 1
         // gets 15 bits too.
         std::vector<std::uint8_t> litlen(258, 0);
         for (unsigned i = 0; i < 14; ++i) litlen['a' + i] = static_cast<std::uint8_t>(i + 1);
         litlen[256] = litlen[257] = 15;
         std::vector<std::uint8_t> dist(16);
         dist[0] = 15;
         for (unsigned k = 1; k < 16; ++k) dist[k] = static_cast<std::uint8_t>(16 - k);
         DynamicCode code(litlen, dist);
         code.header(w);
         for (unsigned i = 0; i < 14; ++i) code.lit(w, 'a' + i);
         code.lit(w, 257);  // length 3
         code.dst(w, 0);    // distance 1
         code.lit(w, 256);
         return w.bytes();
       },
       17, 0, "abcdefghijklmnnnn"},
      {"", "expected size 0 and a block with nothing in it",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 256);
         return w.bytes();
       },
       0, 0, ""},
      {"", "more output than expected: the array grows and all of it comes back",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'z');
         put_fixed_litlen(w, 264);  // length 10
         put_fixed_dist(w, 0);      // distance 1
         put_fixed_litlen(w, 256);
         return w.bytes();
       },
       4, 0, std::string(11, 'z')},
      {"", "a grown array (last index write position + 1000) takes a stored block that fits",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'x');
         put_fixed_litlen(w, 256);
         put_stored(w, true, std::string(1000, 's'));  // 1 + 1000 bytes: the array holds 1001
         return w.bytes();
       },
       0, 0, "x" + std::string(1000, 's')},
      {"", "a stored block one byte larger than the grown array: status -1",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'x');
         put_fixed_litlen(w, 256);
         put_stored(w, true, std::string(1001, 's'));
         return w.bytes();
       },
       0, -1, "x"},
      {"", "stored block larger than the output array: status -1, earlier output kept",
       [] {
         BitWriter w;
         put_stored(w, false, "ok");
         put_stored(w, true, "abc");
         return w.bytes();
       },
       4, -1, "ok"},
      {"", "stored block running past the end of the input: status -1",
       [] {
         BitWriter w;
         put_stored(w, false, "ok");
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(0, 2);  // BTYPE: stored
         w.align();
         w.put_bits(10, 16);           // LEN: 10
         w.put_bits(~10u & 0xFFFF, 16);  // NLEN
         w.put_text("abc");            // only 3 of them
         return w.bytes();
       },
       20, -1, "ok"},
      {"", "stored length and complement disagree: status -2, decoding goes on",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(0, 2);  // BTYPE: stored
         w.align();
         w.put_bits(2, 16);       // LEN
         w.put_bits(0x1234, 16);  // NLEN: not the complement
         w.put_text("hi");
         put_stored(w, true, "!");
         return w.bytes();
       },
       3, -2, "hi!"},
      {"", "block type 3: status -1, earlier output kept",
       [] {
         BitWriter w;
         put_stored(w, false, "hi");
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(3, 2);  // BTYPE: reserved
         w.put_bits(0, 16);
         return w.bytes();
       },
       10, -1, "hi"},
      {"", "distance before the start of the output: status -1",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'a');
         put_fixed_litlen(w, 257);  // length 3
         put_fixed_dist(w, 1);      // distance 2, one byte produced
         put_fixed_litlen(w, 256);
         w.put_bits(0, 32);  // input left over, so the input is not used up
         return w.bytes();
       },
       10, -1, "a"},
      {"", "literal/length symbol 286: status -1",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'a');
         put_fixed_litlen(w, 286);
         w.put_bits(0, 32);
         return w.bytes();
       },
       10, -1, "a"},
      {"", "distance code 30 without Deflate64: status -1",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'a');
         put_fixed_litlen(w, 257);
         put_fixed_dist(w, 30);
         w.put_bits(0, 32);
         return w.bytes();
       },
       10, -1, "a", false, Mode::Deflate},
      {"", "Deflate64: length 285 with 16 extra bits, distance code 30",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         put_fixed_litlen(w, 'a');
         put_fixed_litlen(w, 285);  // length 3 + extra
         w.put_bits(40000, 16);     // extra: 40000
         put_fixed_dist(w, 0);      // distance 1
         put_fixed_litlen(w, 257);  // length 3
         put_fixed_dist(w, 30);     // distance 32769 + extra
         w.put_bits(0, 14);         // extra: 0
         put_fixed_litlen(w, 256);
         return w.bytes();
       },
       40007, 0, std::string(40007, 'a'), false, Mode::Deflate64},
      {kEndOfFile, "cut short before the final block",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(1, 2);  // BTYPE: fixed
         for (char c : std::string("abc")) put_fixed_litlen(w, c);
         put_fixed_litlen(w, 256);
         return w.bytes();
       },
       100, 0, "abc"},
      {kEndOfFile, "cut inside the end-of-block code, which the padding would mimic",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(1, 2);  // BTYPE: fixed
         for (char c : std::string("abc")) put_fixed_litlen(w, c);
         put_fixed_litlen(w, 256);  // 7 zero bits; the last 2 fall off below
         Bytes b = w.bytes();
         b.pop_back();
         return b;
       },
       100, 0, "abc"},
      {kEndOfFile, "cut inside a dynamic header",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         w.put_bits(0, 5);  // HLIT, and nothing after it
         return w.bytes();
       },
       10, 0, ""},
      {kEndOfFile, "cut inside a stored header",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(0, 2);  // BTYPE: stored
         w.align();
         w.put_bits(5, 16);  // LEN, no NLEN
         return w.bytes();
       },
       10, 0, ""},
      {kWrongSize, "cut short with the output at the end of its array",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(1, 2);  // BTYPE: fixed
         for (char c : std::string("abc")) put_fixed_litlen(w, c);
         put_fixed_litlen(w, 256);
         return w.bytes();
       },
       3, 0, "abc"},
      {kTreeError, "over-subscribed literal/length lengths",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         put_dynamic_header(w, 257, 1, Plain(Lengths(258, {{'A', 1}, {'B', 1}, {'C', 1}, {256, 1}})));
         return w.bytes();
       },
       10, 0, "", true},
      {kTreeError, "incomplete literal/length code of more than one code",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         put_dynamic_header(w, 257, 1, Plain(Lengths(258, {{'A', 2}, {256, 2}})));
         return w.bytes();
       },
       10, 0, "", true},
      {kTreeError, "repeat code with nothing to repeat",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         put_dynamic_header(w, 257, 1, {{16, 0}});
         return w.bytes();
       },
       10, 0, "", true},
      {kTreeError, "repeats running past the number of code lengths",
       [] {
         BitWriter w;
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         put_dynamic_header(w, 257, 1, {{18, 127}, {18, 127}});  // 276 zeros for 258 lengths
         return w.bytes();
       },
       10, 0, "", true},
      {kTreeError, "tree failure after earlier output keeps the input, status -2 kept",
       [] {
         BitWriter w;
         w.put_bits(0, 1);  // BFINAL: no
         w.put_bits(0, 2);  // BTYPE: stored
         w.align();
         w.put_bits(1, 16);  // LEN
         w.put_bits(1, 16);  // NLEN: not the complement
         w.put_text("x");
         w.put_bits(1, 1);  // BFINAL
         w.put_bits(2, 2);  // BTYPE: dynamic
         put_dynamic_header(w, 257, 1, {{16, 0}});
         return w.bytes();
       },
       10, -2, "", true},
  };
}

TEST(Inflate, HandBuiltStreams) {
  for (const auto& c : Cases()) {
    for (bool deflate64 : {false, true}) {
      if ((c.mode == Mode::Deflate && deflate64) || (c.mode == Mode::Deflate64 && !deflate64)) continue;
      SCOPED_TRACE(std::string(c.what) + (deflate64 ? " [Deflate64]" : " [Deflate]"));
      const Bytes input = c.stream();
      Bytes buffer = input;
      platform::testing::ScriptedUi ui;
      EXPECT_EQ(veklib::Inflate(ui, buffer, c.expected_size, deflate64), c.status);
      std::vector<platform::testing::Shown> boxes;
      if (*c.box) {
        boxes.push_back({platform::testing::Shown::Kind::Message, c.box, "", platform::Icon::None,
                         platform::Buttons::Ok});
      }
      EXPECT_EQ(ui.shown(), boxes);
      if (c.keeps_input) {
        EXPECT_EQ(buffer, input);
      } else {
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.output);
      }
    }
  }
}

// An empty input is a read past the end at once; with expected size 0 the empty output is
// already at the end of its array.
TEST(Inflate, EmptyInput) {
  for (std::uint32_t expected : {0u, 1u}) {
    Bytes buffer;
    platform::testing::ScriptedUi ui;
    EXPECT_EQ(veklib::Inflate(ui, buffer, expected, false), 0);
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].text, expected == 0 ? kWrongSize : kEndOfFile);
    EXPECT_TRUE(buffer.empty());
  }
}

}  // namespace
