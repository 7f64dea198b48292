// The Quantum decoder. The coder keeps 16-bit low, high and code values and reads one bit
// at a time as it renormalises; a model's frequencies grow by 8 per symbol and are halved
// (and, every 50th time, re-sorted) once their total passes 3800. The arithmetic follows the
// 16-bit wrap-around of the original coder, so damaged data decodes the way it always has.
#include "veklib/codecs/quantum.h"

#include "veklib/codecs/match_copy.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace veklib {
namespace {

constexpr std::uint32_t kPositionBase[42] = {
    0,     1,     2,     3,     4,      6,      8,      12,     16,     24,      32,      48,      64,     96,
    128,   192,   256,   384,   512,    768,    1024,   1536,   2048,   3072,    4096,    6144,    8192,   12288,
    16384, 24576, 32768, 49152, 65536, 98304, 131072, 196608, 262144, 393216, 524288, 786432, 1048576, 1572864};
constexpr std::uint8_t kPositionExtra[42] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
                                             9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};
constexpr std::uint8_t kLengthBase[27] = {0,  1,  2,  3,  4,  5,  6,  8,   10,  12,  14,  18,  22, 26,
                                          30, 38, 46, 54, 62, 78, 94, 110, 126, 158, 190, 222, 254};
constexpr std::uint8_t kLengthExtra[27] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Past the end of a block the coder reads zeros; more than this many is damage.
constexpr std::uint32_t kMaxPaddingBits = 32;

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("Quantum: " + what); }

class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> in) : next_(in.data()), end_(in.data() + in.size()) {}
  std::uint32_t ReadBit() {
    if (count_ == 0) Load();
    --count_;
    return byte_ >> count_ & 1;
  }
  std::uint32_t Read(unsigned n) {
    std::uint32_t v = 0;
    while (n > 0) {
      if (count_ == 0) Load();
      const unsigned take = std::min(n, count_);
      v = v << take | ((byte_ >> (count_ - take)) & ((1u << take) - 1));
      count_ -= take;
      n -= take;
    }
    return v;
  }

 private:
  void Load() {
    if (next_ < end_) {
      byte_ = *next_++;
    } else {
      byte_ = 0;
      if (++padding_bytes_ > kMaxPaddingBits / 8) Fail("the data ends early");
    }
    count_ = 8;
  }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint32_t byte_ = 0;
  unsigned count_ = 0;
  unsigned padding_bytes_ = 0;
};

class Coder {
 public:
  explicit Coder(Bits& bits) : bits_(bits), code_(static_cast<std::uint16_t>(bits.Read(16))) {}

  unsigned Decode(QuantumDecoder::Model& m) {
    using Sym = QuantumDecoder::Model::Symbol;
    Sym* const s = m.syms;
    std::uint32_t range = ((high_ - low_) & 0xFFFF) + 1;
    const std::uint32_t target =
        ((static_cast<std::uint32_t>(code_ - low_ + 1) * s[0].cumfreq - 1) / range) & 0xFFFF;
    int i = 1;
    for (; i < m.entries; ++i) {
      if (s[i].cumfreq <= target) break;
    }
    const unsigned symbol = s[i - 1].sym;
    range = static_cast<std::uint32_t>(high_ - low_) + 1;
    const std::uint32_t total = s[0].cumfreq;
    high_ = static_cast<std::uint16_t>(low_ + (s[i - 1].cumfreq * range) / total - 1);
    low_ = static_cast<std::uint16_t>(low_ + (s[i].cumfreq * range) / total);
    while (i > 0) {
      --i;
      s[i].cumfreq = static_cast<std::uint16_t>(s[i].cumfreq + 8);
    }
    if (s[0].cumfreq > 3800) m.Rescale();
    for (;;) {
      if ((low_ & 0x8000) != (high_ & 0x8000)) {
        if ((low_ & 0x4000) && !(high_ & 0x4000)) {
          code_ ^= 0x4000;
          low_ &= 0x3FFF;
          high_ |= 0x4000;
        } else {
          break;
        }
      }
      low_ = static_cast<std::uint16_t>(low_ << 1);
      high_ = static_cast<std::uint16_t>(high_ << 1 | 1);
      code_ = static_cast<std::uint16_t>(code_ << 1 | bits_.ReadBit());
    }
    return symbol;
  }

 private:
  Bits& bits_;
  std::uint16_t low_ = 0, high_ = 0xFFFF, code_;
};

}  // namespace

