#include "veklib/codecs/implode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"
#include "tests/veklib/codecs/old_zip_writers.h"

namespace {

using codec_fixtures::Bytes;
using old_zip_writers::ImplodeBits;
using old_zip_writers::ImplodeWriter;
using old_zip_writers::kFlat256;
using old_zip_writers::kFlat64;
using old_zip_writers::Lengths;
using old_zip_writers::TreeBytes;
using veklib::ImplodeShape;

struct Exploded {
  Bytes out;
  std::optional<std::string> error;
};

Exploded Explode(veklib::ExplodeStream& explode, const Bytes& stream, std::uint64_t size, ImplodeShape shape,
                 std::size_t chunk) {
  codec_fixtures::ChunkSource source(stream, chunk);
  codec_fixtures::KeepingSink sink;
  Exploded r;
  try {
    const std::uint64_t produced = explode.Run(source, sink, size, shape);
    EXPECT_EQ(produced, sink.out.size());
  } catch (const veklib::DecodeError& e) {
    r.error = e.what();
  }
  r.out = std::move(sink.out);
  return r;
}

// Whole and a few bytes at a time give the same.
Exploded Explode(const Bytes& stream, std::uint64_t size, ImplodeShape shape) {
  veklib::ExplodeStream explode;
  Exploded whole = Explode(explode, stream, size, shape, stream.size() + 1);
  Exploded chunked = Explode(explode, stream, size, shape, 3);
  EXPECT_EQ(whole.out, chunked.out);
  EXPECT_EQ(whole.error, chunked.error);
  return whole;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Text with a random block repeated 5000 bytes on, and a long run.
Bytes Sample() {
  Bytes out;
  std::uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  Bytes block(700);
  for (auto& b : block) b = static_cast<std::uint8_t>(next());
  for (int i = 0; i < 6; ++i) {
    out.insert(out.end(), block.begin(), block.end());
    for (int k = 0; k < 5000; ++k) {
      out.push_back(static_cast<std::uint8_t>("etaoin shrdlu\n"[next() % 14]));
    }
  }
  out.insert(out.end(), 1000, 'z');
  return out;
}

std::string Corpus(const std::string& relative) { return codec_fixtures::CorpusDir() + "/" + relative; }

ImplodeShape ShapeOf(std::uint16_t zip_flags) { return {(zip_flags & 2) != 0, (zip_flags & 4) != 0}; }

// hwzip's files (8 KiB window, three trees) against their plain files, and libarchive's
// PKZIP 1.10 archive (4 KiB, two and three trees, matches into the zeros before the start)
// against what unzip extracts. One decoder serves them all.
TEST(Explode, CorpusArchives) {
  auto hwzip = codec_fixtures::ReadBytes(Corpus("zip/defacto2/HWIMPODE.ZIP"));
  auto pkzip = codec_fixtures::ReadBytes(Corpus("peers/la_compat_zip_implode.zip"));
  if (!hwzip || !pkzip) GTEST_SKIP() << "corpus not found at " << codec_fixtures::CorpusDir();
  veklib::ExplodeStream explode;
  for (auto& e : codec_fixtures::ReadLocalEntries(*hwzip)) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.method, 6);
    EXPECT_EQ(e.flags & 6, 6);
    auto plain = codec_fixtures::ReadBytes(Corpus("expected_content/defacto2/" + e.name));
    ASSERT_TRUE(plain);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{5}}) {
      const Exploded r = Explode(explode, e.data, e.uncompressed_size, ShapeOf(e.flags), chunk);
      EXPECT_FALSE(r.error) << *r.error;
      EXPECT_TRUE(r.out == *plain);
    }
  }

  const auto entries = codec_fixtures::ReadLocalEntries(*pkzip);
  ASSERT_EQ(entries.size(), 5u);
  const auto unzipped = codec_fixtures::Unzip(*pkzip);
  if (unzipped.skipped.empty()) {
    ASSERT_TRUE(unzipped.files);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(e.name);
    const Exploded r = Explode(explode, e.data, e.uncompressed_size, ShapeOf(e.flags), 1u << 20);
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out.size(), e.uncompressed_size);
    EXPECT_EQ(codec_fixtures::Crc32(r.out), e.crc);
    if (unzipped.files) {
      EXPECT_TRUE(unzipped.files->at(i) == r.out);
    }
  }
}

