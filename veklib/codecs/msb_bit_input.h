// Bits most significant first, as the LHA, ARJ and LZW family write them, pulled from a
// ByteSource a chunk at a time. Past the end of the input zeros are read, and past_end()
// says so: a decoder checks it where a stream may end early and stops with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class MsbBitInput {
 public:
  static constexpr std::size_t kChunk = 16u << 10;

  // The chunk buffer is allocated once; Restart serves the next entry with it.
  explicit MsbBitInput(ByteSource& source) : source_(&source), chunk_(kChunk) {}
  MsbBitInput() : chunk_(kChunk) {}  // Restart before the first read
  void Restart(ByteSource& source) {
    source_ = &source;
    pos_ = end_ = 0;
    bits_ = 0;
    count_ = padding_ = 0;
    exhausted_ = false;
  }

  // The next n bits (1 to 32) without taking them.
  std::uint32_t Peek(unsigned n) {
    if (count_ < n) Fill();
    return static_cast<std::uint32_t>(bits_ >> (64 - n));
  }
  // Takes n bits, at most as many as the last Peek looked at.
  void Skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void AlignToByte() { Skip(count_ % 8); }
  // Bits were taken beyond the end of the input.
  bool past_end() const { return count_ < padding_; }

  // Bits held: a hot loop fills once and then peeks several codes without a check each.
  unsigned held() const { return count_; }
  // At least 57 bits are held afterwards. Inside a chunk, eight bytes are loaded at once and
  // only the whole bytes that fitted are taken; the rest of them stay below the held bits,
  // which is where the next fill puts them again.
  void Fill() {
    if (end_ - pos_ >= 8) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | chunk_[pos_ + static_cast<std::size_t>(i)];
      bits_ |= v >> count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (pos_ == end_ && !exhausted_) {
        pos_ = 0;
        end_ = source_->Read(chunk_.data(), chunk_.size());
        exhausted_ = end_ == 0;
        if (end_ >= 8) return Fill();
      }
      std::uint64_t byte = 0;
      if (pos_ < end_) {
        byte = chunk_[pos_++];
      } else {
        padding_ += 8;
      }
      bits_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

 private:
  ByteSource* source_ = nullptr;
  std::vector<std::uint8_t> chunk_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t bits_ = 0;  // count_ bits, left-aligned
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bits at the tail of bits_ that the input never held
  bool exhausted_ = false;
};

}  // namespace veklib