void QuantumDecoder::Model::Init(int first, int count) {
  shifts_left = 4;
  entries = count;
  for (int i = 0; i <= count; ++i) {
    syms[i].sym = static_cast<std::uint16_t>(first + i);
    syms[i].cumfreq = static_cast<std::uint16_t>(count - i);
  }
}

void QuantumDecoder::Model::Rescale() {
  if (--shifts_left) {
    for (int i = entries - 1; i >= 0; --i) {
      syms[i].cumfreq >>= 1;
      if (syms[i].cumfreq <= syms[i + 1].cumfreq) syms[i].cumfreq = static_cast<std::uint16_t>(syms[i + 1].cumfreq + 1);
    }
    return;
  }
  shifts_left = 50;
  for (int i = 0; i < entries; ++i) {
    // Cumulative to single frequencies, halved; the closing entry stays 0.
    syms[i].cumfreq = static_cast<std::uint16_t>(((syms[i].cumfreq - syms[i + 1].cumfreq) + 1) >> 1);
  }
  // A selection sort by falling frequency: its order among equals is part of the format.
  for (int i = 0; i < entries - 1; ++i) {
    for (int j = i + 1; j < entries; ++j) {
      if (syms[i].cumfreq < syms[j].cumfreq) std::swap(syms[i], syms[j]);
    }
  }
  for (int i = entries - 1; i >= 0; --i) syms[i].cumfreq = static_cast<std::uint16_t>(syms[i].cumfreq + syms[i + 1].cumfreq);
}

QuantumDecoder::QuantumDecoder(unsigned window_bits)
    : window_bits_(window_bits), window_size_(1u << window_bits), window_(window_size_) {
  Reset();
}

void QuantumDecoder::Reset() {
  window_pos_ = 0;
  total_ = 0;
  const int slots = static_cast<int>(window_bits_ * 2);
  for (int i = 0; i < 4; ++i) literals_[i].Init(64 * i, 64);
  match3_.Init(0, std::min(slots, 24));
  match4_.Init(0, std::min(slots, 36));
  match_long_.Init(0, slots);
  match_length_.Init(0, 27);
  selector_.Init(0, 7);
}

void QuantumDecoder::Decode(std::span<const std::uint8_t> block, std::uint8_t* out, std::size_t out_size) {
  Bits bits(block);
  Coder coder(bits);
  const std::uint32_t mask = window_size_ - 1;
  std::uint8_t* const window = window_.data();
  std::size_t done = 0;
  while (done < out_size) {
    const unsigned selector = coder.Decode(selector_);
    if (selector < 4) {
      const auto byte = static_cast<std::uint8_t>(coder.Decode(literals_[selector]));
      window[window_pos_] = byte;
      window_pos_ = (window_pos_ + 1) & mask;
      out[done++] = byte;
      ++total_;
      continue;
    }
    std::uint32_t length, slot;
    if (selector == 4) {
      slot = coder.Decode(match3_);
      length = 3;
    } else if (selector == 5) {
      slot = coder.Decode(match4_);
      length = 4;
    } else if (selector == 6) {
      const unsigned length_slot = coder.Decode(match_length_);
      length = kLengthBase[length_slot] + bits.Read(kLengthExtra[length_slot]) + 5;
      slot = coder.Decode(match_long_);
    } else {
      Fail("selector " + std::to_string(selector) + " does not exist");
    }
    const std::uint32_t offset = kPositionBase[slot] + bits.Read(kPositionExtra[slot]) + 1;
    if (length > out_size - done) Fail("a match runs past the end of its block");
    if (offset > total_ || offset > window_size_) {
      Fail("a match reaches " + std::to_string(offset) + " bytes back, " +
           std::to_string(std::min<std::uint64_t>(total_, window_size_)) + " are decoded");
    }
    std::uint32_t from = (window_pos_ - offset) & mask;
    if (from <= window_size_ - length && window_pos_ <= window_size_ - length) {
      // Neither end wraps: copy forward (a source ahead of the output is the window's last
      // turn, read before it is written over), then hand the bytes out at once.
      std::uint8_t* const dst = window + window_pos_;
      CopyMatch(dst, window + from, length);
      std::memcpy(out + done, dst, length);
      window_pos_ = (window_pos_ + length) & mask;
      done += length;
      total_ += length;
      continue;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t byte = window[from];
      from = (from + 1) & mask;
      window[window_pos_] = byte;
      window_pos_ = (window_pos_ + 1) & mask;
      out[done++] = byte;
    }
    total_ += length;
  }
}

}  // namespace veklib
