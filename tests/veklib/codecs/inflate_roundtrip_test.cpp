// Inflate against what real encoders write: zlib at several levels (through the platform's
// loader, so this also runs under Wine) and 7-Zip's Deflate64.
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

// Raw Deflate made by zlib: its zlib stream without the 2-byte header and Adler-32 trailer.
Bytes RawDeflate(const Bytes& data, int level) {
  const auto& z = platform::Zlib();
  unsigned long size = static_cast<unsigned long>(data.size() + data.size() / 1000 + 64);
  Bytes out(size);
  EXPECT_EQ(z.compress2(out.data(), &size, data.data(), static_cast<unsigned long>(data.size()), level), 0);
  return Bytes(out.begin() + 2, out.begin() + static_cast<std::ptrdiff_t>(size) - 4);
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Words from a small vocabulary with a skewed choice, so codes of many lengths appear.
Bytes TextBytes(std::size_t n, std::uint32_t seed) {
  static const char* kWords[] = {"the", "of", "archive", "entry", "header", "a", "deflate", "window",
                                 "Huffman", "code", "length", "distance", "block", "stored", "QZX!"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    unsigned r = rng() % 1000;
    s += kWords[(r * r / 1000) % 15];
    s += (rng() % 11 == 0) ? "\n" : " ";
    if (rng() % 97 == 0) s += static_cast<char>(rng() % 256);
  }
  s.resize(n);
  return codec_fixtures::ToBytes(s);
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

}  // namespace
