// A small Quantum encoder for the tests: literals and greedy matches over the decoder's own
// models, one arithmetic-coded frame per data block. Trusted only because cabextract decodes
// its cabinets to the bytes given (see cab_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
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
  }

  // The data blocks of data, each coding up to 32768 bytes.
  std::vector<std::string> Encode(const std::string& data) {
    head_.assign(1u << 16, -1);
    chain_.assign(data.size(), -1);
    std::vector<std::string> blocks;
    for (std::size_t start = 0; start < data.size(); start += kFrame) {
      blocks.push_back(EncodeFrame(data, start, std::min(data.size(), start + kFrame)));
    }
    return blocks;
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

  std::string EncodeFrame(const std::string& data, std::size_t begin, std::size_t end) {
    slots_.clear();
    coded_.clear();
    low_ = 0, high_ = 0xFFFF, pending_ = 0;
    for (int i = 0; i < 16; ++i) slots_.push_back({false, 0});
    std::size_t pos = begin;
    const std::size_t window = std::size_t{1} << window_bits_;
    while (pos < end) {
      // Candidates from a chain of earlier places with the same next three bytes.
      std::size_t best_len = 0, best_off = 0;
      const std::size_t max_len = std::min<std::size_t>(end - pos, 259);
      const std::size_t reach = std::min<std::size_t>(window - 1, 4096);
      if (max_len >= 3) {
        int tries = 32;
        for (std::int64_t at = head_[Hash(data, pos)]; at >= 0 && tries-- > 0; at = chain_[static_cast<std::size_t>(at)]) {
          const std::size_t off = pos - static_cast<std::size_t>(at);
          if (off > reach) break;
          std::size_t n = 0;
          while (n < max_len && data[pos + n] == data[pos - off + n]) ++n;
          if (n > best_len) best_len = n, best_off = off;
        }
      }
      if (best_len >= 3) {
        const std::size_t len = best_len;
        if (len == 3 && best_off <= 4096) {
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
          for (std::size_t i = 0; i < len; ++i) Remember(data, pos + i);
          pos += len;
          continue;
        }
      }
      Remember(data, pos);
      const auto byte = static_cast<std::uint8_t>(data[pos++]);
      Symbol(selector_, byte >> 6);
      Symbol(literals_[byte >> 6], byte);
    }
    // Two more bits settle the last interval; zeros follow for the decoder's look-ahead.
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
    return out + std::string(4, '\0');
  }

  static std::size_t Hash(const std::string& d, std::size_t pos) {
    if (d.size() - pos < 3) return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(d[pos + i]); };
    return (b(0) * 2654435761u ^ b(1) * 40503u ^ b(2)) & 0xFFFF;
  }
  void Remember(const std::string& d, std::size_t pos) {
    const std::size_t h = Hash(d, pos);
    chain_[pos] = head_[h];
    head_[h] = static_cast<std::int64_t>(pos);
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
    while (m.syms[k].sym != symbol) ++k;
    const std::uint32_t range = static_cast<std::uint32_t>(high_ - low_) + 1;
    const std::uint32_t total = m.syms[0].cumfreq;
    high_ = static_cast<std::uint16_t>(low_ + (m.syms[k].cumfreq * range) / total - 1);
    low_ = static_cast<std::uint16_t>(low_ + (m.syms[k + 1].cumfreq * range) / total);
    for (int i = 0; i <= k; ++i) m.syms[i].cumfreq = static_cast<std::uint16_t>(m.syms[i].cumfreq + 8);
    if (m.syms[0].cumfreq > 3800) m.Rescale();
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
  std::vector<std::int64_t> head_, chain_;
  std::vector<Slot> slots_;
  std::vector<std::uint8_t> coded_;
  std::uint16_t low_ = 0, high_ = 0xFFFF;
  int pending_ = 0;
};

}  // namespace veklib_test
