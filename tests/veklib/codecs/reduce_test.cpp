#include "veklib/codecs/reduce.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/veklib/codecs/codec_fixtures.h"

namespace {

using codec_fixtures::BitWriter;
using codec_fixtures::Bytes;

struct Listed {
  std::string method;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
};

// The verbose listing that came with each corpus archive: "Filename:", "Compression Method:",
// "Uncompressed Size:" and "32 bit CRC value:" lines per entry.
std::map<std::string, Listed> ReadListing(const std::string& text) {
  std::map<std::string, Listed> entries;
  std::istringstream in(text);
  std::string line, name;
  auto value = [&](const std::string& label) -> std::optional<std::string> {
    auto at = line.find(label);
    if (at == std::string::npos) return std::nullopt;
    std::istringstream v(line.substr(at + label.size()));
    std::string word;
    v >> word;
    return word;
  };
  while (std::getline(in, line)) {
    if (auto v = value("Filename:")) name = *v;
    if (auto v = value("Compression Method:")) entries[name].method = *v;
    if (auto v = value("Uncompressed Size:")) entries[name].size = static_cast<std::uint32_t>(std::stoul(*v));
    if (auto v = value("32 bit CRC value:")) entries[name].crc = static_cast<std::uint32_t>(std::stoul(*v, nullptr, 16));
  }
  return entries;
}

std::string Corpus(const std::string& relative) { return codec_fixtures::CorpusDir() + "/" + relative; }

// PKZIP 0.80 archives, one per compression factor, each with seven reduced entries, checked
// against the listing made by PKZIP 2.04g -v.
TEST(ExpandReduced, CorpusArchivesMatchTheirListings) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    const std::string base = "zip/defacto2/PKZ80B" + std::to_string(factor);
    auto zip = codec_fixtures::ReadBytes(Corpus(base + ".ZIP"));
    auto txt = codec_fixtures::ReadBytes(Corpus(base + ".TXT"));
    if (!zip || !txt) GTEST_SKIP() << "corpus not found at " << codec_fixtures::CorpusDir();
    const auto listing = ReadListing(std::string(txt->begin(), txt->end()));
    int reduced = 0;
    for (auto& e : codec_fixtures::ReadLocalEntries(*zip)) {
      if (e.method < 2 || e.method > 5) continue;
      SCOPED_TRACE(e.name);
      ++reduced;
      ASSERT_EQ(e.method - 1, factor);
      auto listed = listing.find(e.name);
      ASSERT_NE(listed, listing.end());
      EXPECT_EQ(listed->second.method, "Reduce" + std::to_string(factor));
      EXPECT_EQ(listed->second.crc, e.crc);
      Bytes buffer = e.data;
      EXPECT_EQ(veklib::ExpandReduced(buffer, e.method - 1, e.uncompressed_size), 0);
      EXPECT_EQ(buffer.size(), listed->second.size);
      EXPECT_EQ(codec_fixtures::Crc32(buffer), listed->second.crc);
    }
    EXPECT_EQ(reduced, 7);
  }
}

// hwzip's factor-4 entries, whose plain files are in the corpus too.
TEST(ExpandReduced, CorpusArchiveMatchesThePlainFiles) {
  auto zip = codec_fixtures::ReadBytes(Corpus("zip/defacto2/HWREDUCE.ZIP"));
  if (!zip) GTEST_SKIP() << "corpus not found at " << codec_fixtures::CorpusDir();
  int reduced = 0;
  for (auto& e : codec_fixtures::ReadLocalEntries(*zip)) {
    if (e.method != 5) continue;
    SCOPED_TRACE(e.name);
    ++reduced;
    auto plain = codec_fixtures::ReadBytes(Corpus("expected_content/defacto2/" + e.name));
    ASSERT_TRUE(plain);
    Bytes buffer = e.data;
    EXPECT_EQ(veklib::ExpandReduced(buffer, 4, e.uncompressed_size), 0);
    EXPECT_TRUE(buffer == *plain);
    EXPECT_EQ(codec_fixtures::Crc32(buffer), e.crc);
  }
  EXPECT_EQ(reduced, 2);
}

