// MSZIP: each block is "CK" and a raw Deflate stream whose matches may reach back into the
// last 32 KiB of the blocks before it.
#pragma once

#include <vector>

#include "veklib/codecs/block_decoder.h"
#include "veklib/codecs/inflate.h"

namespace veklib {

class MszipDecoder : public BlockDecoder {
 public:
  static constexpr std::size_t kHistory = 32768;

  MszipDecoder() : history_(kHistory) {}
  void Reset() override { history_size_ = 0; }
  void Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) override;

 private:
  InflateStream inflate_;
  std::vector<std::uint8_t> history_;
  std::size_t history_size_ = 0;
};

}  // namespace veklib
