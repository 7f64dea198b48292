// Inflate against what real encoders write: zlib at several levels (through the platform's
// loader, so this also runs under Wine) and 7-Zip's Deflate64; the streamed decoder against
// the whole-buffer call on the same streams, fed in chunks of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/scripted_ui.h"
#include "platform/zlib_library.h"
#include "tests/test_support/temp_dir.h"
#include "tests/veklib/codecs/codec_fixtures.h"
#include "veklib/codecs/inflate.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::ChunkSource;
using codec_fixtures::KeepingSink;
using codec_fixtures::RandomBytes;

// Raw Deflate made by zlib: its zlib stream without the 2-byte header and Adler-32 trailer.
Bytes RawDeflate(const Bytes& data, int level) {
  const auto& z = platform::Zlib();
  unsigned long size = static_cast<unsigned long>(data.size() + data.size() / 1000 + 64);
  Bytes out(size);
  EXPECT_EQ(z.compress2(out.data(), &size, data.data(), static_cast<unsigned long>(data.size()), level), 0);
  return Bytes(out.begin() + 2, out.begin() + static_cast<std::ptrdiff_t>(size) - 4);
}

// Words from a small vocabulary with a skewed choice, so codes of many lengths appear.
Bytes TextBytes(std::size_t n, std::uint32_t seed) {
  return codec_fixtures::WordText(n, seed,
                                  {"the", "of", "archive", "entry", "header", "a", "deflate", "window", "Huffman",
                                   "code", "length", "distance", "block", "stored", "QZX!"},
                                  true);
}

// Structured records with runs and small distances, mixed with noise.
Bytes MixedBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0:
        b.insert(b.end(), rng() % 300, static_cast<std::uint8_t>(rng()));
        break;
      case 1:
        for (unsigned i = 0, k = rng() % 200; i < k; ++i) b.push_back(static_cast<std::uint8_t>(i & 3 ? 0 : rng()));
        break;
      case 2:
        for (unsigned i = 0, k = rng() % 100; i < k; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        if (b.size() > 70000) {
          std::size_t from = b.size() - 1 - rng() % 65000;
          for (unsigned i = 0, k = rng() % 400; i < k; ++i) b.push_back(b[from + i]);
        }
    }
  }
  b.resize(n);
  return b;
}

TEST(InflateRoundTrip, ZlibStreamsAtEveryLevelAndSize) {
  const std::size_t sizes[] = {0, 1, 31, 32, 33, 1000, 70000, 1 << 20};
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t n : sizes) {
      const Bytes data = kind == 0 ? RandomBytes(n, 1) : kind == 1 ? TextBytes(n, 2) : MixedBytes(n, 3);
      for (int level : {0, 1, 6, 9}) {
        if (level == 9 && n > 70000) continue;  // slow to make, and level 6 covers large streams
        SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(n) + " level " +
                     std::to_string(level));
        const Bytes stream = RawDeflate(data, level);
        // The declared size only moves where the output array starts out ending.
        for (std::uint32_t expected : {static_cast<std::uint32_t>(n), 0u, static_cast<std::uint32_t>(n / 3),
                                       0xFFFFFFFFu}) {
          Bytes buffer = stream;
          platform::testing::ScriptedUi ui;
          const auto status = veklib::Inflate(ui, buffer, expected, false);
          if (level == 0 && expected < n) {
            EXPECT_EQ(status, -1);
          }
          if (expected < n && status == -1) {
            // A stored block (zlib stores what it cannot shrink) never grows the array.
            EXPECT_TRUE(ui.shown().empty());
            EXPECT_LT(buffer.size(), data.size());
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin()));
            continue;
          }
          EXPECT_EQ(status, 0);
          EXPECT_TRUE(ui.shown().empty());
          ASSERT_EQ(buffer.size(), data.size());
          EXPECT_TRUE(buffer == data);
        }
      }
    }
  }
}

// Every cut of a stream decodes to a prefix of the data and tells why it stopped.
TEST(InflateRoundTrip, EveryTruncationGivesAPrefixAndABox) {
  const Bytes data = MixedBytes(30000, 4);
  const Bytes stream = RawDeflate(data, 6);
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    Bytes buffer(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    platform::testing::ScriptedUi ui;
    veklib::Inflate(ui, buffer, static_cast<std::uint32_t>(data.size()), false);
    ASSERT_LE(buffer.size(), data.size()) << cut;
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin())) << cut;
    ASSERT_EQ(ui.shown().size(), 1u) << cut;
    const std::string& box = ui.shown()[0].text;
    ASSERT_TRUE(box == "Unexpected End of File" || (box == "Incorrect Uncompressed Size" && buffer.size() == data.size()))
        << cut << ": " << box;
  }
}

