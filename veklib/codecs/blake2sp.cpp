/*
 * Computes BLAKE2s digests by compressing 64-byte blocks into an eight-word state, always holding
 * the latest block back so that Final can compress it with the final flag. Blake2sp deals its
 * input out to eight leaf Blake2s objects, one 64-byte block each in turn, gathering a full
 * 512-byte stripe before handing it on. Its Final feeds the leaves whatever partial stripe
 * remains, finishes them, and hashes their eight 32-byte digests with a root Blake2s. The expected
 * order is any number of Update calls, then one Final.
 */
#include "veklib/codecs/blake2sp.h"

#include <algorithm>
#include <cstring>

namespace veklib {
namespace {

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr std::uint32_t Rotr(std::uint32_t v, unsigned n) { return v >> n | v << (32 - n); }
std::uint32_t Load32(const std::uint8_t* p) {
  // Reads the word little-endian, least significant byte first.
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

Blake2s::Blake2s(const Params& params) : last_node_(params.last_node) {
  std::copy(kIv, kIv + 8, h_);
  // Word 0 holds the digest length 32 in its low byte, leaves the key length byte at zero, then
  // fanout and depth; fanout 8 and depth 2 give 0x02080020.
  h_[0] ^= 32u | std::uint32_t{params.fanout} << 16 | std::uint32_t{params.depth} << 24;
  h_[2] ^= static_cast<std::uint32_t>(params.node_offset);
  // Only the low 48 bits of node_offset are used: bits 32 to 47 fill the low half of word 3, above
  // the node depth and inner length.
  h_[3] ^= static_cast<std::uint32_t>(params.node_offset >> 32 & 0xFFFF) | std::uint32_t{params.node_depth} << 16 |
           std::uint32_t{params.inner_length} << 24;
}

void Blake2s::Compress(const std::uint8_t* block, bool last) {
  std::uint32_t m[16], v[16];
  for (int i = 0; i < 16; ++i) m[i] = Load32(block + 4 * i);
  std::copy(h_, h_ + 8, v);
  std::copy(kIv, kIv + 8, v + 8);
  // The 64-bit byte counter is mixed in as two 32-bit halves.
  v[12] ^= static_cast<std::uint32_t>(counter_);
  v[13] ^= static_cast<std::uint32_t>(counter_ >> 32);
  // The final block inverts v[14]; the last node of a tree level also inverts v[15].
  if (last) {
    v[14] = ~v[14];
    if (last_node_) v[15] = ~v[15];
  }
  auto g = [&](int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
    v[a] += v[b] + x;
    v[d] = Rotr(v[d] ^ v[a], 16);
    v[c] += v[d];
    v[b] = Rotr(v[b] ^ v[c], 12);
    v[a] += v[b] + y;
    v[d] = Rotr(v[d] ^ v[a], 8);
    v[c] += v[d];
    v[b] = Rotr(v[b] ^ v[c], 7);
  };
  // One round per row of kSigma, so ten rounds: four column mixes, then four diagonal mixes.
  for (const auto& s : kSigma) {
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  // Folds both halves of the working vector back into the chained state.
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

// The last block is compressed only in Final, with the final flag, so a full buffer waits
// until more bytes arrive.
void Blake2s::Update(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // A full buffer is compressed only now that more bytes have arrived, which proves it is not
    // the last block.
    if (buffered_ == sizeof buffer_) {
      counter_ += sizeof buffer_;
      Compress(buffer_, false);
      buffered_ = 0;
    }
    if (buffered_ == 0) {
      // The test is strictly greater, so at least one byte always stays for the buffer; 128 bytes
      // into an empty buffer compress 64 and buffer 64.
      while (size > sizeof buffer_) {
        counter_ += sizeof buffer_;
        Compress(data, false);
        data += sizeof buffer_;
        size -= sizeof buffer_;
      }
    }
    const std::size_t n = std::min(size, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
  }
}

Blake2Digest Blake2s::Final() {
  // The counter also covers the partial block; with no input at all it stays 0 and one all-zero
  // block is compressed.
  counter_ += buffered_;
  std::memset(buffer_ + buffered_, 0, sizeof buffer_ - buffered_);
  Compress(buffer_, true);
  Blake2Digest out;
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(h_[i] >> (8 * b));
  }
  return out;
}

namespace {
Blake2s::Params LeafParams(std::size_t index, bool last) {
  Blake2s::Params p;
  p.fanout = 8;
  p.depth = 2;
  p.node_offset = index;
  p.inner_length = 32;
  p.last_node = last;
  return p;
}
}  // namespace

Blake2sp::Blake2sp()
    : leaves_{Blake2s(LeafParams(0, false)), Blake2s(LeafParams(1, false)), Blake2s(LeafParams(2, false)),
              Blake2s(LeafParams(3, false)), Blake2s(LeafParams(4, false)), Blake2s(LeafParams(5, false)),
              Blake2s(LeafParams(6, false)), Blake2s(LeafParams(7, true))} {}

void Blake2sp::Update(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min(size, kStripe - buffered_);
    std::memcpy(stripe_ + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
    if (buffered_ == kStripe) {
      // Leaf i takes bytes i*64 to i*64+63 of every stripe.
      for (std::size_t i = 0; i < kLeaves; ++i) leaves_[i].Update(stripe_ + i * kBlock, kBlock);
      buffered_ = 0;
    }
  }
}

Blake2Digest Blake2sp::Final() {
  Blake2s::Params root_params = LeafParams(0, true);
  // The root uses node offset 0, the last-node flag and node depth 1, setting it apart from leaf
  // 0.
  root_params.node_depth = 1;
  Blake2s root(root_params);
  for (std::size_t i = 0; i < kLeaves; ++i) {
    // With 100 bytes buffered, leaf 0 gets 64, leaf 1 gets 36 and the remaining six get nothing.
    if (buffered_ > i * kBlock) leaves_[i].Update(stripe_ + i * kBlock, std::min(kBlock, buffered_ - i * kBlock));
    const Blake2Digest leaf = leaves_[i].Final();
    root.Update(leaf.data(), leaf.size());
  }
  return root.Final();
}

}  // namespace veklib
