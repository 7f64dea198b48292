// BLAKE2s and its 8-way tree form BLAKE2sp, the hash RAR 5 keeps for an entry's data. Only
// what that needs: unkeyed, 32-byte digests, data given in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veklib {

using Blake2Digest = std::array<std::uint8_t, 32>;

class Blake2s {
 public:
  // The parameter block's words: the digest length, fanout and depth in word 0, the node
  // offset in words 2 and 3 with the node depth and inner length.
  struct Params {
    std::uint8_t fanout = 1, depth = 1;
    std::uint64_t node_offset = 0;
    std::uint8_t node_depth = 0, inner_length = 0;
    bool last_node = false;  // the last node of its level in a tree
  };
  Blake2s() : Blake2s(Params{}) {}
  explicit Blake2s(const Params& params);
  void Update(const std::uint8_t* data, std::size_t size);
  Blake2Digest Final();

 private:
  void Compress(const std::uint8_t* block, bool last);

  std::uint32_t h_[8];
  std::uint64_t counter_ = 0;  // bytes compressed so far, the pending block included
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  bool last_node_;
};

class Blake2sp {
 public:
  Blake2sp();
  void Update(const std::uint8_t* data, std::size_t size);
  Blake2Digest Final();

 private:
  static constexpr std::size_t kLeaves = 8, kBlock = 64, kStripe = kLeaves * kBlock;
  Blake2s leaves_[kLeaves];
  // The input goes to the leaves in turn, one 64-byte block each; a stripe is gathered here.
  std::uint8_t stripe_[kStripe];
  std::size_t buffered_ = 0;
};

}  // namespace veklib