TEST(Explode, HandBuiltStreams) {
  const ImplodeShape small{false, false}, large{true, false}, three{true, true};
  struct Case {
    const char* what;
    ImplodeShape shape;
    Bytes stream;
    std::uint64_t size;
    std::string output;
  };
  auto stream = [&](ImplodeShape shape) { return ImplodeBits(shape, kFlat256, kFlat64, kFlat64); };
  const std::string run_of_x(400, 'x');
  const Case cases[] = {
      {"literals and a match of the two-byte minimum", small, stream(small).literal('a').literal('b').match(2, 2).bytes(),
       4, "abab"},
      {"an overlapping match", small, stream(small).literal('a').literal('b').match(2, 5).bytes(), 7, "abababa"},
      {"bytes before the start read as zeros", small, stream(small).literal('a').match(3, 4).bytes(), 5,
       std::string("a\0\0a\0", 5)},
      {"a match wholly before the start", small, stream(small).literal('a').match(10, 3).literal('b').bytes(), 5,
       std::string("a\0\0\0b", 5)},
      // Length symbol 63 and a further byte: 2 + 63 + 255.
      {"the longest match", small, stream(small).literal('x').match(1, 320).match(1, 79).bytes(), 400, run_of_x},
      {"literals through their tree, matches from 3 bytes", three,
       stream(three).literal('a').literal('b').literal('c').match(3, 3).bytes(), 6, "abcabc"},
      {"an 8 KiB window takes seven low distance bits", large,
       stream(large).literal('a').literal('b').literal('c').match(1, 200).match(203, 3).bytes(), 206,
       "abc" + std::string(200, 'c') + "abc"},
      {"the size cuts a match short", small, stream(small).literal('a').match(1, 10).bytes(), 4, "aaaa"},
      {"the input ending leaves the output short", small, stream(small).literal('a').literal('b').bytes(), 50, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Exploded r = Explode(c.stream, c.size, c.shape);
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_EQ(Text(r.out), c.output);
  }
}

TEST(Explode, BadTrees) {
  Lengths oversubscribed = kFlat64;
  oversubscribed[0] = 5;
  Lengths incomplete = kFlat64;
  incomplete[0] = 7;
  Bytes too_many = TreeBytes(kFlat64);
  too_many.push_back(0x05);  // one more symbol of 6 bits
  ++too_many[0];
  Bytes too_few = TreeBytes(Lengths(48, 6));
  auto then_distances = [](Bytes tree) {
    for (auto b : TreeBytes(kFlat64)) tree.push_back(b);
    return tree;
  };
  struct Case {
    const char* what;
    Bytes stream;
    std::string message;
  };
  const Case cases[] = {
      {"more codes than the lengths allow", then_distances(TreeBytes(oversubscribed)),
       "Implode length tree has more codes than its bit lengths allow"},
      {"codes left unused", then_distances(TreeBytes(incomplete)), "Implode length tree leaves codes unused"},
      {"lengths for too many symbols", then_distances(too_many),
       "Implode length tree gives bit lengths for more than 64 symbols"},
      {"lengths for too few symbols", then_distances(too_few),
       "Implode length tree gives bit lengths for 48 symbols, not 64"},
      {"a stream that ends inside a tree", Bytes{0x03, 0xF5, 0xF5}, "Implode data ends inside the length tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Exploded r = Explode(c.stream, 100, {false, false});
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(r.out.empty());
  }
}

// The encoder, checked by unzip before its streams count, in all four shapes: the
// 8 KiB ones reach past 4 KiB, and matches run past the 63 the length tree holds.
TEST(Explode, EncoderRoundTripsThroughUnzip) {
  const Bytes plain = Sample();
  for (bool window_8k : {false, true}) {
    for (bool literal_tree : {false, true}) {
      SCOPED_TRACE(std::string(window_8k ? "8 KiB" : "4 KiB") + (literal_tree ? ", three trees" : ", two trees"));
      const ImplodeShape shape{window_8k, literal_tree};
      ImplodeWriter writer;
      const Bytes stream = writer.Implode(plain, shape);
      EXPECT_EQ(writer.stats().farthest > 4096, window_8k);
      EXPECT_EQ(writer.stats().longest, (literal_tree ? 3u : 2u) + 63 + 255);

      const std::uint16_t flags = (window_8k ? 2 : 0) | (literal_tree ? 4 : 0);
      const auto unzipped = codec_fixtures::Unzip(old_zip_writers::OneEntryZip("i.bin", 6, flags, stream, plain));
      if (unzipped.skipped.empty()) {
        ASSERT_TRUE(unzipped.files) << "unzip refuses the encoder's stream";
        EXPECT_TRUE(unzipped.files->at(0) == plain);
      }
      const Exploded r = Explode(stream, plain.size(), shape);
      EXPECT_FALSE(r.error) << *r.error;
      EXPECT_TRUE(r.out == plain);
    }
  }
}

}  // namespace
