// LzmaStream against what xz and 7-Zip write: raw streams with the end marker over every
// kind of lc/lp/pb and windows that wrap many times, the same streams cut at their known size,
// 7-Zip's ZIP entries through the ZIP header; then damaged streams and window limits.
#include "veklib/codecs/lzma.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "tests/test_support/temp_dir.h"
#include "tests/veklib/codecs/codec_fixtures.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::Hex;

struct Decoded {
  Bytes out;
  std::string error;  // empty when decoding ended without one
};

Decoded Decode(const std::function<std::uint64_t(veklib::LzmaStream&, veklib::ByteSource&, veklib::ByteSink&)>& run,
               const Bytes& stream, std::size_t chunk = 1u << 20) {
  codec_fixtures::ChunkSource source(stream, chunk);
  codec_fixtures::KeepingSink sink;
  veklib::LzmaStream lzma;
  Decoded d;
  try {
    const std::uint64_t sent = run(lzma, source, sink);
    EXPECT_EQ(sent, sink.out.size());
  } catch (const veklib::DecodeError& e) {
    d.error = e.what();
  }
  d.out = sink.out;
  return d;
}

Decoded Raw(const Bytes& stream, const veklib::LzmaProperties& p, bool end_marker, std::uint64_t size,
            std::size_t chunk = 1u << 20, std::uint64_t limit = ~std::uint64_t{0}) {
  return Decode([&](auto& lzma, auto& source, auto& sink) { return lzma.Run(source, sink, p, end_marker, size, limit); },
                stream, chunk);
}

Decoded Zip(const Bytes& stream, bool end_marker, std::uint64_t size, std::uint64_t limit = ~std::uint64_t{0}) {
  return Decode([&](auto& lzma, auto& source, auto& sink) { return lzma.RunZip(source, sink, end_marker, size, limit); },
                stream);
}

// printf 'hello hello hello, bzip2 and lzma\n' | xz --format=raw --lzma1=dict=4KiB,lc=3,lp=0,pb=2
const Bytes kHello = Hex("00341949ee8de94f7e47799749626eda3acf25f9122a05f7df89365dbbaefffe728800");
const std::string kHelloText = "hello hello hello, bzip2 and lzma\n";

// The ZIP form of kHello: version 9.4, 5 bytes of properties (lc 3, lp 0, pb 2; 4 KiB).
Bytes ZipHello() {
  Bytes b = Hex("090405005d00100000");
  b.insert(b.end(), kHello.begin(), kHello.end());
  return b;
}

Bytes Text(std::size_t n, std::uint32_t seed) {
  return codec_fixtures::WordText(n, seed,
                                  {"the", "of", "archive", "entry", "header", "a", "literal", "window", "range",
                                   "coder", "match", "distance", "lzma", "QZX!"},
                                  true);
}

// Records with long runs, far repeats and noise: every kind of match, lengths up to 273.
Bytes Mixed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0:
        b.insert(b.end(), rng() % 600, static_cast<std::uint8_t>(rng()));
        break;
      case 1:
        for (unsigned i = 0, k = rng() % 200; i < k; ++i) b.push_back(static_cast<std::uint8_t>(i & 3 ? 0 : rng()));
        break;
      case 2:
        for (unsigned i = 0, k = rng() % 100; i < k; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        if (b.size() > 200000) {
          const std::size_t from = b.size() - 1 - rng() % 190000;
          for (unsigned i = 0, k = rng() % 700; i < k; ++i) b.push_back(b[from + i]);
        }
    }
  }
  b.resize(n);
  return b;
}