// 7-Zip's Deflate64 with repeats 50000 bytes back and runs longer than 258 bytes.
// Recipe: 7z a -tzip -mm=Deflate64 -mx=9 sample.zip sample.bin
TEST(InflateRoundTrip, SevenZipDeflate64) {
  Bytes data;
  const Bytes block = RandomBytes(30000, 5);
  const Bytes text = TextBytes(200000, 6);
  for (int i = 0; i < 6; ++i) {
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), text.begin() + i * 20000, text.begin() + i * 20000 + 20000);
  }
  data.insert(data.end(), 100000, 'z');
  test_support::TempDir dir;
  const std::string file = dir / "sample.bin", zip = dir / "sample.zip";
  codec_fixtures::WriteBytes(file, data);
  if (!codec_fixtures::RunTool("7z a -tzip -mm=Deflate64 -mx=9 \"" + zip + "\" \"" + file + "\"")) {
    GTEST_SKIP() << "7z could not be run";
  }
  auto entries = codec_fixtures::ReadLocalEntries(*codec_fixtures::ReadBytes(zip));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].method, 9);
  ASSERT_EQ(entries[0].uncompressed_size, data.size());
  // Well below the size of the random blocks: their repeats were found.
  EXPECT_LT(entries[0].data.size(), 3 * block.size());

  Bytes buffer = entries[0].data;
  platform::testing::ScriptedUi ui;
  EXPECT_EQ(veklib::Inflate(ui, buffer, entries[0].uncompressed_size, true), 0);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(buffer == data);
  EXPECT_EQ(codec_fixtures::Crc32(buffer), entries[0].crc);

  // Read as plain Deflate the same stream goes wrong.
  Bytes plain = entries[0].data;
  platform::testing::ScriptedUi ui2;
  veklib::Inflate(ui2, plain, entries[0].uncompressed_size, false);
  EXPECT_FALSE(plain == data);
}

struct Decoded {
  std::int16_t status;
  std::vector<std::string> boxes;
  Bytes output;
  veklib::InflateResult result;
};

Decoded Whole(const Bytes& stream, std::uint32_t expected, bool deflate64) {
  Decoded d{};
  d.output = stream;
  platform::testing::ScriptedUi ui;
  d.status = veklib::Inflate(ui, d.output, expected, deflate64);
  for (const auto& s : ui.shown()) d.boxes.push_back(s.text);
  return d;
}

Decoded Streamed(veklib::InflateStream& inflate, const Bytes& stream, std::size_t chunk, std::uint64_t expected,
                 bool deflate64, std::uint64_t limit = ~std::uint64_t{0}) {
  Decoded d{};
  ChunkSource source(stream, chunk);
  KeepingSink sink;
  platform::testing::ScriptedUi ui;
  d.result = inflate.Run(ui, source, sink, expected, limit, deflate64);
  d.status = d.result.status;
  for (const auto& s : ui.shown()) d.boxes.push_back(s.text);
  d.output = std::move(sink.out);
  EXPECT_EQ(d.result.produced, d.output.size());
  return d;
}

// Outputs past the 1 MiB window with distances across each slide, stored blocks across input
// chunks, cuts anywhere: the stream gives what the whole-buffer call gives, whatever the
// chunk size. One decoder serves every run, as it serves every entry of an extraction.
TEST(InflateStream, MatchesTheWholeBufferCall) {
  veklib::InflateStream inflate;
  struct Input {
    const char* what;
    Bytes data;
    int level;
  };
  const Input inputs[] = {
      {"mixed, 3 MiB", MixedBytes(3 << 20, 11), 6},
      {"text", TextBytes(300000, 12), 1},
      {"random, stored blocks", RandomBytes(200000, 13), 0},
  };
  for (const auto& in : inputs) {
    const Bytes stream = RawDeflate(in.data, in.level);
    std::vector<std::size_t> cuts = {stream.size()};
    for (std::size_t cut = 0; cut < stream.size(); cut += stream.size() / 7 + 1) cuts.push_back(cut);
    for (std::size_t cut : cuts) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded whole = Whole(part, static_cast<std::uint32_t>(in.data.size()), false);
      for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{1} << 22}) {
        if (chunk == 1 && cut != stream.size()) continue;  // slow, and the full stream covers it
        SCOPED_TRACE(std::string(in.what) + ", cut " + std::to_string(cut) + ", chunk " + std::to_string(chunk));
        const Decoded streamed = Streamed(inflate, part, chunk, in.data.size(), false);
        EXPECT_EQ(streamed.status, whole.status);
        EXPECT_EQ(streamed.boxes, whole.boxes);
        EXPECT_TRUE(streamed.output == whole.output);
        EXPECT_EQ(streamed.result.finished, cut == stream.size());
      }
    }
  }
}

