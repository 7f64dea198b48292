#include "veklib/codecs/shrink.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"
#include "tests/veklib/codecs/old_zip_writers.h"

namespace {

using codec_fixtures::BitWriter;
using codec_fixtures::Bytes;
using old_zip_writers::ShrinkWriter;

struct Unshrunk {
  Bytes out;
  std::optional<std::string> error;
};

Unshrunk Unshrink(veklib::UnshrinkStream& unshrink, const Bytes& stream, std::uint64_t size, std::size_t chunk) {
  codec_fixtures::ChunkSource source(stream, chunk);
  codec_fixtures::KeepingSink sink;
  Unshrunk r;
  try {
    const std::uint64_t produced = unshrink.Run(source, sink, size);
    EXPECT_EQ(produced, sink.out.size());
  } catch (const veklib::DecodeError& e) {
    r.error = e.what();
  }
  r.out = std::move(sink.out);
  return r;
}

// Whole and a few bytes at a time give the same.
Unshrunk Unshrink(const Bytes& stream, std::uint64_t size) {
  veklib::UnshrinkStream unshrink;
  Unshrunk whole = Unshrink(unshrink, stream, size, stream.size() + 1);
  Unshrunk chunked = Unshrink(unshrink, stream, size, 3);
  EXPECT_EQ(whole.out, chunked.out);
  EXPECT_EQ(whole.error, chunked.error);
  return whole;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Words drawn from a small vocabulary, enough to fill the table several times.
Bytes SampleText(std::size_t size, std::uint32_t seed) {
  static const char* kWords[] = {"archive ", "entry ", "header ", "shrunk ", "table ", "code ", "the ", "of ",
                                 "window ", "PKZIP ", "1.10\r\n", "data ", "clear ", "a ", "leaf ", "node "};
  Bytes out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const char* w = kWords[(seed >> 16) % 16];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    if ((seed >> 8) % 7 == 0) out.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  out.resize(size);
  return out;
}

std::string Corpus(const std::string& relative) { return codec_fixtures::CorpusDir() + "/" + relative; }

// hwzip's shrunk files, the largest one partly cleared, with their plain files; and zip2's
// test archive, against what unzip extracts. One decoder serves them all.
TEST(Unshrink, CorpusArchives) {
  auto hwzip = codec_fixtures::ReadBytes(Corpus("zip/defacto2/HWSHRINK.ZIP"));
  auto zip2 = codec_fixtures::ReadBytes(Corpus("peers/zip2_shrink.zip"));
  if (!hwzip || !zip2) GTEST_SKIP() << "corpus not found at " << codec_fixtures::CorpusDir();
  veklib::UnshrinkStream unshrink;
  int shrunk = 0;
  for (auto& e : codec_fixtures::ReadLocalEntries(*hwzip)) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.method, 1);
    ++shrunk;
    auto plain = codec_fixtures::ReadBytes(Corpus("expected_content/defacto2/" + e.name));
    ASSERT_TRUE(plain);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{5}}) {
      const Unshrunk r = Unshrink(unshrink, e.data, e.uncompressed_size, chunk);
      EXPECT_FALSE(r.error) << *r.error;
      EXPECT_TRUE(r.out == *plain);
    }
  }
  EXPECT_EQ(shrunk, 3);

  auto entries = codec_fixtures::ReadLocalEntries(*zip2);
  ASSERT_EQ(entries.size(), 1u);
  const Unshrunk r = Unshrink(unshrink, entries[0].data, entries[0].uncompressed_size, 1u << 20);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out.size(), entries[0].uncompressed_size);
  EXPECT_EQ(codec_fixtures::Crc32(r.out), entries[0].crc);
  const auto unzipped = codec_fixtures::Unzip(*zip2);
  if (unzipped.skipped.empty()) {
    ASSERT_TRUE(unzipped.files);
    EXPECT_TRUE(unzipped.files->at(0) == r.out);
  }
}

struct Code {
  unsigned code, width;
};
Bytes Codes(const std::vector<Code>& codes) {
  BitWriter w;
  for (auto c : codes) w.put_bits(c.code, c.width);
  return w.bytes();
}