TEST(Lzma, DecodesWhatXzWrites) {
  struct Case {
    const char* what;
    Bytes plain;
    veklib::LzmaProperties p;
  } cases[] = {
      {"empty", {}, {3, 0, 2, 1u << 16}},
      {"text, defaults", Text(400000, 1), {3, 0, 2, 1u << 23}},
      {"text, a 4 KiB window that wraps a hundred times", Text(400000, 2), {3, 0, 2, 4096}},
      {"mixed, lc 0 lp 2 pb 0, 64 KiB", Mixed(600000, 3), {0, 2, 0, 1u << 16}},
      {"mixed, lc 4 lp 0 pb 4", Mixed(600000, 4), {4, 0, 4, 1u << 20}},
      {"mixed, lc 1 lp 3 pb 3, 12 KiB", Mixed(300000, 5), {1, 3, 3, 12288}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string options = "dict=" + std::to_string(c.p.dictionary_size) + ",lc=" + std::to_string(c.p.lc) +
                                ",lp=" + std::to_string(c.p.lp) + ",pb=" + std::to_string(c.p.pb);
    const auto stream = codec_fixtures::PeerFilter("xz -c --format=raw --lzma1=" + options, c.plain);
    if (!stream) GTEST_SKIP() << "xz is needed";
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{13}}) {
      const Decoded marked = Raw(*stream, c.p, true, 0, chunk);
      EXPECT_EQ(marked.error, "");
      EXPECT_TRUE(marked.out == c.plain) << "with the end marker, chunks of " << chunk;
    }
    // Decoding to the known size stops before the marker.
    const Decoded sized = Raw(*stream, c.p, false, c.plain.size());
    EXPECT_EQ(sized.error, "");
    EXPECT_TRUE(sized.out == c.plain) << "to the known size";
  }
}

// 7-Zip writes ZIP entries with the end marker and flag bit 1 set.
TEST(Lzma, DecodesSevenZipZipEntries) {
  test_support::TempDir dir;
  const Bytes plain = Mixed(700000, 6);
  codec_fixtures::WriteBytes(dir / "m.bin", plain);
  if (!codec_fixtures::RunTool("cd '" + dir.path() + "' && 7zz a -tzip -mm=LZMA -mx=9 m.zip m.bin")) GTEST_SKIP() << "7zz is needed";
  const auto entries = codec_fixtures::ReadLocalEntries(*codec_fixtures::ReadBytes(dir / "m.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, 14);
  EXPECT_EQ(entries[0].flags & 2, 2);
  const Decoded d = Zip(entries[0].data, true, plain.size());
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(d.out == plain);
}

TEST(Lzma, SizesLimitsAndWindows) {
  const Bytes text = codec_fixtures::ToBytes(kHelloText);
  EXPECT_TRUE(Zip(ZipHello(), true, 0).out == text) << "the marker ends it whatever the size";
  EXPECT_TRUE(Zip(ZipHello(), false, 11).out == Bytes(text.begin(), text.begin() + 11));
  EXPECT_TRUE(Zip(ZipHello(), true, 0, 5).out == Bytes(text.begin(), text.begin() + 5)) << "the limit";
  const Decoded past_marker = Zip(ZipHello(), false, 1000);
  EXPECT_TRUE(past_marker.out == text) << "a marker before the size ends it too";
  EXPECT_EQ(past_marker.error, "");
  // Nothing to decode needs no stream at all.
  EXPECT_TRUE(Zip(Hex("090405005d00100000"), false, 0).out.empty());

  // A dictionary of 4 GiB: the window is only as large as the entry.
  Bytes huge = ZipHello();
  for (int i = 5; i < 9; ++i) huge[static_cast<std::size_t>(i)] = 0xFF;
  EXPECT_TRUE(Zip(huge, false, text.size()).out == text);
  // Without a size to bound it, the window is the dictionary's.
  const Decoded unbounded = Zip(huge, true, 0);
  if (veklib::kLzmaMaxWindow < (std::uint64_t{1} << 32)) {
    EXPECT_NE(unbounded.error.find("a window of 4096 MiB is larger than this build can hold (256 MiB)"), std::string::npos)
        << unbounded.error;
  } else {
    EXPECT_TRUE(unbounded.out == text);
  }
}

TEST(Lzma, DamagedStreamsSayWhatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  } cases[] = {
      {"a short header", [](Bytes& b) { b.resize(6); }, "the header needs 9 bytes, 6 are there"},
      {"four bytes of properties", [](Bytes& b) { b[2] = 4; }, "the properties take 4 bytes, not 5"},
      {"properties byte 225", [](Bytes& b) { b[4] = 225; }, "the properties byte 225 holds no lc, lp and pb"},
      {"no stream", [](Bytes& b) { b.resize(11); }, "the data ends before the stream starts"},
      {"a first byte that is not 0", [](Bytes& b) { b[9] = 1; }, "does not start with a zero byte"},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 8); }, "the data ends before the end of the stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = ZipHello();
    c.damage(stream);
    const Decoded d = Zip(stream, true, kHelloText.size());
    EXPECT_NE(d.error.find(c.message), std::string::npos) << d.error;
    const std::string out(d.out.begin(), d.out.end());
    EXPECT_EQ(kHelloText.substr(0, out.size()), out) << "what came before the damage";
  }
}

