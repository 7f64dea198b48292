// Reduce: follower-set coding of bytes, then a run/copy escape around byte 144.
#include "veklib/codecs/reduce.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace veklib {
namespace {

constexpr std::uint8_t kEscape = 144;
// Bits that pick one of N followers, for N = 0..33.
constexpr std::array<std::uint8_t, 34> kIndexBits = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4,
                                                     4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5,
                                                     5, 5, 5, 5, 5, 5, 5, 5, 5, 6};
// The longest copy is (M + 255) + 3 bytes for four steps of at least two bits each, so one
// input byte never yields more than this many output bytes.
constexpr std::uint64_t kMaxExpansion = 400;

// Bits least significant first. A read past the end marks the reader exhausted.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

  unsigned Read(unsigned nbits) {
    while (count_ < nbits) {
      if (pos_ == in_.size()) {
        exhausted_ = true;
        return 0;
      }
      bits_ |= static_cast<std::uint32_t>(in_[pos_++]) << count_;
      count_ += 8;
    }
    const unsigned v = bits_ & ((1u << nbits) - 1);
    bits_ >>= nbits;
    count_ -= nbits;
    return v;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint32_t bits_ = 0;
  unsigned count_ = 0;
  bool exhausted_ = false;
};

}  // namespace

std::int16_t ExpandReduced(std::vector<std::uint8_t>& buffer, int factor, std::uint32_t expected_size) {
  factor = std::clamp(factor, 1, 4);
  BitReader in(buffer);

  std::array<std::array<std::uint8_t, 32>, 256> followers{};
  std::array<std::uint8_t, 256> follower_count{};
  for (int x = 255; x >= 0 && !in.exhausted(); --x) {
    unsigned n = std::min(in.Read(6), 32u);
    follower_count[x] = static_cast<std::uint8_t>(n);
    for (unsigned i = 0; i < n; ++i) followers[x][i] = static_cast<std::uint8_t>(in.Read(8));
  }

  // The declared size only sizes the output as far as the input could fill it.
  const std::size_t want = expected_size;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(want, static_cast<std::uint64_t>(buffer.size()) * kMaxExpansion + 1024)));

  const unsigned mask = 0x7Fu >> (factor - 1);
  int state = 0;
  unsigned v = 0;
  std::size_t length = 0;
  std::uint8_t last = 0;
  while (out.size() < want) {
    std::uint8_t c;
    const unsigned n = follower_count[last];
    if (n == 0 || in.Read(1) == 1) {
      c = static_cast<std::uint8_t>(in.Read(8));
    } else {
      // An index beyond the set picks one of the unused, zeroed slots.
      c = followers[last][in.Read(kIndexBits[n])];
    }
    if (in.exhausted()) break;
    last = c;

    switch (state) {
      case 0:
        if (c == kEscape) {
          state = 1;
        } else {
          out.push_back(c);
        }
        break;
      case 1:
        if (c == 0) {
          out.push_back(kEscape);
          state = 0;
        } else {
          v = c;
          length = c & mask;
          state = length == mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const std::size_t distance = ((v >> (8 - factor)) << 8) + c + 1;
        std::size_t count = std::min(length + 3, want - out.size());
        // Bytes before the start of the output read as 0.
        while (count > 0 && distance > out.size()) {
          out.push_back(0);
          --count;
        }
        for (; count > 0; --count) out.push_back(out[out.size() - distance]);
        state = 0;
        break;
      }
    }
  }
  buffer.swap(out);
  return 0;
}

}  // namespace veklib