// Streams whose follower sets are empty except where a case sets one, so every step is
// either 8 plain bits or a flag and an index.
class ReduceWriter {
 public:
  // followers_of_0: the set of byte 0, the "previous byte" of the first step.
  explicit ReduceWriter(const std::string& followers_of_0 = "") {
    for (int x = 255; x >= 1; --x) w_.put_bits(0, 6);  // N: no followers
    w_.put_bits(static_cast<std::uint32_t>(followers_of_0.size()), 6);
    w_.put_text(followers_of_0);
  }
  // A byte after a byte that has no followers: 8 plain bits.
  ReduceWriter& plain(std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) w_.put_bits(b, 8);
    return *this;
  }
  // A byte after one that has followers: flag 0 and the index, or flag 1 and 8 plain bits.
  ReduceWriter& follower(unsigned index, unsigned index_bits) {
    w_.put_bits(0, 1);
    w_.put_bits(index, index_bits);
    return *this;
  }
  ReduceWriter& not_follower(unsigned byte) {
    w_.put_bits(1, 1);
    w_.put_bits(byte, 8);
    return *this;
  }
  Bytes bytes() const { return w_.bytes(); }

 private:
  BitWriter w_;
};

TEST(ExpandReduced, HandBuiltStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    int factor;
    std::uint32_t expected_size;
    std::string output;
  };
  const Case cases[] = {
      {"plain bytes", ReduceWriter().plain({'a', 'b', 'c'}).bytes(), 1, 3, "abc"},
      {"144 then 0 is a literal 144", ReduceWriter().plain({'a', 144, 0, 'b'}).bytes(), 1, 3, "a\x90" "b"},
      // Factor 1: V = 2 gives length 2 + 3, distance (V >> 7) * 256 + C + 1 = 1.
      {"copy of length + 3 from distance", ReduceWriter().plain({'x', 'y', 144, 2, 1}).bytes(), 1, 7, "xyxyxyx"},
      // Factor 4: V = 0x1F: length 15 (= M, so the next byte adds 10), distance 256 + 0 + 1,
      // all before the start.
      {"long copy with high distance bits", ReduceWriter().plain({'a', 144, 0x1F, 10, 0}).bytes(), 4, 29,
       "a" + std::string(28, '\0')},
      {"bytes before the start read as 0", ReduceWriter().plain({'a', 'b', 144, 1, 9}).bytes(), 1, 6,
       std::string("ab\0\0\0\0", 6)},
      {"the expected size cuts a copy short", ReduceWriter().plain({'z', 144, 10, 0}).bytes(), 1, 5, "zzzzz"},
      {"input running out leaves the output short", ReduceWriter().plain({'a', 'b'}).bytes(), 1, 100, "ab"},
      {"followers of the previous byte",
       ReduceWriter("qr").follower(1, 1).plain({'s'}).bytes(), 2, 2, "rs"},
      {"a byte outside the follower set", ReduceWriter("qr").not_follower('t').plain({'u'}).bytes(), 2, 2, "tu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buffer = c.stream;
    EXPECT_EQ(veklib::ExpandReduced(buffer, c.factor, c.expected_size), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.output);
  }
}

// A declared size far beyond what the input can expand to is not allocated or produced.
TEST(ExpandReduced, DeclaredSizeBeyondTheInput) {
  Bytes buffer = ReduceWriter().plain({'a', 144, 0x7F, 255, 0}).bytes();
  EXPECT_EQ(veklib::ExpandReduced(buffer, 1, 0xFFFFFFFFu), 0);
  EXPECT_EQ(buffer, Bytes(1 + 127 + 255 + 3, 'a'));
}

}  // namespace