TEST(Unshrink, HandBuiltStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    std::uint64_t size;
    std::string output;
  };
  const Case cases[] = {
      {"literals, then 257 = \"ab\"", Codes({{'a', 9}, {'b', 9}, {257, 9}}), 4, "abab"},
      // 257 is sent before the decoder could add it: the previous string plus its first byte.
      {"a code sent before it is added", Codes({{'a', 9}, {257, 9}, {258, 9}}), 6, "aaaaaa"},
      {"widened codes", Codes({{'x', 9}, {256, 9}, {1, 9}, {'y', 10}, {257, 10}}), 4, "xyxy"},
      // After the clear 257 ("ab") and 258 ("bc") are leaves and free; 257 becomes "c" + "d".
      {"partial clear frees the leaves",
       Codes({{'a', 9}, {'b', 9}, {'c', 9}, {256, 9}, {2, 9}, {'d', 9}, {257, 9}}), 6, "abcdcd"},
      // 259 ("aba") extends 257, so "ab" stays while 258 and 259 go. The next string
      // extends the removed 259 and takes 258; "abz" then takes 259, and 258 reads
      // "abz" + "a".
      {"a code that others extend survives the clear",
       Codes({{'a', 9}, {'b', 9}, {257, 9}, {259, 9}, {256, 9}, {2, 9}, {257, 9}, {'z', 9}, {259, 9}, {258, 9}}),
       17, "abababaabzabzabza"},
      // The second clear looks only at 257, the one code taken since the first: 258 ("bc"),
      // a leaf by then, stays.
      {"a clear reaches only the codes taken since the last one",
       Codes({{'a', 9}, {'b', 9}, {'c', 9}, {258, 9}, {'d', 9}, {256, 9}, {2, 9}, {'e', 9}, {256, 9}, {2, 9},
              {258, 9}}),
       9, "abcbcdebc"},
      // The second clear marks 260, freed by the first, as the parent of 257; the mark
      // outlives the clear, so the string after "z" skips 260 and takes 261.
      {"a mark beyond the clear keeps a free code from reuse",
       Codes({{'a', 9}, {'b', 9}, {'c', 9}, {258, 9}, {260, 9}, {256, 9}, {2, 9}, {258, 9}, {'x', 9}, {256, 9},
              {2, 9}, {'y', 9}, {'z', 9}, {'w', 9}, {261, 9}}),
       16, "abcbcbcbbcxyzwzw"},
      {"the size cuts a string short", Codes({{'a', 9}, {'b', 9}, {257, 9}}), 3, "aba"},
      {"the input ending leaves the output short", Codes({{'a', 9}, {'b', 9}}), 100, "ab"},
      {"an empty stream", {}, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Unshrunk r = Unshrink(c.stream, c.size);
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_EQ(Text(r.out), c.output);
  }
}

TEST(Unshrink, ImpossibleCodes) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string message;
    std::string before;  // what was decoded and handed on first
  };
  const Case cases[] = {
      {"a first code that is not a byte", Codes({{300, 9}}), "Shrink data starts with code 12C, not a byte", ""},
      {"a code beyond the next new one", Codes({{'a', 9}, {'b', 9}, {259, 9}}),
       "Shrink code 103 is not in the table (the next new code is 102)", "ab"},
      {"codes wider than 13 bits",
       Codes({{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13},
              {1, 13}}),
       "Shrink codes grow past 13 bits", "a"},
      {"an unknown control", Codes({{'a', 9}, {256, 9}, {3, 9}}), "Shrink control code 256 is followed by 3, not 1 or 2",
       "a"},
      // 257 goes with the clear and is the lowest free code, so the next string, which
      // extends 257, takes 257 itself.
      {"a code that extends itself", Codes({{'a', 9}, {'b', 9}, {257, 9}, {256, 9}, {2, 9}, {'c', 9}, {257, 9}}),
       "Shrink code 101 leads round in a loop", "ababc"},
      // 258 ("yx") goes with the clear; 257 then extends it while it is free.
      {"a code built on a cleared one",
       Codes({{'x', 9}, {'y', 9}, {'x', 9}, {258, 9}, {256, 9}, {2, 9}, {'q', 9}, {257, 9}}),
       "Shrink code 101 is built on code 102, which a partial clear removed", "xyxyxq"},
      {"a full table that was not cleared", Codes(std::vector<Code>(7937, Code{'a', 9})),
       "Shrink table is full and was not cleared", std::string(7937, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Unshrunk r = Unshrink(c.stream, 100000);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(Text(r.out), c.before);
  }
}

// The encoder, checked by unzip before its streams count: a table filled up to 13-bit
// codes and cleared when full, and frequent clears while the codes are still narrow.
TEST(Unshrink, EncoderRoundTripsThroughUnzip) {
  struct Case {
    const char* what;
    std::size_t size;
    unsigned clear_every;
    unsigned widest;
    bool marks_beyond_range;
  };
  const Case cases[] = {
      {"cleared when full", 200000, 0, 13, false},
      {"cleared every 40 codes", 20000, 40, 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes plain = SampleText(c.size, 7);
    ShrinkWriter writer;
    const Bytes stream = writer.Shrink(plain, c.clear_every);
    EXPECT_EQ(writer.stats().widest, c.widest);
    EXPECT_GT(writer.stats().partial_clears, 2);
    EXPECT_GT(writer.stats().held_codes, 0);
    EXPECT_EQ(writer.stats().marks_beyond_range > 0, c.marks_beyond_range);

    const auto unzipped = codec_fixtures::Unzip(old_zip_writers::OneEntryZip("s.txt", 1, 0, stream, plain));
    if (unzipped.skipped.empty()) {
      ASSERT_TRUE(unzipped.files) << "unzip refuses the encoder's stream";
      EXPECT_TRUE(unzipped.files->at(0) == plain);
    }
    const Unshrunk r = Unshrink(stream, plain.size());
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_TRUE(r.out == plain);
  }
}

}  // namespace
