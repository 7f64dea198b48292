// Small ARC encoders for the tests: the run-length stage around 0x90 and the fixed 12-bit,
// hashed LZW of methods 5 to 7, which no tool at hand writes any more. Their output is
// trusted because nomarch and unar extract it to the original bytes (see the reader tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace arc_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// As the arc tool packs: a run of 3 to 255 equal bytes becomes the byte, 0x90 and the
// count; 0x90 itself is written as 0x90 0, never repeated.
inline Bytes PackRuns(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    const std::uint8_t c = in[i];
    std::size_t run = 1;
    while (i + run < in.size() && in[i + run] == c && run < 255) ++run;
    if (c == 0x90) {
      out.push_back(0x90), out.push_back(0), run = 1;
    } else if (run >= 3) {
      out.push_back(c), out.push_back(0x90), out.push_back(static_cast<std::uint8_t>(run));
    } else {
      run = 1;
      out.push_back(c);
    }
    i += run;
  }
  return out;
}

// Codes of 12 bits, most significant first; each new string goes where the hash of its
// predecessor and last byte points (midsquare for methods 5 and 6, multiplicative for 7),
// or, on a collision, 101 slots past the end of that slot's list and on to a free one.
class HashedLzwEncoder {
 public:
  explicit HashedLzwEncoder(bool multiplicative) : multiplicative_(multiplicative) {
    for (unsigned c = 0; c < 256; ++c) Add(kNone, static_cast<std::uint8_t>(c));
  }

  Bytes Encode(const Bytes& in) {
    if (in.empty()) return {};
    int code = Find(kNone, in[0]);
    for (std::size_t i = 1; i < in.size(); ++i) {
      const int longer = Find(static_cast<unsigned>(code), in[i]);
      if (longer >= 0) {
        code = longer;
        continue;
      }
      Put(static_cast<unsigned>(code));
      Add(static_cast<unsigned>(code), in[i]);
      code = Find(kNone, in[i]);
    }
    Put(static_cast<unsigned>(code));
    return out_;
  }

 private:
  static constexpr unsigned kNone = 0xFFFF, kSize = 4096;
  struct Slot {
    unsigned predecessor = kNone, next = 0;
    std::uint8_t follower = 0;
    bool used = false;
  };

  unsigned Home(unsigned p, unsigned f) const {
    const std::uint32_t key = (p + f) & 0xFFFF;
    if (multiplicative_) return (key * 15073u) & (kSize - 1);
    return (((key | 0x800) * (key | 0x800)) >> 6) & (kSize - 1);
  }
  void Add(unsigned p, std::uint8_t f) {
    if (count_ == kSize) return;
    unsigned slot = Home(p, f);
    if (table_[slot].used) {
      unsigned last = slot;
      while (table_[last].next != 0) last = table_[last].next;
      slot = (last + 101) & (kSize - 1);
      while (table_[slot].used) slot = (slot + 1) & (kSize - 1);
      table_[last].next = slot;
    }
    table_[slot] = {p, 0, f, true};
    ++count_;
  }
  int Find(unsigned p, std::uint8_t f) const {
    unsigned slot = Home(p, f);
    if (!table_[slot].used) return -1;
    for (;;) {
      if (table_[slot].predecessor == p && table_[slot].follower == f) return static_cast<int>(slot);
      if (table_[slot].next == 0) return -1;
      slot = table_[slot].next;
    }
  }
  void Put(unsigned code) {
    for (unsigned i = 12; i-- > 0;) {
      if (nbits_ % 8 == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((code >> i) & 1) << (7 - nbits_ % 8));
      ++nbits_;
    }
  }

  bool multiplicative_;
  std::array<Slot, kSize> table_{};
  unsigned count_ = 0;
  Bytes out_;
  std::size_t nbits_ = 0;
};

// The stored bytes of a method 5, 6 or 7 member holding plain.
inline Bytes CrunchOld(int method, const Bytes& plain) {
  HashedLzwEncoder encoder(method == 7);
  return encoder.Encode(method == 5 ? plain : PackRuns(plain));
}

}  // namespace arc_test
