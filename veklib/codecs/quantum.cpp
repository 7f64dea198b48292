// The Quantum decoder. The coder keeps 16-bit low, high and code values and renormalises by
// as many bits at once as low and high share at the top; a model's frequencies grow by 8 per
// symbol and are halved (and, every 50th time, re-sorted) once their total passes 3800. The
// arithmetic follows the 16-bit wrap-around of the original coder, so damaged data decodes
// the way it always has.
#include "veklib/codecs/quantum.h"

#include "veklib/codecs/match_copy.h"

#include <algorithm>
#include <bit>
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
// The ring holds this much more than the window: the bytes a wide match copy overwrites
// past its end are out of reach.
constexpr std::uint32_t kRingSlack = kMatchOverrun;

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("Quantum: " + what); }

// Bits most significant first, held 57 to 64 at a time. Past the end of the block zeros are
// read; overrun() says more than kMaxPaddingBits of them were taken.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> in) : next_(in.data()), end_(in.data() + in.size()) {}
  // n from 1 to 32.
  std::uint32_t Read(unsigned n) {
    if (count_ < n) Refill();
    const auto v = static_cast<std::uint32_t>(buf_ >> (64 - n));
    buf_ <<= n;
    count_ -= n;
    return v;
  }
  std::uint32_t ReadExtra(unsigned n) { return n == 0 ? 0 : Read(n); }
  bool overrun() const { return padding_ > count_ + kMaxPaddingBits; }

 private:
  // Eight bytes at once inside the block, taking the whole bytes that fit; the rest of them
  // lie below count_, where the next refill puts the same bits again.
  void Refill() {
    if (end_ - next_ >= 8) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | next_[i];
      buf_ |= v >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      std::uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        padding_ += 8;
      }
      buf_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;  // count_ bits, left-aligned
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bits loaded from beyond the block
};

class Coder {
 public:
  explicit Coder(Bits& bits) : bits_(bits), code_(bits.Read(16)) {}

  unsigned Decode(QuantumDecoder::Model& m) {
    std::uint16_t* const cumfreq = m.cumfreq;
    std::uint32_t range = ((high_ - low_) & 0xFFFF) + 1;
    const std::uint32_t total = cumfreq[0];
    // Unsigned 32-bit arithmetic on the 16-bit values throughout, as the coder had it. The
    // symbol is the first past 0 whose cumulative frequency is at most scaled / range (taken
    // to 16 bits). While that quotient fits 16 bits, c <= scaled / range is c * range <= scaled,
    // which needs no division (c * range stays below 2^28).
    const std::uint32_t scaled = (code_ - low_ + 1) * total - 1;
    const auto entries = static_cast<unsigned>(m.entries);
    unsigned i = 1;
    if (scaled < std::uint64_t{range} << 16) {
      while (i < entries && cumfreq[i] * range > scaled) ++i;
    } else {
      const std::uint32_t target = scaled / range & 0xFFFF;
      while (i < entries && cumfreq[i] > target) ++i;
    }
    const unsigned symbol = m.sym[i - 1];
    range = high_ - low_ + 1;  // not masked here
    high_ = (low_ + (cumfreq[i - 1] * range) / total - 1) & 0xFFFF;
    low_ = (low_ + (cumfreq[i] * range) / total) & 0xFFFF;
    for (unsigned j = 0; j < i; ++j) cumfreq[j] = static_cast<std::uint16_t>(cumfreq[j] + 8);
    if (cumfreq[0] > 3800) m.Rescale();
    // Shifts out the leading bits that low and high share at once, then takes the
    // underflow case (low 01..., high 10...) a bit at a time, as the coder did.
    for (;;) {
      const unsigned shared = static_cast<unsigned>(std::countl_zero(static_cast<std::uint16_t>(low_ ^ high_)));
      if (shared != 0) {
        low_ = (low_ << shared) & 0xFFFF;
        high_ = (high_ << shared | ((1u << shared) - 1)) & 0xFFFF;
        code_ = (code_ << shared | bits_.Read(shared)) & 0xFFFF;
      }
      if ((low_ & ~high_ & 0x4000) == 0) break;
      code_ ^= 0x4000;
      low_ = (low_ & 0x3FFF) << 1;
      high_ = ((high_ | 0x4000) << 1 | 1) & 0xFFFF;
      code_ = (code_ << 1 | bits_.Read(1)) & 0xFFFF;
    }
    return symbol;
  }

