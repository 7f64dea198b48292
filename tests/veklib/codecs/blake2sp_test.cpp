// BLAKE2s against its published vectors; BLAKE2sp against digests made by Python's hashlib,
// whose BLAKE2s takes the tree parameters: eight leaves (fanout 8, depth 2, inner length 32,
// node offsets 0-7, the last one marked last node) fed 64-byte blocks in turn, and a root
// (node depth 1, last node) over their digests.
#include "veklib/codecs/blake2sp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veklib {
namespace {

std::string HexOf(const Blake2Digest& d) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : d) s += {kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

TEST(Blake2s, PublishedVectors) {
  Blake2s empty;
  EXPECT_EQ(HexOf(empty.Final()), "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9");
  Blake2s abc;
  abc.Update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  EXPECT_EQ(HexOf(abc.Final()), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
}

// Each input is hashed whole and in pieces of 1, 63 and 700 bytes, which cross the 64-byte
// blocks and the 512-byte stripes at every offset.
TEST(Blake2sp, DigestsWholeAndInPieces) {
  std::vector<std::uint8_t> counting(256), long_input(5000);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < long_input.size(); ++i) long_input[i] = static_cast<std::uint8_t>(i % 251);
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  const struct {
    const char* label;
    const std::vector<std::uint8_t>& input;
    const char* digest;
  } kCases[] = {
      {"empty", {}, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
      {"abc", abc, "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5"},
      {"00..ff", counting, "5140cfbe0c4ec095dd01713dc470e0ca049e5ba8671984cd28ab510dffee97cd"},
      {"5000 bytes", long_input, "654900a5431ad42ce22176aab694c795fd0fa188b2677f70849e6ba19dd2202d"},
  };
  for (const auto& c : kCases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{700}}) {
      SCOPED_TRACE(std::string(c.label) + " in pieces of " + std::to_string(piece));
      Blake2sp h;
      if (piece == 0) {
        h.Update(c.input.data(), c.input.size());
      } else {
        for (std::size_t at = 0; at < c.input.size(); at += piece) {
          h.Update(c.input.data() + at, std::min(piece, c.input.size() - at));
        }
      }
      EXPECT_EQ(HexOf(h.Final()), c.digest);
    }
  }
}

}  // namespace
}  // namespace veklib