// Fixed blocks, then stored blocks at every byte position just before the end of the first
// 256 KiB of input: the buffer is refilled at a block boundary while the bit buffer still
// holds whole bytes, which a stored block then reads again from the buffer.
TEST(InflateStream, StoredBlocksAfterHuffmanBlocksAcrossRefills) {
  std::mt19937 rng(17);
  codec_fixtures::BitWriter w;
  Bytes data;
  auto fixed_block = [&](unsigned literals) {
    w.put_bits(0, 1);  // BFINAL: no
    w.put_bits(1, 2);  // BTYPE: fixed
    for (unsigned i = 0; i < literals; ++i) {
      const unsigned lit = 'a' + rng() % 26;
      w.put_code(0x30 + lit, 8);  // literals 0-143: 8-bit codes from 0x30
      data.push_back(static_cast<std::uint8_t>(lit));
    }
    w.put_code(0, 7);  // end of block
  };
  auto stored_block = [&](unsigned len) {
    w.put_bits(0, 1);  // BFINAL: no
    w.put_bits(0, 2);  // BTYPE: stored
    w.align();
    w.put_bits(len, 16);            // LEN
    w.put_bits(~len & 0xFFFF, 16);  // NLEN
    for (unsigned i = 0; i < len; ++i) {
      const auto c = static_cast<std::uint8_t>(rng());
      w.put_bits(c, 8);
      data.push_back(c);
    }
  };
  while (w.bytes().size() < (256u << 10) - 1100) fixed_block(200 + rng() % 100);
  while (w.bytes().size() < (256u << 10) + 64) {
    fixed_block(1 + rng() % 3);
    stored_block(rng() % 3);
  }
  while (data.size() < (600u << 10)) fixed_block(200);
  w.put_bits(1, 1);  // BFINAL
  w.put_bits(1, 2);  // BTYPE: fixed
  w.put_code(0, 7);  // end of block
  const Bytes stream = w.bytes();
  veklib::InflateStream inflate;
  for (std::size_t chunk : {std::size_t{1}, std::size_t{999}, std::size_t{70001}}) {
    const Decoded d = Streamed(inflate, stream, chunk, data.size(), false);
    EXPECT_EQ(d.status, 0) << chunk;
    EXPECT_TRUE(d.boxes.empty()) << chunk;
    EXPECT_TRUE(d.output == data) << chunk;
  }
}

// Deflate64 reaches 64 KiB back; across window slides too. Recipe as above, 3 MiB.
TEST(InflateStream, SevenZipDeflate64AcrossTheWindow) {
  Bytes data;
  const Bytes block = RandomBytes(60000, 14);
  const Bytes text = TextBytes(400000, 15);
  while (data.size() < (3u << 20)) {
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), text.begin(), text.begin() + 5000 + static_cast<std::ptrdiff_t>(data.size() % 7000));
    data.insert(data.end(), 70000, static_cast<std::uint8_t>(data.size()));
  }
  test_support::TempDir dir;
  const std::string file = dir / "big.bin", zip = dir / "big.zip";
  codec_fixtures::WriteBytes(file, data);
  if (!codec_fixtures::RunTool("7z a -tzip -mm=Deflate64 -mx=9 \"" + zip + "\" \"" + file + "\"")) {
    GTEST_SKIP() << "7z could not be run";
  }
  auto entries = codec_fixtures::ReadLocalEntries(*codec_fixtures::ReadBytes(zip));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].method, 9);
  veklib::InflateStream inflate;
  for (std::size_t chunk : {std::size_t{5}, std::size_t{100000}}) {
    const Decoded d = Streamed(inflate, entries[0].data, chunk, data.size(), true);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.boxes.empty());
    EXPECT_TRUE(d.output == data) << chunk;
  }
}

// Nothing past the limit reaches the sink, and no box says so; the bytes after the final
// block are counted back (a gzip trailer and the next member live there).
TEST(InflateStream, LimitAndUnusedInput) {
  const Bytes data = TextBytes(500000, 16);
  Bytes stream = RawDeflate(data, 6);
  veklib::InflateStream inflate;
  const Decoded limited = Streamed(inflate, stream, 4096, 1000, false, 1000);
  EXPECT_EQ(limited.output.size(), 1000u);
  EXPECT_TRUE(std::equal(limited.output.begin(), limited.output.end(), data.begin()));
  EXPECT_TRUE(limited.boxes.empty());

  stream.insert(stream.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
    const Decoded d = Streamed(inflate, stream, chunk, data.size(), false);
    EXPECT_TRUE(d.result.finished);
    EXPECT_TRUE(d.output == data);
    EXPECT_EQ(d.result.unused_input, 10u) << chunk;
  }
}

}  // namespace