// A match that reaches before the first byte: literal 'a' (is_match 0, then eight bits of
// the literal tree), then a match of distance 2 with one byte decoded. Made by hand with a
// tiny range encoder that follows the decoder's probabilities.
class RangeEncoder {
 public:
  void Bit(std::uint16_t& p, unsigned bit) {
    const std::uint32_t bound = (range_ >> 11) * p;
    if (bit == 0) {
      range_ = bound;
      p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
    } else {
      low_ += bound;
      range_ -= bound;
      p = static_cast<std::uint16_t>(p - (p >> 5));
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      ShiftLow();
    }
  }
  Bytes Finish() {
    for (int i = 0; i < 5; ++i) ShiftLow();
    return out_;
  }

 private:
  void ShiftLow() {
    if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
      if (!first_) out_.push_back(static_cast<std::uint8_t>(cache_ + carry));
      first_ = false;
      for (; pending_ > 0; --pending_) out_.push_back(static_cast<std::uint8_t>(0xFF + carry));
      cache_ = static_cast<std::uint8_t>(low_ >> 24);
    } else {
      ++pending_;
    }
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  unsigned pending_ = 0;
  bool first_ = false;
  Bytes out_;
};

TEST(Lzma, MatchBeforeTheStartIsRefused) {
  // Fresh probabilities are all 1024; only the ones used matter, each used once except where
  // the literal tree's path repeats none.
  RangeEncoder e;
  std::uint16_t p[64];
  for (auto& x : p) x = 1024;
  e.Bit(p[0], 0);                                               // is_match: literal
  for (int i = 7; i >= 0; --i) e.Bit(p[1 + (7 - i)], ('a' >> i) & 1);  // its eight bits, each at a fresh node
  e.Bit(p[10], 1);                                              // is_match: a match
  e.Bit(p[11], 0);                                              // is_rep: a new distance
  e.Bit(p[12], 0);                                              // length choice: low
  for (int i = 0; i < 3; ++i) e.Bit(p[13 + i], 0);              // length 2
  for (int i = 0; i < 5; ++i) e.Bit(p[16 + i], 0);              // distance slot 1: distance 2
  e.Bit(p[21], 1);
  for (int i = 0; i < 8; ++i) e.Bit(p[22 + i], 0);              // padding
  Bytes stream = e.Finish();
  const Decoded d = Raw(stream, {3, 0, 2, 4096}, false, 10);
  EXPECT_EQ(d.error, "LZMA: a match reaches 2 bytes back, 1 are in the window");
  EXPECT_TRUE(d.out == codec_fixtures::ToBytes("a"));
}

// Found by fuzzing against liblzma: 274 bytes of long matches, then an end marker that leaves
// the range coder short of zero, which liblzma and 7-Zip refuse as well.
TEST(Lzma, EndMarkerMustEndTheRangeCoder) {
  const Bytes stream = Hex(
      "00363100ffff62ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
      "ffffffff361a4a1f08a03753560ec257f5b880bf334da45ff08e29ad244d1264e34709506f3fbf82ff7230a1003b4a1f08a037"
      "56f5b8016f4980a8bf31381e19b81ceb53d4a38e0cc4cd8d5b9a34c73026546bd18ba134bf206a506f84bf82ff7230a100");
  const Decoded d = Raw(stream, {3, 0, 2, 1u << 20}, true, 0);
  EXPECT_EQ(d.error, "LZMA: the end marker is not where the stream ends");
  EXPECT_EQ(d.out.size(), 274u);
}

}  // namespace
