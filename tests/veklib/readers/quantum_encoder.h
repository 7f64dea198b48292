// A small Quantum encoder for the tests and benchmarks: literals and greedy matches over the
// decoder's own models, one arithmetic-coded frame per data block, the folder taken a frame at
// a time. Trusted only because cabextract decodes its cabinets to the bytes given (see
// cab_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "veklib/codecs/quantum.h"

namespace veklib_test {

class QuantumEncoder {
 public:
  static constexpr std::size_t kFrame = 32768;

  explicit QuantumEncoder(unsigned window_bits) : window_bits_(window_bits) {
    const int slots = static_cast<int>(window_bits * 2);
    for (int i = 0; i < 4; ++i) literals_[i].Init(64 * i, 64);
    match3_.Init(0, std::min(slots, 24));
    match4_.Init(0, std::min(slots, 36));
    match_long_.Init(0, slots);
    match_length_.Init(0, 27);
    selector_.Init(0, 7);
    head_.assign(1u << 16, 0);
    chain_.assign(std::size_t{1} << window_bits, 0);
  }

  // The data blocks of data, each coding up to 32768 bytes.
  std::vector<std::string> Encode(const std::string& data) {
    std::vector<std::string> blocks;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t start = 0; start < data.size(); start += kFrame) {
      blocks.push_back(EncodeFrame({bytes + start, std::min(data.size() - start, kFrame)}));
    }
    return blocks;
  }

  // The next up to 32768 bytes of the folder as one data block. Only the window's worth of
  // history is kept.
  std::string EncodeFrame(std::span<const std::uint8_t> frame) {
    const std::size_t window = std::size_t{1} << window_bits_;
    const std::size_t fill = static_cast<std::size_t>(total_ - base_);
    if (fill + frame.size() > buf_.size()) {
      const std::size_t keep = std::min(fill, window);
      std::memmove(buf_.data(), buf_.data() + (fill - keep), keep);
      base_ += fill - keep;
      buf_.resize(std::max(buf_.size(), keep + std::max(frame.size(), window)));
    }
    std::memcpy(At(total_), frame.data(), frame.size());
    const std::uint64_t begin = total_;
    total_ += frame.size();
    return EncodeFrame(begin, total_);
  }

 private:
  using Model = veklib::QuantumDecoder::Model;

  // The decoder reads one stream: 16 bits into its code register, then a bit per shift of
  // the coder and the extra bits of matches as they come. The coder's own output fills the
  // coder's places in that order.
  struct Slot {
    bool raw;
    std::uint8_t bit;
  };

  std::string EncodeFrame(std::uint64_t begin, std::uint64_t end) {
    slots_.clear();
    coded_.clear();
    low_ = 0, high_ = 0xFFFF, pending_ = 0;
    for (int i = 0; i < 16; ++i) slots_.push_back({false, 0});
    std::uint64_t pos = begin;
    const std::size_t window = std::size_t{1} << window_bits_;
    // The farthest offsets the models of 3- and 4-byte matches have slots for.
    const std::size_t reach3 = kPositionBase[std::min(2 * window_bits_, 24u)];
    const std::size_t reach4 = kPositionBase[std::min(2 * window_bits_, 36u)];
    while (pos < end) {
      // Candidates from a chain of earlier places with the same next three bytes.
      std::size_t best_len = 0, best_off = 0;
      const std::size_t max_len = static_cast<std::size_t>(std::min<std::uint64_t>(end - pos, 259));
      if (max_len >= 3) {
        int tries = 32;
        for (std::uint32_t at = head_[Hash(pos, end)]; at != 0 && tries-- > 0;) {
          const std::uint64_t candidate = at - 1;
          if (candidate >= pos || candidate < base_ || pos - candidate > window - 1) break;
          const auto off = static_cast<std::size_t>(pos - candidate);
          const std::uint8_t* a = At(pos);
          const std::uint8_t* b = a - off;
          std::size_t n = 0;
          while (n < max_len && a[n] == b[n]) ++n;
          const bool fits = n >= 5 || (n == 4 && off <= reach4) || (n == 3 && off <= reach3);
          if (fits && n > best_len) best_len = n, best_off = off;
          const std::uint32_t next = chain_[candidate & (window - 1)];
          if (next >= at) break;
          at = next;
        }
      }
      if (best_len >= 3) {
        const std::size_t len = best_len;
        if (len == 3) {
          Symbol(selector_, 4);
          Offset(match3_, best_off);
        } else if (len == 4) {
          Symbol(selector_, 5);
          Offset(match4_, best_off);
        } else if (len >= 5) {
          Symbol(selector_, 6);
          unsigned slot = 26;
          while (kLengthBase[slot] > len - 5) --slot;
          Symbol(match_length_, slot);
          Raw(static_cast<std::uint32_t>(len - 5 - kLengthBase[slot]), kLengthExtra[slot]);
          Offset(match_long_, best_off);
        } else {
          best_len = 0;
        }
        if (best_len) {
          for (std::size_t i = 0; i < len; ++i) Remember(pos + i, end);
          pos += len;
          continue;
        }
      }
      Remember(pos, end);
      const std::uint8_t byte = *At(pos++);
      Symbol(selector_, byte >> 6);
      Symbol(literals_[byte >> 6], byte);
    }
    // Two more bits settle the last interval.
    ++pending_;
    Emit(low_ >= 0x4000);
    std::string out;
    std::size_t next = 0;
    std::uint32_t acc = 0;
    int count = 0;
    auto put = [&](int bit) {
      acc = acc << 1 | static_cast<std::uint32_t>(bit);
      if (++count == 8) out += static_cast<char>(acc), acc = 0, count = 0;
    };
    for (const Slot& s : slots_) put(s.raw ? s.bit : next < coded_.size() ? coded_[next++] : 0);
    while (next < coded_.size()) put(coded_[next++]);
    while (count != 0) put(0);
    // A frame holds what the decoder reads and the two bits that settle the interval, to
    // the byte: 7-Zip refuses a frame with more or fewer bytes.
    out.resize((slots_.size() + 2 + 7) / 8, '\0');
    return out;
  }

