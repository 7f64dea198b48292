// Bits least significant first, as ZIP's Shrink and Implode and ARC's squeezed and dynamic
// LZW data pack them, pulled from a ByteSource a chunk at a time. Past the end of the input zeros are read, and past_end()
// says so: a decoder checks it where a stream may end early and stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "veklib/codecs/byte_stream.h"

namespace veklib {

class LsbBitInput {
 public:
  static constexpr std::size_t kChunk = 16u << 10;

  // The chunk buffer is allocated once; Restart serves the next entry with it.
  LsbBitInput() : chunk_(kChunk) {}
  void Restart(ByteSource& source) {
    source_ = &source;
    pos_ = end_ = 0;
    bits_ = 0;
    count_ = padding_ = 0;
    exhausted_ = false;
  }

  // The next n bits (1 to 32) without taking them.
  std::uint32_t Peek(unsigned n) {
    if (count_ < n) Refill();
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  }
  // Takes n bits, at most as many as the last Peek looked at.
  void Skip(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t Read(unsigned n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Takes n bits, any number.
  void Discard(std::uint64_t n) {
    while (n > 0) {
      const unsigned step = n > 32 ? 32 : static_cast<unsigned>(n);
      Peek(step);
      Skip(step);
      n -= step;
    }
  }
  // Bits were taken beyond the end of the input.
  bool past_end() const { return count_ < padding_; }

 private:
  void Refill() {
    while (count_ <= 56) {
      if (pos_ == end_) {
        if (!exhausted_ && source_ != nullptr) {
          pos_ = 0;
          end_ = source_->Read(chunk_.data(), chunk_.size());
          exhausted_ = end_ == 0;
        }
        if (pos_ == end_) {
          // Zero bits stand in for the missing input; padding_ counts them.
          padding_ += 8;
          count_ += 8;
          continue;
        }
      }
      bits_ |= static_cast<std::uint64_t>(chunk_[pos_++]) << count_;
      count_ += 8;
    }
  }

  ByteSource* source_ = nullptr;
  std::vector<std::uint8_t> chunk_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t bits_ = 0;  // count_ bits, the next one lowest
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bits at the top of bits_ that the input never held
  bool exhausted_ = false;
};

}  // namespace veklib