 private:
  Bits& bits_;
  // 16-bit values, kept in wider variables.
  std::uint32_t low_ = 0, high_ = 0xFFFF, code_;
};

}  // namespace

void QuantumDecoder::Model::Init(int first, int count) {
  shifts_left = 4;
  entries = count;
  for (int i = 0; i <= count; ++i) {
    sym[i] = static_cast<std::uint16_t>(first + i);
    cumfreq[i] = static_cast<std::uint16_t>(count - i);
  }
}

void QuantumDecoder::Model::Rescale() {
  if (--shifts_left) {
    for (int i = entries - 1; i >= 0; --i) {
      cumfreq[i] >>= 1;
      if (cumfreq[i] <= cumfreq[i + 1]) cumfreq[i] = static_cast<std::uint16_t>(cumfreq[i + 1] + 1);
    }
    return;
  }
  shifts_left = 50;
  for (int i = 0; i < entries; ++i) {
    // Cumulative to single frequencies, halved; the closing entry stays 0.
    cumfreq[i] = static_cast<std::uint16_t>(((cumfreq[i] - cumfreq[i + 1]) + 1) >> 1);
  }
  // A selection sort by falling frequency: its order among equals is part of the format.
  for (int i = 0; i < entries - 1; ++i) {
    for (int j = i + 1; j < entries; ++j) {
      if (cumfreq[i] < cumfreq[j]) {
        std::swap(cumfreq[i], cumfreq[j]);
        std::swap(sym[i], sym[j]);
      }
    }
  }
  for (int i = entries - 1; i >= 0; --i) cumfreq[i] = static_cast<std::uint16_t>(cumfreq[i] + cumfreq[i + 1]);
}

QuantumDecoder::QuantumDecoder(unsigned window_bits)
    : window_bits_(window_bits),
      window_size_(1u << window_bits),
      ring_size_(window_size_ + kRingSlack),
      ring_(ring_size_ + kMatchOverrun) {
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
  std::uint8_t* const ring = ring_.data();
  const std::uint32_t ring_size = ring_size_, window_size = window_size_;
  std::uint32_t pos = window_pos_;
  // The bytes decoded go to the ring alone; they are handed out from there when the ring
  // turns and when the block ends.
  std::uint32_t handed = pos;
  std::uint8_t* out_next = out;
  const auto hand_out = [&] {
    if (pos != handed) std::memcpy(out_next, ring + handed, pos - handed);  // out may be null when empty
    out_next += pos - handed;
    if (pos == ring_size) pos = 0;
    handed = pos;
  };
  std::size_t done = 0;
  while (done < out_size) {
    const unsigned selector = coder.Decode(selector_);
    if (selector < 4) {
      const auto byte = static_cast<std::uint8_t>(coder.Decode(literals_[selector]));
      if (bits.overrun()) Fail("the data ends early");
      ring[pos++] = byte;
      ++done;
      if (pos == ring_size) hand_out();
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
      length = kLengthBase[length_slot] + bits.ReadExtra(kLengthExtra[length_slot]) + 5;
      slot = coder.Decode(match_long_);
    } else {
      Fail("selector " + std::to_string(selector) + " does not exist");
    }
    const std::uint32_t offset = kPositionBase[slot] + bits.ReadExtra(kPositionExtra[slot]) + 1;
    if (bits.overrun()) Fail("the data ends early");
    if (length > out_size - done) Fail("a match runs past the end of its block");
    const std::uint64_t total = total_ + done;
    if (offset > total || offset > window_size) {
      Fail("a match reaches " + std::to_string(offset) + " bytes back, " +
           std::to_string(std::min<std::uint64_t>(total, window_size)) + " are decoded");
    }
    std::uint32_t from = offset <= pos ? pos - offset : pos + (ring_size - offset);
    done += length;
    if (length <= ring_size - pos && length <= ring_size - from) {
      // Neither end passes the end of the ring; a source ahead of the output is the
      // ring's last turn, at least kRingSlack bytes ahead.
      CopyMatchWide(ring + pos, ring + from, length);
      pos += length;
      if (pos == ring_size) hand_out();
      continue;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      ring[pos++] = ring[from++];
      if (from == ring_size) from = 0;
      if (pos == ring_size) hand_out();
    }
  }
  hand_out();
  window_pos_ = pos;
  total_ += out_size;
}

}  // namespace veklib