  std::uint8_t* At(std::uint64_t position) { return buf_.data() + (position - base_); }
  // Places within 3 bytes of the frame's end all share hash 0.
  std::size_t Hash(std::uint64_t pos, std::uint64_t end) {
    if (end - pos < 3) return 0;
    const std::uint8_t* b = At(pos);
    return (b[0] * 2654435761u ^ b[1] * 40503u ^ b[2]) & 0xFFFF;
  }
  void Remember(std::uint64_t pos, std::uint64_t end) {
    const std::size_t h = Hash(pos, end);
    chain_[pos & (chain_.size() - 1)] = head_[h];
    head_[h] = static_cast<std::uint32_t>(pos + 1);
  }

  void Offset(Model& m, std::size_t offset) {
    unsigned slot = 0;
    while (slot + 1 < 42 && kPositionBase[slot + 1] <= offset - 1) ++slot;
    Symbol(m, slot);
    Raw(static_cast<std::uint32_t>(offset - 1 - kPositionBase[slot]), kPositionExtra[slot]);
  }

  void Raw(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) slots_.push_back({true, static_cast<std::uint8_t>(value >> i & 1)});
  }

  void Emit(int bit) {
    coded_.push_back(static_cast<std::uint8_t>(bit));
    for (; pending_ > 0; --pending_) coded_.push_back(static_cast<std::uint8_t>(!bit));
  }

  void Symbol(Model& m, unsigned symbol) {
    int k = 0;
    while (m.sym[k] != symbol) ++k;
    const std::uint32_t range = static_cast<std::uint32_t>(high_ - low_) + 1;
    const std::uint32_t total = m.cumfreq[0];
    high_ = static_cast<std::uint16_t>(low_ + (m.cumfreq[k] * range) / total - 1);
    low_ = static_cast<std::uint16_t>(low_ + (m.cumfreq[k + 1] * range) / total);
    for (int i = 0; i <= k; ++i) m.cumfreq[i] = static_cast<std::uint16_t>(m.cumfreq[i] + 8);
    if (m.cumfreq[0] > 3800) m.Rescale();
    for (;;) {
      if ((low_ & 0x8000) == (high_ & 0x8000)) {
        Emit(low_ >> 15);
      } else if ((low_ & 0x4000) && !(high_ & 0x4000)) {
        ++pending_;
        low_ &= 0x3FFF;
        high_ |= 0x4000;
      } else {
        break;
      }
      low_ = static_cast<std::uint16_t>(low_ << 1);
      high_ = static_cast<std::uint16_t>(high_ << 1 | 1);
      slots_.push_back({false, 0});
    }
  }

  static constexpr std::uint32_t kPositionBase[42] = {
      0,     1,     2,     3,     4,      6,      8,      12,     16,     24,     32,      48,      64,     96,
      128,   192,   256,   384,   512,    768,    1024,   1536,   2048,   3072,   4096,    6144,    8192,   12288,
      16384, 24576, 32768, 49152, 65536, 98304, 131072, 196608, 262144, 393216, 524288, 786432, 1048576, 1572864};
  static constexpr std::uint8_t kPositionExtra[42] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,
                                                      6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12,
                                                      13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};
  static constexpr std::uint8_t kLengthBase[27] = {0,  1,  2,  3,  4,  5,  6,  8,   10,  12,  14,  18,  22, 26,
                                                   30, 38, 46, 54, 62, 78, 94, 110, 126, 158, 190, 222, 254};
  static constexpr std::uint8_t kLengthExtra[27] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

  unsigned window_bits_;
  Model literals_[4], match3_, match4_, match_long_, match_length_, selector_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t base_ = 0;   // folder position of buf_[0]
  std::uint64_t total_ = 0;  // bytes of the folder taken so far
  std::vector<std::uint32_t> head_, chain_;  // positions + 1; 0 for none
  std::vector<Slot> slots_;
  std::vector<std::uint8_t> coded_;
  std::uint16_t low_ = 0, high_ = 0xFFFF;
  int pending_ = 0;
};

}  // namespace veklib_test
