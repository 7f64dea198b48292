// Quantum: levels 1 to 7 and windows of 2^10 to 2^21 bytes; literals and matches coded by an
// arithmetic coder over adaptive frequency models. Each data block starts the coder afresh;
// the models and the window carry over until Reset.
#pragma once

#include <cstdint>
#include <vector>

#include "veklib/codecs/block_decoder.h"

namespace veklib {

class QuantumDecoder : public BlockDecoder {
 public:
  static constexpr unsigned kMinWindowBits = 10, kMaxWindowBits = 21;

  // window_bits from 10 to 21.
  explicit QuantumDecoder(unsigned window_bits);
  void Reset() override;
  void Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) override;

  // Symbols with their cumulative frequencies, most frequent first, in two arrays so that
  // the search and the update walk the frequencies alone; cumfreq[0] is the total and
  // cumfreq[entries] closes the list with 0.
  struct Model {
    static constexpr int kMaxEntries = 64;
    int shifts_left = 4;
    int entries = 0;
    std::uint16_t cumfreq[kMaxEntries + 1];
    std::uint16_t sym[kMaxEntries + 1];
    void Init(int first, int count);
    void Rescale();
  };

 private:
  unsigned window_bits_;
  std::uint32_t window_size_;
  // The window as a ring of window_size_ + kRingSlack bytes, and kMatchOverrun spare bytes
  // past it (see CopyMatchWide).
  std::uint32_t ring_size_;
  std::vector<std::uint8_t> ring_;
  std::uint32_t window_pos_ = 0;
  std::uint64_t total_ = 0;
  Model literals_[4], match3_, match4_, match_long_, match_length_, selector_;
};

}  // namespace veklib
